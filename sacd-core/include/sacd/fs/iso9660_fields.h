// The ISO 9660 (ECMA-119) structures field by field: the volume descriptor
// header, the Primary Volume Descriptor, the Volume Descriptor Set Terminator,
// a path table record and a directory record. Offsets of the descriptors count
// from the start of the sector, those of the records from the record's first
// byte. The bridge builder writes these fields, the ISO 9660 reader reads
// them and disc-doc describes them, each through these tables.
#pragma once

#include "sacd/fs/ecma_field.h"

namespace sacd::iso9660_fields {

using ecma::ecma119;
using ecma::Field;
using ecma::Show;

// What every volume descriptor begins with.
inline constexpr Field kDescriptorHeader[] = {
    {0, 1, "Volume_Descriptor_Type", "Uint8", ecma119<"8.1.1">, Show::DescriptorType},
    {1, 5, "Standard_Identifier", "a-characters", ecma119<"8.1.2">, Show::Chars},
    {6, 1, "Volume_Descriptor_Version", "Uint8", ecma119<"8.1.3">, Show::Decimal},
};

// The Primary Volume Descriptor after its header.
inline constexpr Field kPrimaryVolumeDescriptor[] = {
    {7, 1, "Unused_Field", "Uint8 = 0", ecma119<"8.4.4">, Show::Bytes},
    {8, 32, "System_Identifier", "a-characters", ecma119<"8.4.5">, Show::Chars},
    {40, 32, "Volume_Identifier", "d-characters", ecma119<"8.4.6">, Show::Chars},
    {72, 8, "Unused_Field", "Uint8 = 0", ecma119<"8.4.7">, Show::Bytes},
    {80, 8, "Volume_Space_Size", "both-byte 32", ecma119<"8.4.8">, Show::BothByteBlocks},
    {88, 32, "Unused_Field", "Uint8 = 0", ecma119<"8.4.9">, Show::Bytes},
    {120, 4, "Volume_Set_Size", "both-byte 16", ecma119<"8.4.10">, Show::BothByte},
    {124, 4, "Volume_Sequence_Number", "both-byte 16", ecma119<"8.4.11">, Show::BothByte},
    {128, 4, "Logical_Block_Size", "both-byte 16", ecma119<"8.4.12">, Show::BothByteBytes},
    {132, 8, "Path_Table_Size", "both-byte 32", ecma119<"8.4.13">, Show::BothByteBytes},
    {140, 4, "Location_of_Type_L_Path_Table", "Uint32", ecma119<"8.4.14">, Show::Lsn},
    {144, 4, "Location_of_Optional_Type_L_Path_Table", "Uint32", ecma119<"8.4.15">, Show::Lsn},
    {148, 4, "Location_of_Type_M_Path_Table", "Uint32 (MSB first)", ecma119<"8.4.16">, Show::LsnMsbFirst},
    {152, 4, "Location_of_Optional_Type_M_Path_Table", "Uint32 (MSB first)", ecma119<"8.4.17">,
     Show::LsnMsbFirst},
    {156, 34, "Directory_Record_for_Root_Directory", "directory record", ecma119<"8.4.18">, Show::Bytes},
    {190, 128, "Volume_Set_Identifier", "d-characters", ecma119<"8.4.19">, Show::Chars},
    {318, 128, "Publisher_Identifier", "a-characters", ecma119<"8.4.20">, Show::Chars},
    {446, 128, "Data_Preparer_Identifier", "a-characters", ecma119<"8.4.21">, Show::Chars},
    {574, 128, "Application_Identifier", "a-characters", ecma119<"8.4.22">, Show::Chars},
    {702, 37, "Copyright_File_Identifier", "d-characters", ecma119<"8.4.23">, Show::Chars},
    {739, 37, "Abstract_File_Identifier", "d-characters", ecma119<"8.4.24">, Show::Chars},
    {776, 37, "Bibliographic_File_Identifier", "d-characters", ecma119<"8.4.25">, Show::Chars},
    {813, 17, "Volume_Creation_Date_and_Time", "date and time", ecma119<"8.4.26">, Show::DateTime17},
    {830, 17, "Volume_Modification_Date_and_Time", "date and time", ecma119<"8.4.27">, Show::DateTime17},
    {847, 17, "Volume_Expiration_Date_and_Time", "date and time", ecma119<"8.4.28">, Show::DateTime17},
    {864, 17, "Volume_Effective_Date_and_Time", "date and time", ecma119<"8.4.29">, Show::DateTime17},
    {881, 1, "File_Structure_Version", "Uint8", ecma119<"8.4.30">, Show::Decimal},
    {882, 1, "Reserved", "Uint8 = 0", ecma119<"8.4.31">, Show::Bytes},
    {883, 512, "Application_Use", "bytes", ecma119<"8.4.32">, Show::Bytes},
    {1395, 653, "Reserved", "Uint8 = 0", ecma119<"8.4.33">, Show::Bytes},
};

// The Volume Descriptor Set Terminator after its header.
inline constexpr Field kSetTerminator[] = {
    {7, 2041, "Reserved", "Uint8 = 0", ecma119<"8.3.4">, Show::Bytes},
};

// A path table record. Location_of_Extent and Parent_Directory_Number are
// little-endian in a type L table and big-endian in a type M table. The
// identifier is LEN_DI bytes long and followed by one padding byte when LEN_DI
// is odd.
inline constexpr Field kPathTableRecord[] = {
    {0, 1, "Length_of_Directory_Identifier (LEN_DI)", "Uint8", ecma119<"9.4.1">, Show::ByteCount},
    {1, 1, "Extended_Attribute_Record_Length", "Uint8", ecma119<"9.4.2">, Show::Blocks},
    {2, 4, "Location_of_Extent", "Uint32", ecma119<"9.4.3">, Show::Lsn},
    {6, 2, "Parent_Directory_Number", "Uint16", ecma119<"9.4.4">, Show::Decimal},
    {8, 0, "Directory_Identifier", "d-characters", ecma119<"9.4.5">, Show::Chars},
    {8, 0, "Padding_Field", "Uint8 = 0", ecma119<"9.4.6">, Show::Bytes},
};
inline constexpr std::size_t kPathTableRecordFixed = 8;

// A directory record. The file identifier is LEN_FI bytes long, followed by
// one padding byte when LEN_FI is even, then by the system use area up to
// LEN_DR.
inline constexpr Field kDirectoryRecord[] = {
    {0, 1, "Length_of_Directory_Record (LEN_DR)", "Uint8", ecma119<"9.1.1">, Show::ByteCount},
    {1, 1, "Extended_Attribute_Record_Length", "Uint8", ecma119<"9.1.2">, Show::Blocks},
    {2, 8, "Location_of_Extent", "both-byte 32", ecma119<"9.1.3">, Show::BothByteLsn},
    {10, 8, "Data_Length", "both-byte 32", ecma119<"9.1.4">, Show::BothByteBytes},
    {18, 7, "Recording_Date_and_Time", "7-byte date", ecma119<"9.1.5">, Show::Date7},
    {25, 1, "File_Flags", "Uint8", ecma119<"9.1.6">, Show::Hex},
    {26, 1, "File_Unit_Size", "Uint8", ecma119<"9.1.7">, Show::Decimal},
    {27, 1, "Interleave_Gap_Size", "Uint8", ecma119<"9.1.8">, Show::Decimal},
    {28, 4, "Volume_Sequence_Number", "both-byte 16", ecma119<"9.1.9">, Show::BothByte},
    {32, 1, "Length_of_File_Identifier (LEN_FI)", "Uint8", ecma119<"9.1.10">, Show::ByteCount},
    {33, 0, "File_Identifier", "d-characters", ecma119<"9.1.11">, Show::Chars},
    {33, 0, "Padding_Field", "Uint8 = 0", ecma119<"9.1.12">, Show::Bytes},
    {33, 0, "System_Use", "bytes", ecma119<"9.1.13">, Show::Bytes},
};
inline constexpr std::size_t kDirectoryRecordFixed = 33;

// The File_Flags bits the readers test.
inline constexpr std::uint8_t kFlagDirectory = 0x02;
inline constexpr std::uint8_t kFlagMultiExtent = 0x80;

// ---- the offsets the builder and the reader take, by name -------------------------------

namespace pvd {
inline constexpr std::uint16_t kType = ecma::at(kDescriptorHeader, "Volume_Descriptor_Type");
inline constexpr std::uint16_t kStandardIdentifier = ecma::at(kDescriptorHeader, "Standard_Identifier");
inline constexpr std::uint16_t kVersion = ecma::at(kDescriptorHeader, "Volume_Descriptor_Version");
inline constexpr Field kSystemIdentifier = ecma::field(kPrimaryVolumeDescriptor, "System_Identifier");
inline constexpr Field kVolumeIdentifier = ecma::field(kPrimaryVolumeDescriptor, "Volume_Identifier");
inline constexpr std::uint16_t kSpaceSize = ecma::at(kPrimaryVolumeDescriptor, "Volume_Space_Size");
inline constexpr std::uint16_t kSetSize = ecma::at(kPrimaryVolumeDescriptor, "Volume_Set_Size");
inline constexpr std::uint16_t kSequenceNumber = ecma::at(kPrimaryVolumeDescriptor, "Volume_Sequence_Number");
inline constexpr std::uint16_t kBlockSize = ecma::at(kPrimaryVolumeDescriptor, "Logical_Block_Size");
inline constexpr std::uint16_t kPathTableSize = ecma::at(kPrimaryVolumeDescriptor, "Path_Table_Size");
inline constexpr std::uint16_t kTypeL = ecma::at(kPrimaryVolumeDescriptor, "Location_of_Type_L_Path_Table");
inline constexpr std::uint16_t kOptionalTypeL =
    ecma::at(kPrimaryVolumeDescriptor, "Location_of_Optional_Type_L_Path_Table");
inline constexpr std::uint16_t kTypeM = ecma::at(kPrimaryVolumeDescriptor, "Location_of_Type_M_Path_Table");
inline constexpr std::uint16_t kOptionalTypeM =
    ecma::at(kPrimaryVolumeDescriptor, "Location_of_Optional_Type_M_Path_Table");
inline constexpr std::uint16_t kRootRecord = ecma::at(kPrimaryVolumeDescriptor, "Directory_Record_for_Root_Directory");
// The identifiers from the volume set's to the bibliographic file's.
inline constexpr std::uint16_t kIdentifiersFirst = ecma::at(kPrimaryVolumeDescriptor, "Volume_Set_Identifier");
inline constexpr std::uint16_t kIdentifiersEnd =
    ecma::at(kPrimaryVolumeDescriptor, "Bibliographic_File_Identifier") +
    ecma::length_of(kPrimaryVolumeDescriptor, "Bibliographic_File_Identifier");
inline constexpr std::uint16_t kCreation = ecma::at(kPrimaryVolumeDescriptor, "Volume_Creation_Date_and_Time");
inline constexpr std::uint16_t kModification =
    ecma::at(kPrimaryVolumeDescriptor, "Volume_Modification_Date_and_Time");
inline constexpr std::uint16_t kExpiration = ecma::at(kPrimaryVolumeDescriptor, "Volume_Expiration_Date_and_Time");
inline constexpr std::uint16_t kEffective = ecma::at(kPrimaryVolumeDescriptor, "Volume_Effective_Date_and_Time");
// Inside a 17-byte date: 16 digits, then the offset from Greenwich.
inline constexpr std::uint16_t kDateZone = 16;
inline constexpr std::uint16_t kStructureVersion = ecma::at(kPrimaryVolumeDescriptor, "File_Structure_Version");
}  // namespace pvd

namespace record {
inline constexpr std::uint16_t kLength = ecma::at(kDirectoryRecord, "Length_of_Directory_Record (LEN_DR)");
inline constexpr std::uint16_t kExtent = ecma::at(kDirectoryRecord, "Location_of_Extent");
inline constexpr std::uint16_t kDataLength = ecma::at(kDirectoryRecord, "Data_Length");
inline constexpr std::uint16_t kDate = ecma::at(kDirectoryRecord, "Recording_Date_and_Time");
inline constexpr std::uint16_t kFlags = ecma::at(kDirectoryRecord, "File_Flags");
inline constexpr std::uint16_t kSequenceNumber = ecma::at(kDirectoryRecord, "Volume_Sequence_Number");
inline constexpr std::uint16_t kIdentifierLength = ecma::at(kDirectoryRecord, "Length_of_File_Identifier (LEN_FI)");
inline constexpr std::uint16_t kIdentifier = ecma::at(kDirectoryRecord, "File_Identifier");
}  // namespace record

namespace path_record {
inline constexpr std::uint16_t kIdentifierLength =
    ecma::at(kPathTableRecord, "Length_of_Directory_Identifier (LEN_DI)");
inline constexpr std::uint16_t kExtent = ecma::at(kPathTableRecord, "Location_of_Extent");
inline constexpr std::uint16_t kParent = ecma::at(kPathTableRecord, "Parent_Directory_Number");
inline constexpr std::uint16_t kIdentifier = ecma::at(kPathTableRecord, "Directory_Identifier");
}  // namespace path_record

}  // namespace sacd::iso9660_fields
