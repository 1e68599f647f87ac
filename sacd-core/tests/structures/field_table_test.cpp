// The field tables as a reader of an image shows them: one row per on-disc
// field, at the offsets and with the names of the disc format.
#include <gtest/gtest.h>

#include "sacd/structures/area_toc.h"
#include "sacd/structures/field_table.h"
#include "sacd/structures/master_toc.h"
#include "sacd/structures/track_lists.h"

namespace sacd {
namespace {

TEST(FieldTable, MasterTocRowsCoverTheSector) {
  // A row is offset, size and name. Each row starts where the one before ends, and the last ends
  // at 360 + 1688 = 2048, so reserved bytes need rows of their own. A new field has to be cut out
  // of a Reserved row.
  const std::vector<FieldRow> want = {
      {0, 8, "Master_TOC_Signature"}, {8, 2, "Spec_Version"},         {10, 6, "Reserved"},
      {16, 2, "Album_Set_Size"},      {18, 2, "Album_Sequence_Number"}, {20, 4, "Reserved"},
      {24, 16, "Album_Catalog_Number"}, {40, 16, "Album_Genre"},      {56, 8, "Reserved"},
      {64, 4, "2CH_TOC_1_Address"},   {68, 4, "2CH_TOC_2_Address"},   {72, 4, "MC_TOC_1_Address"},
      {76, 4, "MC_TOC_2_Address"},    {80, 1, "Disc_Flags"},          {81, 3, "Reserved"},
      {84, 2, "2CH_TOC_Length"},      {86, 2, "MC_TOC_Length"},       {88, 16, "Disc_Catalog_Number"},
      {104, 16, "Disc_Genre"},        {120, 4, "Disc_Date"},          {124, 4, "Reserved"},
      {128, 40, "Text_Channels"},     {168, 128, "Disc_WebLink_Info"}, {296, 64, "Disc_Info_2"},
      {360, 1688, "Reserved"},
  };
  // Descriptors that are parts of one field are joined into one row: the month at byte 122 has its
  // own descriptor but appears here inside Disc_Date, bytes 120 to 123.
  EXPECT_EQ(field_rows(MasterToc::fields()), want);
}

TEST(FieldTable, MasterTocPartsNameTheirMembers) {
  const auto fields = MasterToc::fields();
  // The member must be in the table, because the iterator is dereferenced without comparing it to
  // the end.
  const auto find = [&](std::string_view member) {
    return *std::find_if(fields.begin(), fields.end(), [&](const FieldDescriptor& f) { return f.member == member; });
  };
  // A descriptor is offset, element size, element count, field name, part name and member.
  // E_TOC_Length is 28 bytes into Disc_Info_2, which starts at 296.
  EXPECT_EQ(find("e_toc_length"), (FieldDescriptor{324, 2, 1, "Disc_Info_2", "E_TOC_Length", "e_toc_length"}));
  EXPECT_EQ(find("disc_date_month"), (FieldDescriptor{122, 1, 1, "Disc_Date", "month", "disc_date_month"}));
  // The part name is empty when the member is the whole field.
  EXPECT_EQ(find("area_1_toc_size"), (FieldDescriptor{84, 2, 1, "2CH_TOC_Length", "", "area_1_toc_size"}));
  // The signature has no member to name, since it is the same for every master TOC.
  EXPECT_EQ(fields.front(), (FieldDescriptor{0, 8, 1, "Master_TOC_Signature", "", ""}));
}

TEST(FieldTable, AreaTocRowsCoverTheSector) {
  // These rows also adjoin without gaps, up to 144 + 1904 = 2048. Bytes 67 and 71 are Reserved
  // rows although AreaToc keeps each in a member.
  const std::vector<FieldRow> want = {
      {0, 8, "Area_TOC_Signature"},   {8, 2, "Spec_Version"},          {10, 2, "Area_TOC_Length"},
      {12, 4, "Reserved"},            {16, 4, "Max_Byte_Rate"},        {20, 1, "FS_Code"},
      {21, 1, "Area_Flags"},          {22, 10, "Reserved"},            {32, 1, "N_Channels"},
      {33, 1, "Area_Config"},         {34, 1, "Max_Available_Channels"}, {35, 1, "Area_Mute_Flags"},
      {36, 12, "Reserved"},           {48, 1, "Area_Copy_Management"}, {49, 15, "Reserved"},
      {64, 3, "Total_Area_Play_Time"}, {67, 1, "Reserved"},            {68, 1, "Track_Offset"},
      {69, 1, "N_Tracks"},            {70, 1, "First_Bonus_Track_Number"}, {71, 1, "Reserved"},
      {72, 4, "Track_Area_Start_Address"}, {76, 4, "Track_Area_End_Address"}, {80, 40, "Text_Channels"},
      {120, 8, "Reserved"},           {128, 2, "Track_Text_Ptr"},      {130, 2, "Index_List_Ptr"},
      {132, 2, "Access_List_Ptr"},    {134, 2, "Track_WebLink_List_Ptr"}, {136, 2, "Track_List_3_Ptr"},
      {138, 2, "Set_Of_PlayLists_Ptr"}, {140, 4, "Reserved"},          {144, 1904, "Area_Text"},
  };
  EXPECT_EQ(field_rows(AreaToc::fields()), want);
  // Here the signature does name a member, because which of the two signatures was found is stored
  // as multichannel.
  EXPECT_EQ(AreaToc::fields().front().member, "multichannel");
}

TEST(FieldTable, TrackListsArePerTrackArrays) {
  // Each list is a signature and two arrays of 255 elements, whatever the number of tracks on the
  // disc. In the first two lists the second array starts at 8 + 255 * 4 = 1028 and ends at 2048.
  // The ISRC array ends at 8 + 255 * 12 = 3068 while the genres start at 3072, and the 4 bytes
  // between have no descriptor.
  const struct {
    std::span<const FieldDescriptor> fields;
    std::vector<FieldDescriptor> want;
  } cases[] = {
      {Trl1::fields(),
       {{0, 8, 1, "Track_List_1_Signature", "", ""},
        {8, 4, 255, "Track_Start_Address", "", "track_start_addresses"},
        {1028, 4, 255, "Track_Length", "", "track_lengths"}}},
      {Trl2::fields(),
       {{0, 8, 1, "Track_List_2_Signature", "", ""},
        {8, 4, 255, "Track_Start_Time_Code", "", "starts"},
        {1028, 4, 255, "Track_Time_Length", "", "durations"}}},
      {IsrcGenreList::fields(),
       {{0, 8, 1, "ISRC_and_Genre_Signature", "", ""},
        {8, 12, 255, "ISRC", "", "isrcs"},
        {3072, 4, 255, "Genre_Code", "", "genres"}}},
  };
  // The span is copied into a vector because std::span has no operator==. The signature name tells
  // which list failed.
  for (const auto& c : cases)
    EXPECT_EQ(std::vector<FieldDescriptor>(c.fields.begin(), c.fields.end()), c.want) << c.want[0].name;
}

}  // namespace
}  // namespace sacd
