// The UDF (ECMA-167) structures field by field: the field groups every
// descriptor uses (descriptor tag, charspec, entity identifier, extent_ad,
// long_ad), the volume recognition sequence descriptor, the nine volume
// descriptors, the File Set Descriptor, the File Identifier Descriptor and the
// File Entry with its ICB tag. Offsets count from the start of the descriptor
// (a group's members from the start of the group). A line whose `show` is a
// group stands for that group's rows. The bridge builder writes these fields,
// the UDF readers read them and disc-doc describes them, each through these
// tables; the tag identifiers and the tag's size are those of fs/udf_tag.h.
#pragma once

#include <array>
#include <string_view>

#include "sacd/fs/ecma_field.h"
#include "sacd/fs/udf_tag.h"

namespace sacd::udf_fields {

using ecma::ecma167;
using ecma::Field;
using ecma::Show;

// ---- field groups ------------------------------------------------------------------

inline constexpr Field kTag[] = {
    {0, 2, "Tag_Identifier", "Uint16", ecma167<"3/7.2.1">, Show::TagIdentifier},
    {2, 2, "Descriptor_Version", "Uint16", ecma167<"3/7.2.2">, Show::Decimal},
    {4, 1, "Tag_Checksum", "Uint8", ecma167<"3/7.2.3">, Show::Hex},
    {5, 1, "Reserved", "Uint8 = 0", ecma167<"3/7.2.4">, Show::Bytes},
    {6, 2, "Tag_Serial_Number", "Uint16", ecma167<"3/7.2.5">, Show::Decimal},
    {8, 2, "Descriptor_CRC", "Uint16", ecma167<"3/7.2.6">, Show::Hex},
    {10, 2, "Descriptor_CRC_Length", "Uint16", ecma167<"3/7.2.7">, Show::ByteCount},
    {12, 4, "Tag_Location", "Uint32", ecma167<"3/7.2.8">, Show::Decimal},
};

// Four tables carry timestamps: the Primary Volume Descriptor, the integrity descriptor, the File
// Set Descriptor and the File Entry. Their rows take the type and section texts from here, so one
// timestamp reads the same wherever it stands.
inline constexpr std::string_view kTimestampType = "timestamp";
inline constexpr std::string_view kTimestampSection = ecma167<"1/7.3">;
// The rows themselves spell this width as a literal 12, so the two must stay equal. The File Entry
// shows the step: its three times start at 72, 84 and 96, and Checkpoint follows at 108.
inline constexpr std::uint16_t kTimestampSize = 12;
// Inside a timestamp: the signed year, then month, day, hour, minute, second.
inline constexpr std::uint16_t kTimestampYear = 2;

// The members add up to 64 bytes (1 + 63), which is the width of every row shown as
// Show::Charspec. In the Primary Volume Descriptor one charspec at 200 therefore ends where the
// next begins, at 264.
inline constexpr Field kCharspec[] = {
    {0, 1, "Character_Set_Type", "Uint8", ecma167<"1/7.2.1.1">, Show::Decimal},
    {1, 63, "Character_Set_Information", "bytes", ecma167<"1/7.2.1.2">, Show::Chars},
};

// The members add up to 32 bytes (1 + 23 + 8), the width of every row shown as Show::Regid. A
// change of size here would shift the rows that follow such a group in each descriptor.
inline constexpr Field kRegid[] = {
    {0, 1, "Flags", "Uint8", ecma167<"1/7.4.1">, Show::Hex},
    {1, 23, "Identifier", "bytes", ecma167<"1/7.4.2">, Show::Chars},
    {24, 8, "Identifier_Suffix", "bytes", ecma167<"1/7.4.3">, Show::Bytes},
};

// An extent_ad is 8 bytes, length first and location second. That is also the stride of the list
// in an Unallocated Space Descriptor: entry i starts at 24 + 8 * i, so three entries lie at 24, 32
// and 40 and end at 48.
inline constexpr Field kExtentAd[] = {
    {0, 4, "Extent_Length", "Uint32", ecma167<"3/7.1.1">, Show::ByteCount},
    {4, 4, "Extent_Location", "Uint32", ecma167<"3/7.1.2">, Show::Lsn},
};

// A long_ad is 16 bytes. The length word is not a plain number: its top 2 bits are the extent type
// and only the low 30 bits count bytes, so 0x40000800 is type 1 with a length of 2048. The block
// number is relative to the partition, not an absolute sector.
inline constexpr Field kLongAd[] = {
    {0, 4, "Extent_Length", "Uint32", ecma167<"4/14.14.2.1">, Show::ByteCount},
    {4, 4, "Logical_Block_Number", "Uint32", ecma167<"4/7.1.1">, Show::Decimal},
    {8, 2, "Partition_Reference_Number", "Uint16", ecma167<"4/7.1.2">, Show::Decimal},
    {10, 6, "Implementation_Use", "bytes", ecma167<"4/14.14.2.3">, Show::Bytes},
};

// ---- the volume structure ------------------------------------------------------------

// The standard identifiers of the volume recognition sequence descriptors
// this program knows (bytes 1-5 of the sector).
inline constexpr std::array<std::string_view, 5> kVolumeStructureIdentifiers = {"BEA01", "NSR02", "NSR03", "TEA01",
                                                                                 "CDW02"};

// This structure has no descriptor tag, so it cannot be recognised or checked the way the tagged
// descriptors are; the five identifier bytes tell it apart. They sit at byte 1, just as in an ISO
// 9660 volume descriptor. The rows fill a whole 2048-byte sector (8 + 2040).
inline constexpr Field kVolumeStructureDescriptor[] = {
    {0, 1, "Structure_Type", "Uint8", ecma167<"2/9.1.1">, Show::Decimal},
    {1, 5, "Standard_Identifier", "bytes", ecma167<"2/9.1.2">, Show::Chars},
    {6, 1, "Structure_Version", "Uint8", ecma167<"2/9.1.3">, Show::Decimal},
    {7, 1, "Reserved", "Uint8 = 0", ecma167<"2/9.1.4">, Show::Bytes},
    {8, 2040, "Structure_Data", "bytes", ecma167<"2/9.1.5">, Show::Bytes},
};

// This shares its name with the ISO 9660 table but not its layout: Volume_Identifier is at 24 here
// and at 40 there, so the namespace matters. The first row has no name because it stands for the
// rows of kTag; look up tag members in kTag. The rows run without a gap up to 490 + 22 = 512.
inline constexpr Field kPrimaryVolumeDescriptor[] = {
    {0, 16, "", "", "", Show::Tag},
    {16, 4, "Volume_Descriptor_Sequence_Number", "Uint32", ecma167<"3/10.1.2">, Show::Decimal},
    {20, 4, "Primary_Volume_Descriptor_Number", "Uint32", ecma167<"3/10.1.3">, Show::Decimal},
    {24, 32, "Volume_Identifier", "dstring", ecma167<"3/10.1.4">, Show::Chars},
    {56, 2, "Volume_Sequence_Number", "Uint16", ecma167<"3/10.1.5">, Show::Decimal},
    {58, 2, "Maximum_Volume_Sequence_Number", "Uint16", ecma167<"3/10.1.6">, Show::Decimal},
    {60, 2, "Interchange_Level", "Uint16", ecma167<"3/10.1.7">, Show::Decimal},
    {62, 2, "Maximum_Interchange_Level", "Uint16", ecma167<"3/10.1.8">, Show::Decimal},
    {64, 4, "Character_Set_List", "Uint32", ecma167<"3/10.1.9">, Show::Hex},
    {68, 4, "Maximum_Character_Set_List", "Uint32", ecma167<"3/10.1.10">, Show::Hex},
    {72, 128, "Volume_Set_Identifier", "dstring", ecma167<"3/10.1.11">, Show::Chars},
    {200, 64, "Descriptor_Character_Set", "", "", Show::Charspec},
    {264, 64, "Explanatory_Character_Set", "", "", Show::Charspec},
    {328, 8, "Volume_Abstract", "", "", Show::ExtentAd},
    {336, 8, "Volume_Copyright_Notice", "", "", Show::ExtentAd},
    {344, 32, "Application_Identifier", "", "", Show::Regid},
    {376, 12, "Recording_Date_and_Time", kTimestampType, kTimestampSection, Show::Timestamp},
    {388, 32, "Implementation_Identifier", "", "", Show::Regid},
    {420, 64, "Implementation_Use", "bytes", ecma167<"3/10.1.19">, Show::Bytes},
    {484, 4, "Predecessor_VDS_Location", "Uint32", ecma167<"3/10.1.20">, Show::Decimal},
    {488, 2, "Flags", "Uint16", ecma167<"3/10.1.21">, Show::Hex},
    {490, 22, "Reserved", "Uint8 = 0", ecma167<"3/10.1.22">, Show::Bytes},
};

// Two extent_ad groups follow the tag, each 8 bytes, which puts the reserved area at 16 + 8 + 8 =
// 32 and the end at 32 + 480 = 512.
inline constexpr Field kAnchorVolumeDescriptorPointer[] = {
    {0, 16, "", "", "", Show::Tag},
    {16, 8, "Main_Volume_Descriptor_Sequence_Extent", "", "", Show::ExtentAd},
    {24, 8, "Reserve_Volume_Descriptor_Sequence_Extent", "", "", Show::ExtentAd},
    {32, 480, "Reserved", "Uint8 = 0", ecma167<"3/10.2.4">, Show::Bytes},
};

// This descriptor continues a sequence in another extent, so the extent_ad at 20 is its only
// payload. The reserved bytes start at 20 + 8 = 28 and end at 512.
inline constexpr Field kVolumeDescriptorPointer[] = {
    {0, 16, "", "", "", Show::Tag},
    {16, 4, "Volume_Descriptor_Sequence_Number", "Uint32", ecma167<"3/10.3.2">, Show::Decimal},
    {20, 8, "Next_Volume_Descriptor_Sequence_Extent", "", "", Show::ExtentAd},
    {28, 484, "Reserved", "Uint8 = 0", ecma167<"3/10.3.4">, Show::Bytes},
};

// The 32-byte entity identifier at 20 says whose layout the 460 bytes from 52 follow; without it
// those bytes have no defined meaning. 52 + 460 = 512.
inline constexpr Field kImplementationUseVolumeDescriptor[] = {
    {0, 16, "", "", "", Show::Tag},
    {16, 4, "Volume_Descriptor_Sequence_Number", "Uint32", ecma167<"3/10.4.2">, Show::Decimal},
    {20, 32, "Implementation_Identifier", "", "", Show::Regid},
    {52, 460, "Implementation_Use", "bytes", ecma167<"3/10.4.4">, Show::Bytes},
};

// Partition_Starting_Location is an absolute sector, and blocks in the file structure are counted
// from it: with a start of 300, block 5 is sector 305. Partition_Length counts sectors, so a
// length of 1000 makes 1299 the last sector of that partition.
inline constexpr Field kPartitionDescriptor[] = {
    {0, 16, "", "", "", Show::Tag},
    {16, 4, "Volume_Descriptor_Sequence_Number", "Uint32", ecma167<"3/10.5.2">, Show::Decimal},
    {20, 2, "Partition_Flags", "Uint16", ecma167<"3/10.5.3">, Show::Hex},
    {22, 2, "Partition_Number", "Uint16", ecma167<"3/10.5.4">, Show::Decimal},
    {24, 32, "Partition_Contents", "", "", Show::Regid},
    {56, 128, "Partition_Contents_Use", "bytes", ecma167<"3/10.5.6">, Show::Bytes},
    {184, 4, "Access_Type", "Uint32", ecma167<"3/10.5.7">, Show::Decimal},
    {188, 4, "Partition_Starting_Location", "Uint32", ecma167<"3/10.5.8">, Show::Lsn},
    {192, 4, "Partition_Length", "Uint32", ecma167<"3/10.5.9">, Show::Sectors},
    {196, 32, "Implementation_Identifier", "", "", Show::Regid},
    {228, 128, "Implementation_Use", "bytes", ecma167<"3/10.5.11">, Show::Bytes},
    {356, 156, "Reserved", "Uint8 = 0", ecma167<"3/10.5.12">, Show::Bytes},
};

// Partition_Maps holds MT_L bytes.
inline constexpr Field kLogicalVolumeDescriptor[] = {
    {0, 16, "", "", "", Show::Tag},
    {16, 4, "Volume_Descriptor_Sequence_Number", "Uint32", ecma167<"3/10.6.2">, Show::Decimal},
    {20, 64, "Descriptor_Character_Set", "", "", Show::Charspec},
    {84, 128, "Logical_Volume_Identifier", "dstring", ecma167<"3/10.6.4">, Show::Chars},
    {212, 4, "Logical_Block_Size", "Uint32", ecma167<"3/10.6.5">, Show::ByteCount},
    {216, 32, "Domain_Identifier", "", "", Show::Regid},
    {248, 16, "Logical_Volume_Contents_Use", "bytes", ecma167<"3/10.6.7">, Show::Bytes},
    {264, 4, "Map_Table_Length (MT_L)", "Uint32", ecma167<"3/10.6.8">, Show::ByteCount},
    {268, 4, "Number_of_Partition_Maps (N_PM)", "Uint32", ecma167<"3/10.6.9">, Show::Decimal},
    {272, 32, "Implementation_Identifier", "", "", Show::Regid},
    {304, 128, "Implementation_Use", "bytes", ecma167<"3/10.6.11">, Show::Bytes},
    {432, 8, "Integrity_Sequence_Extent", "", "", Show::ExtentAd},
    {440, 0, "Partition_Maps", "bytes", ecma167<"3/10.6.13">, Show::Bytes},
};

// N_AD extent_ad entries follow the head.
inline constexpr Field kUnallocatedSpaceDescriptor[] = {
    {0, 16, "", "", "", Show::Tag},
    {16, 4, "Volume_Descriptor_Sequence_Number", "Uint32", ecma167<"3/10.8.2">, Show::Decimal},
    {20, 4, "Number_of_Allocation_Descriptors (N_AD)", "Uint32", ecma167<"3/10.8.3">, Show::Decimal},
    {24, 0, "Allocation_Descriptor", "", "", Show::ExtentAd},
};

// Nothing but the tag carries information here. The reserved rest brings the descriptor to 16 +
// 496 = 512 bytes, like the other fixed-size descriptors of the sequence.
inline constexpr Field kTerminatingDescriptor[] = {
    {0, 16, "", "", "", Show::Tag},
    {16, 496, "Reserved", "Uint8 = 0", ecma167<"3/10.9.2">, Show::Bytes},
};

// N_P Free_Space_Table entries, N_P Size_Table entries, then L_IU bytes of
// implementation use follow the head.
inline constexpr Field kLogicalVolumeIntegrityDescriptor[] = {
    {0, 16, "", "", "", Show::Tag},
    {16, 12, "Recording_Date_and_Time", kTimestampType, kTimestampSection, Show::Timestamp},
    {28, 4, "Integrity_Type", "Uint32", ecma167<"3/10.10.3">, Show::IntegrityType},
    {32, 8, "Next_Integrity_Extent", "", "", Show::ExtentAd},
    {40, 32, "Logical_Volume_Contents_Use", "bytes", ecma167<"3/10.10.5">, Show::Bytes},
    {72, 4, "Number_of_Partitions (N_P)", "Uint32", ecma167<"3/10.10.6">, Show::Decimal},
    {76, 4, "Length_of_Implementation_Use (L_IU)", "Uint32", ecma167<"3/10.10.7">, Show::ByteCount},
    {80, 0, "Free_Space_Table", "Uint32", ecma167<"3/10.10.8">, Show::Blocks},
    {80, 0, "Size_Table", "Uint32", ecma167<"3/10.10.9">, Show::Blocks},
    {80, 0, "Implementation_Use", "bytes", ecma167<"3/10.10.10">, Show::Bytes},
};

// ---- the file structure ----------------------------------------------------------------

inline constexpr Field kFileSetDescriptor[] = {
    {0, 16, "", "", "", Show::Tag},
    {16, 12, "Recording_Date_and_Time", kTimestampType, kTimestampSection, Show::Timestamp},
    {28, 2, "Interchange_Level", "Uint16", ecma167<"4/14.1.3">, Show::Decimal},
    {30, 2, "Maximum_Interchange_Level", "Uint16", ecma167<"4/14.1.4">, Show::Decimal},
    {32, 4, "Character_Set_List", "Uint32", ecma167<"4/14.1.5">, Show::Hex},
    {36, 4, "Maximum_Character_Set_List", "Uint32", ecma167<"4/14.1.6">, Show::Hex},
    {40, 4, "File_Set_Number", "Uint32", ecma167<"4/14.1.7">, Show::Decimal},
    {44, 4, "File_Set_Descriptor_Number", "Uint32", ecma167<"4/14.1.8">, Show::Decimal},
    {48, 64, "Logical_Volume_Identifier_Character_Set", "", "", Show::Charspec},
    {112, 128, "Logical_Volume_Identifier", "dstring", ecma167<"4/14.1.10">, Show::Chars},
    {240, 64, "File_Set_Character_Set", "", "", Show::Charspec},
    {304, 32, "File_Set_Identifier", "dstring", ecma167<"4/14.1.12">, Show::Chars},
    {336, 32, "Copyright_File_Identifier", "dstring", ecma167<"4/14.1.13">, Show::Chars},
    {368, 32, "Abstract_File_Identifier", "dstring", ecma167<"4/14.1.14">, Show::Chars},
    {400, 16, "Root_Directory_ICB", "", "", Show::LongAd},
    {416, 32, "Domain_Identifier", "", "", Show::Regid},
    {448, 16, "Next_Extent", "", "", Show::LongAd},
    {464, 16, "System_Stream_Directory_ICB", "", "", Show::LongAd},
    {480, 32, "Reserved", "Uint8 = 0", ecma167<"4/14.1.19">, Show::Bytes},
};

// L_IU bytes of implementation use, then L_FI bytes of identifier, then
// padding up to a multiple of 4 bytes follow the fixed part.
inline constexpr Field kFileIdentifierDescriptor[] = {
    {0, 16, "", "", "", Show::Tag},
    {16, 2, "File_Version_Number", "Uint16", ecma167<"4/14.4.2">, Show::Decimal},
    {18, 1, "File_Characteristics", "Uint8", ecma167<"4/14.4.3">, Show::Hex},
    {19, 1, "Length_of_File_Identifier (L_FI)", "Uint8", ecma167<"4/14.4.4">, Show::ByteCount},
    {20, 16, "ICB", "", "", Show::LongAd},
    {36, 2, "Length_of_Implementation_Use (L_IU)", "Uint16", ecma167<"4/14.4.6">, Show::ByteCount},
    {38, 0, "Implementation_Use", "bytes", ecma167<"4/14.4.7">, Show::Bytes},
    {38, 0, "File_Identifier", "d-characters", ecma167<"4/14.4.8">, Show::Chars},
    {38, 0, "Padding", "bytes", ecma167<"4/14.4.9">, Show::Bytes},
};
// The three rows at 38 have width 0 because their sizes, and the true offsets of the last two,
// depend on L_IU and L_FI. With L_IU = 0 and L_FI = 13 the name covers bytes 38 to 50, the sum is
// 51, and one padding byte makes the descriptor 52 bytes long.
inline constexpr std::uint16_t kFileIdentifierFixed = 38;
// The single row that stands for the tag of every descriptor after the first
// of a directory sector.
inline constexpr std::string_view kFidTagType = "tag";
// This cites the tag clause of the File Identifier Descriptor, not the general tag clause that the
// rows of kTag cite, since the one row replaces all of those.
inline constexpr std::string_view kFidTagSection = ecma167<"4/14.4.1">;

// File_Characteristics bits.
inline constexpr std::uint8_t kFidDirectory = 0x02;
// A deleted entry still occupies its full length in the directory, so a walk has to step over it
// by that length to reach the next one.
inline constexpr std::uint8_t kFidDeleted = 0x04;
// The bits combine, so test each with a mask and not by equality: an entry for the parent
// directory is normally 0x0A, parent and directory together. Treating it as an ordinary
// subdirectory would lead a walk back up the tree.
inline constexpr std::uint8_t kFidParent = 0x08;

// L_EA bytes of extended attributes, then L_AD bytes of allocation
// descriptors follow the fixed part.
inline constexpr Field kFileEntry[] = {
    {0, 16, "", "", "", Show::Tag},
    {16, 4, "ICB_Tag.Prior_Recorded_Number_of_Direct_Entries", "Uint32", ecma167<"4/14.6.1">, Show::Decimal},
    {20, 2, "ICB_Tag.Strategy_Type", "Uint16", ecma167<"4/14.6.2">, Show::Decimal},
    {22, 2, "ICB_Tag.Strategy_Parameter", "bytes", ecma167<"4/14.6.3">, Show::Bytes},
    {24, 2, "ICB_Tag.Maximum_Number_of_Entries", "Uint16", ecma167<"4/14.6.4">, Show::Decimal},
    {26, 1, "ICB_Tag.Reserved", "Uint8 = 0", ecma167<"4/14.6.5">, Show::Bytes},
    {27, 1, "ICB_Tag.File_Type", "Uint8", ecma167<"4/14.6.6">, Show::FileType},
    {28, 4, "ICB_Tag.Parent_ICB_Logical_Block_Number", "Uint32", ecma167<"4/7.1.1">, Show::Decimal},
    {32, 2, "ICB_Tag.Parent_ICB_Partition_Reference_Number", "Uint16", ecma167<"4/7.1.2">, Show::Decimal},
    {34, 2, "ICB_Tag.Flags", "Uint16", ecma167<"4/14.6.8">, Show::Hex},
    {36, 4, "Uid", "Uint32", ecma167<"4/14.9.3">, Show::Decimal},
    {40, 4, "Gid", "Uint32", ecma167<"4/14.9.4">, Show::Decimal},
    {44, 4, "Permissions", "Uint32", ecma167<"4/14.9.5">, Show::Hex},
    {48, 2, "File_Link_Count", "Uint16", ecma167<"4/14.9.6">, Show::Decimal},
    {50, 1, "Record_Format", "Uint8", ecma167<"4/14.9.7">, Show::Decimal},
    {51, 1, "Record_Display_Attributes", "Uint8", ecma167<"4/14.9.8">, Show::Decimal},
    {52, 4, "Record_Length", "Uint32", ecma167<"4/14.9.9">, Show::Decimal},
    {56, 8, "Information_Length", "Uint64", ecma167<"4/14.9.10">, Show::ByteCount},
    {64, 8, "Logical_Blocks_Recorded", "Uint64", ecma167<"4/14.9.11">, Show::Blocks},
    {72, 12, "Access_Date_and_Time", kTimestampType, kTimestampSection, Show::Timestamp},
    {84, 12, "Modification_Date_and_Time", kTimestampType, kTimestampSection, Show::Timestamp},
    {96, 12, "Attribute_Date_and_Time", kTimestampType, kTimestampSection, Show::Timestamp},
    {108, 4, "Checkpoint", "Uint32", ecma167<"4/14.9.15">, Show::Decimal},
    {112, 16, "Extended_Attribute_ICB", "", "", Show::LongAd},
    {128, 32, "Implementation_Identifier", "", "", Show::Regid},
    {160, 8, "Unique_Id", "Uint64", ecma167<"4/14.9.18">, Show::Decimal},
    {168, 4, "Length_of_Extended_Attributes (L_EA)", "Uint32", ecma167<"4/14.9.19">, Show::ByteCount},
    {172, 4, "Length_of_Allocation_Descriptors (L_AD)", "Uint32", ecma167<"4/14.9.20">, Show::ByteCount},
    {176, 0, "Extended_Attributes", "bytes", ecma167<"4/14.9.21">, Show::Bytes},
    {176, 0, "Allocation_Descriptors", "bytes", ecma167<"4/14.9.22">, Show::Bytes},
};
// Extended attributes start here, but allocation descriptors start at 176 + L_EA: with L_EA = 48
// they begin at 224, and with L_EA = 0 at 176. A 2048-byte block leaves 2048 - 176 = 1872 bytes
// for both areas, so the two recorded lengths need checking against that before use.
inline constexpr std::uint16_t kFileEntryFixed = 176;

// ICB_Tag.File_Type values, and the allocation descriptor type in the low
// three bits of ICB_Tag.Flags.
inline constexpr std::uint8_t kFileTypeDirectory = 4;
// An ordinary file, whose content is a plain sequence of bytes.
inline constexpr std::uint8_t kFileTypeBytes = 5;
// Mask the flags before comparing, as the higher bits have meanings of their own: 0x0011 gives 1.
// The result picks the layout of the L_AD area: 0 for 8-byte short descriptors, 1 for 16-byte
// long_ad, 2 for extended ones, and 3 when the file's data itself is stored there.
inline constexpr std::uint16_t kIcbFlagsAdTypeMask = 0x0007;

// ---- the offsets the builder and the readers take, by name ----------------------------

namespace tag {
// The constants from here on are looked up by row name at compile time, so the tables remain the
// one place where an offset is written. The strings must match the rows letter for letter,
// including suffixes such as "(L_FI)".
inline constexpr std::uint16_t kIdentifier = ecma::at(kTag, "Tag_Identifier");
inline constexpr std::uint16_t kVersion = ecma::at(kTag, "Descriptor_Version");
// The checksum is the sum, modulo 256, of the tag's 16 bytes except this one. It covers the CRC,
// the CRC length and the location, so a writer has to fill those in first and this byte last.
inline constexpr std::uint16_t kChecksum = ecma::at(kTag, "Tag_Checksum");
// The CRC covers the bytes after the tag, so the body must be complete before it is computed.
inline constexpr std::uint16_t kCrc = ecma::at(kTag, "Descriptor_CRC");
// This counts from byte 16 and leaves out the tag: a 512-byte descriptor covered in full records
// 496. A reader must make sure that 16 plus this value stays inside the bytes it holds.
inline constexpr std::uint16_t kCrcLength = ecma::at(kTag, "Descriptor_CRC_Length");
// The unit depends on the descriptor. In the volume structure it is the absolute sector; in the
// file structure it is the block within the partition. FileEntry::relative_location keeps which of
// the two forms a File Entry used.
inline constexpr std::uint16_t kLocation = ecma::at(kTag, "Tag_Location");
}  // namespace tag

namespace group {
// The offsets in this namespace count from the start of the group, so they are added to the offset
// of a group within its descriptor. The charspec at pvd::kDescriptorCharset (200) has its
// information at 201.
inline constexpr std::uint16_t kCharspecInformation = ecma::at(kCharspec, "Character_Set_Information");
// Byte 0 of the group is the flags, so the text starts one byte in: for lvd::kDomain at 216 it is
// at 217.
inline constexpr std::uint16_t kRegidIdentifier = ecma::at(kRegid, "Identifier");
// For lvd::kDomain at 216 the suffix is at 216 + 24 = 240, directly after the 23 identifier bytes.
inline constexpr std::uint16_t kRegidSuffix = ecma::at(kRegid, "Identifier_Suffix");
inline constexpr std::uint16_t kExtentLength = ecma::at(kExtentAd, "Extent_Length");
// The location follows the 4-byte length. For the anchor this gives 16 + 4 = 20 for the main
// sequence and 24 + 4 = 28 for the reserve one.
inline constexpr std::uint16_t kExtentLocation = ecma::at(kExtentAd, "Extent_Location");
// The word at this offset still contains the extent type in its top 2 bits; mask with 0x3FFFFFFF
// to get bytes.
inline constexpr std::uint16_t kLongAdLength = ecma::at(kLongAd, "Extent_Length");
// For the root directory's ICB, at 400 in the File Set Descriptor, the block is at 404; for the
// ICB of a File Identifier Descriptor, at 20, it is at 24.
inline constexpr std::uint16_t kLongAdBlock = ecma::at(kLongAd, "Logical_Block_Number");
// This is an index into the partition maps of the Logical Volume Descriptor, not the
// Partition_Number recorded in a Partition Descriptor. In a volume with a single map the one valid
// value is 0.
inline constexpr std::uint16_t kLongAdPartition = ecma::at(kLongAd, "Partition_Reference_Number");
}  // namespace group

namespace avdp {
// Both anchor offsets point at an extent_ad, so the length is read at the offset itself and the
// sector 4 bytes later.
inline constexpr std::uint16_t kMain = ecma::at(kAnchorVolumeDescriptorPointer, "Main_Volume_Descriptor_Sequence_Extent");
inline constexpr std::uint16_t kReserve =
    ecma::at(kAnchorVolumeDescriptorPointer, "Reserve_Volume_Descriptor_Sequence_Extent");
}  // namespace avdp

namespace pvd {
// This is kept as a whole Field because a dstring needs its width too: its last byte records how
// many bytes are used. Here that byte is at 24 + 32 - 1 = 55.
inline constexpr Field kVolumeIdentifier = ecma::field(kPrimaryVolumeDescriptor, "Volume_Identifier");
inline constexpr std::uint16_t kVolumeSequenceNumber = ecma::at(kPrimaryVolumeDescriptor, "Volume_Sequence_Number");
inline constexpr std::uint16_t kMaximumVolumeSequenceNumber =
    ecma::at(kPrimaryVolumeDescriptor, "Maximum_Volume_Sequence_Number");
inline constexpr std::uint16_t kInterchangeLevel = ecma::at(kPrimaryVolumeDescriptor, "Interchange_Level");
inline constexpr std::uint16_t kMaximumInterchangeLevel = ecma::at(kPrimaryVolumeDescriptor, "Maximum_Interchange_Level");
// This is a bit mask and not a count: bit n stands for character set n, so the value 1 means set 0
// alone.
inline constexpr std::uint16_t kCharacterSetList = ecma::at(kPrimaryVolumeDescriptor, "Character_Set_List");
inline constexpr std::uint16_t kMaximumCharacterSetList =
    ecma::at(kPrimaryVolumeDescriptor, "Maximum_Character_Set_List");
// The 128-byte dstring keeps its used length in its last byte, at 72 + 128 - 1 = 199.
inline constexpr Field kVolumeSetIdentifier = ecma::field(kPrimaryVolumeDescriptor, "Volume_Set_Identifier");
inline constexpr std::uint16_t kDescriptorCharset = ecma::at(kPrimaryVolumeDescriptor, "Descriptor_Character_Set");
inline constexpr std::uint16_t kExplanatoryCharset = ecma::at(kPrimaryVolumeDescriptor, "Explanatory_Character_Set");
inline constexpr std::uint16_t kVolumeAbstract = ecma::at(kPrimaryVolumeDescriptor, "Volume_Abstract");
inline constexpr std::uint16_t kCopyrightNotice = ecma::at(kPrimaryVolumeDescriptor, "Volume_Copyright_Notice");
// Members of the timestamp are reached by adding to this offset: the year is at 376 + 2 = 378.
inline constexpr std::uint16_t kRecordingTime = ecma::at(kPrimaryVolumeDescriptor, "Recording_Date_and_Time");
inline constexpr std::uint16_t kImplementation = ecma::at(kPrimaryVolumeDescriptor, "Implementation_Identifier");
}  // namespace pvd

// The descriptors of the volume descriptor sequence all carry their sequence
// number right after the tag.
inline constexpr std::uint16_t kSequenceNumber =
    ecma::at(kPartitionDescriptor, "Volume_Descriptor_Sequence_Number");
// One constant serves several descriptor types, so the build stops if a table edit moves the field
// in one of these. It must not be applied to the integrity descriptor or the File Set Descriptor,
// where byte 16 begins the recording time. A further type that relies on the constant belongs in
// this check as well.
static_assert(kSequenceNumber == ecma::at(kImplementationUseVolumeDescriptor, "Volume_Descriptor_Sequence_Number") &&
              kSequenceNumber == ecma::at(kLogicalVolumeDescriptor, "Volume_Descriptor_Sequence_Number") &&
              kSequenceNumber == ecma::at(kUnallocatedSpaceDescriptor, "Volume_Descriptor_Sequence_Number"));

namespace iuvd {
inline constexpr std::uint16_t kImplementation =
    ecma::at(kImplementationUseVolumeDescriptor, "Implementation_Identifier");
// The area begins directly after the 32-byte entity identifier (20 + 32 = 52), and its inner
// layout depends on that identifier.
inline constexpr std::uint16_t kImplementationUse = ecma::at(kImplementationUseVolumeDescriptor, "Implementation_Use");
}  // namespace iuvd

namespace pd {
inline constexpr std::uint16_t kFlags = ecma::at(kPartitionDescriptor, "Partition_Flags");
// A partition map in the Logical Volume Descriptor names its partition by this number, so the two
// have to agree.
inline constexpr std::uint16_t kNumber = ecma::at(kPartitionDescriptor, "Partition_Number");
inline constexpr std::uint16_t kContents = ecma::at(kPartitionDescriptor, "Partition_Contents");
inline constexpr std::uint16_t kAccessType = ecma::at(kPartitionDescriptor, "Access_Type");
// Every partition-relative block in the file structure becomes a sector by adding this start, so a
// wrong value misplaces the whole tree and not just one file.
inline constexpr std::uint16_t kStart = ecma::at(kPartitionDescriptor, "Partition_Starting_Location");
inline constexpr std::uint16_t kLength = ecma::at(kPartitionDescriptor, "Partition_Length");
inline constexpr std::uint16_t kImplementation = ecma::at(kPartitionDescriptor, "Implementation_Identifier");
}  // namespace pd

namespace lvd {
inline constexpr std::uint16_t kDescriptorCharset = ecma::at(kLogicalVolumeDescriptor, "Descriptor_Character_Set");
// The used length of this dstring is in its last byte, at 84 + 128 - 1 = 211. The File Set
// Descriptor has a field of the same name and width, so one encoded value fits both.
inline constexpr Field kIdentifier = ecma::field(kLogicalVolumeDescriptor, "Logical_Volume_Identifier");
inline constexpr std::uint16_t kBlockSize = ecma::at(kLogicalVolumeDescriptor, "Logical_Block_Size");
inline constexpr std::uint16_t kDomain = ecma::at(kLogicalVolumeDescriptor, "Domain_Identifier");
// These 16 bytes have the size of a long_ad and hold one: the location of the File Set Descriptor.
// They are the link from the volume structure to the file structure, with the block number at 248
// + 4 = 252.
inline constexpr Field kContentsUse = ecma::field(kLogicalVolumeDescriptor, "Logical_Volume_Contents_Use");
// This is the size of the maps in bytes, while kMapCount is their number, and the two must be
// consistent. One type 1 map takes 6 bytes, so the pair is 6 and 1; the descriptor then ends at
// 440 + 6 = 446, and a CRC over all of it covers 446 - 16 = 430 bytes.
inline constexpr std::uint16_t kMapTableLength = ecma::at(kLogicalVolumeDescriptor, "Map_Table_Length (MT_L)");
inline constexpr std::uint16_t kMapCount = ecma::at(kLogicalVolumeDescriptor, "Number_of_Partition_Maps (N_PM)");
inline constexpr std::uint16_t kImplementation = ecma::at(kLogicalVolumeDescriptor, "Implementation_Identifier");
// An extent_ad, with the sector of the integrity sequence at 432 + 4 = 436.
inline constexpr std::uint16_t kIntegrity = ecma::at(kLogicalVolumeDescriptor, "Integrity_Sequence_Extent");
inline constexpr std::uint16_t kPartitionMaps = ecma::at(kLogicalVolumeDescriptor, "Partition_Maps");
}  // namespace lvd

namespace usd {
// The count comes from the image, so bound 24 + 8 * N_AD by the bytes available, in arithmetic
// wide enough not to wrap for a large 32-bit value.
inline constexpr std::uint16_t kCount = ecma::at(kUnallocatedSpaceDescriptor, "Number_of_Allocation_Descriptors (N_AD)");
inline constexpr std::uint16_t kDescriptors = ecma::at(kUnallocatedSpaceDescriptor, "Allocation_Descriptor");
}  // namespace usd

namespace lvid {
// This descriptor has no sequence number; its timestamp takes the place directly after the tag.
inline constexpr std::uint16_t kRecordingTime = ecma::at(kLogicalVolumeIntegrityDescriptor, "Recording_Date_and_Time");
// The value 0 marks an open integrity state and 1 a closed one.
inline constexpr std::uint16_t kType = ecma::at(kLogicalVolumeIntegrityDescriptor, "Integrity_Type");
inline constexpr std::uint16_t kContentsUse = ecma::at(kLogicalVolumeIntegrityDescriptor, "Logical_Volume_Contents_Use");
// N_P sizes both tables, 4 bytes per partition in each, so the implementation use starts at 80 + 8
// * N_P. With N_P = 1 the free space entry is at 80, the size entry at 84 and the implementation
// use at 88.
inline constexpr std::uint16_t kPartitions = ecma::at(kLogicalVolumeIntegrityDescriptor, "Number_of_Partitions (N_P)");
// This length completes the descriptor's size, 80 + 8 * N_P + L_IU: one partition and 46 bytes of
// implementation use end at 134.
inline constexpr std::uint16_t kImplementationUseLength =
    ecma::at(kLogicalVolumeIntegrityDescriptor, "Length_of_Implementation_Use (L_IU)");
// The free space table of N_P entries, then the size table, then the
// implementation use.
inline constexpr std::uint16_t kTables = ecma::at(kLogicalVolumeIntegrityDescriptor, "Free_Space_Table");
}  // namespace lvid

namespace fsd {
inline constexpr std::uint16_t kRecordingTime = ecma::at(kFileSetDescriptor, "Recording_Date_and_Time");
inline constexpr std::uint16_t kInterchangeLevel = ecma::at(kFileSetDescriptor, "Interchange_Level");
inline constexpr std::uint16_t kMaximumInterchangeLevel = ecma::at(kFileSetDescriptor, "Maximum_Interchange_Level");
inline constexpr std::uint16_t kCharacterSetList = ecma::at(kFileSetDescriptor, "Character_Set_List");
inline constexpr std::uint16_t kMaximumCharacterSetList = ecma::at(kFileSetDescriptor, "Maximum_Character_Set_List");
inline constexpr std::uint16_t kVolumeCharset = ecma::at(kFileSetDescriptor, "Logical_Volume_Identifier_Character_Set");
// This dstring is at 112 here, against 84 in the Logical Volume Descriptor; its used length is in
// byte 112 + 128 - 1 = 239.
inline constexpr Field kVolumeIdentifier = ecma::field(kFileSetDescriptor, "Logical_Volume_Identifier");
inline constexpr std::uint16_t kFileSetCharset = ecma::at(kFileSetDescriptor, "File_Set_Character_Set");
inline constexpr Field kIdentifier = ecma::field(kFileSetDescriptor, "File_Set_Identifier");
// The walk of the tree starts from this long_ad: its block, at 404, is where the root directory's
// File Entry lies within the partition.
inline constexpr std::uint16_t kRoot = ecma::at(kFileSetDescriptor, "Root_Directory_ICB");
inline constexpr std::uint16_t kDomain = ecma::at(kFileSetDescriptor, "Domain_Identifier");
// A long_ad whose length of 0 means that no further extent of File Set Descriptors follows.
inline constexpr std::uint16_t kNextExtent = ecma::at(kFileSetDescriptor, "Next_Extent");
}  // namespace fsd

namespace fid {
inline constexpr std::uint16_t kVersion = ecma::at(kFileIdentifierDescriptor, "File_Version_Number");
inline constexpr std::uint16_t kCharacteristics = ecma::at(kFileIdentifierDescriptor, "File_Characteristics");
// The length is a single byte, so a recorded name takes at most 255 bytes, including the leading
// byte that tells how UDF encodes the characters.
inline constexpr std::uint16_t kIdentifierLength =
    ecma::at(kFileIdentifierDescriptor, "Length_of_File_Identifier (L_FI)");
inline constexpr std::uint16_t kIcb = ecma::at(kFileIdentifierDescriptor, "ICB");
// This 16-bit length is needed before the name can be found, since the name comes after the
// implementation use.
inline constexpr std::uint16_t kImplementationUseLength =
    ecma::at(kFileIdentifierDescriptor, "Length_of_Implementation_Use (L_IU)");
// The name starts at 38 + L_IU, not always at 38: with L_IU = 32 it is at 70.
inline constexpr std::uint16_t kImplementationUse = ecma::at(kFileIdentifierDescriptor, "Implementation_Use");
}  // namespace fid

namespace fe {
inline constexpr std::uint16_t kStrategyType = ecma::at(kFileEntry, "ICB_Tag.Strategy_Type");
inline constexpr std::uint16_t kMaximumEntries = ecma::at(kFileEntry, "ICB_Tag.Maximum_Number_of_Entries");
// The type says whether the file's data is to be read as a directory (4) or as plain content (5).
inline constexpr std::uint16_t kFileType = ecma::at(kFileEntry, "ICB_Tag.File_Type");
// Apply kIcbFlagsAdTypeMask to this word before reading the allocation area, because its low bits
// decide the size of each entry there.
inline constexpr std::uint16_t kFlags = ecma::at(kFileEntry, "ICB_Tag.Flags");
inline constexpr std::uint16_t kUid = ecma::at(kFileEntry, "Uid");
inline constexpr std::uint16_t kGid = ecma::at(kFileEntry, "Gid");
inline constexpr std::uint16_t kPermissions = ecma::at(kFileEntry, "Permissions");
inline constexpr std::uint16_t kLinkCount = ecma::at(kFileEntry, "File_Link_Count");
// This is the exact size in bytes, as 64 bits, and need not be a multiple of the block size. A
// file of 5000 bytes records 5000 here and, with 2048-byte blocks, 3 in Logical_Blocks_Recorded.
inline constexpr std::uint16_t kInformationLength = ecma::at(kFileEntry, "Information_Length");
inline constexpr std::uint16_t kBlocksRecorded = ecma::at(kFileEntry, "Logical_Blocks_Recorded");
inline constexpr std::uint16_t kAccessTime = ecma::at(kFileEntry, "Access_Date_and_Time");
inline constexpr std::uint16_t kModificationTime = ecma::at(kFileEntry, "Modification_Date_and_Time");
inline constexpr std::uint16_t kAttributeTime = ecma::at(kFileEntry, "Attribute_Date_and_Time");
inline constexpr std::uint16_t kCheckpoint = ecma::at(kFileEntry, "Checkpoint");
inline constexpr std::uint16_t kImplementation = ecma::at(kFileEntry, "Implementation_Identifier");
// This has to be read even when the attributes themselves are of no interest, because it shifts
// the allocation descriptors.
inline constexpr std::uint16_t kExtendedAttributesLength = ecma::at(kFileEntry, "Length_of_Extended_Attributes (L_EA)");
// A length in bytes and not a count: 16 means two short descriptors or one long_ad, depending on
// the flags.
inline constexpr std::uint16_t kAllocationLength = ecma::at(kFileEntry, "Length_of_Allocation_Descriptors (L_AD)");
// The allocation descriptors have no constant of their own, since they start at this offset plus
// L_EA.
inline constexpr std::uint16_t kExtendedAttributes = ecma::at(kFileEntry, "Extended_Attributes");
}  // namespace fe

}  // namespace sacd::udf_fields
