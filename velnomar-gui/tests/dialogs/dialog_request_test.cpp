// The dialogs the seven commands ask for, and how a pick becomes the answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velnomar/gui/dialogs.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

using namespace velnomar::gui;
using velnomar::messages::Lang;
namespace ts = velnomar::testsupport;

// The whole JSON text is compared, so the key order and the explicit null for an absent title,
// filter, folder or name are part of what is checked. A request that drops an empty key or moves
// one fails here.
TEST(DialogRequests, EachCommandsDialogAsJson) {
  ts::TempDir dir;
  // A path that exists but is a file must give a null folder, just as the missing path "gone"
  // does; existence alone is not enough.
  ts::write_file(dir.file("a-file"), "x");
  // The path is spliced unescaped into the expected JSON, so these rows rely on a temporary path
  // without quotes or backslashes.
  const std::string d = dir.path();
  struct Case {
    const char* what;
    // Requests are built while the table is filled, so the folder and the file must already be on
    // disk by then.
    DialogRequest request;
    std::string json;
  };
  // The raw strings use the delimiter j because labels such as "(.json)" put a parenthesis right
  // before a quote, which would end a plain raw string. The image rows show that the layout's name
  // picks the dialog and that its case matters: "dat2064" asks for a folder with no name, while
  // "DAT2064" still gets a save dialog, with "A - B" becoming "A - B.iso".
  const std::vector<Case> cases = {
      {"output dir, existing", output_dir_request(d),
       R"j({"kind":"folder","title":null,"filter":null,"folder":")j" + d + R"j(","name":null})j"},
      {"output dir, blanks", output_dir_request(" \t\u3000"),
       R"j({"kind":"folder","title":null,"filter":null,"folder":null,"name":null})j"},
      {"output dir, a file", output_dir_request(dir.file("a-file")),
       R"j({"kind":"folder","title":null,"filter":null,"folder":null,"name":null})j"},
      {"output dir, missing", output_dir_request(dir.file("gone")),
       R"j({"kind":"folder","title":null,"filter":null,"folder":null,"name":null})j"},
      {"project save en", project_save_request(Lang::English),
       R"j({"kind":"save","title":"Save velnomar project","filter":{"label":"velnomar project (.json)","extensions":["json"]},"folder":null,"name":"project.json"})j"},
      {"project save ru", project_save_request(Lang::Russian),
       R"j({"kind":"save","title":"Сохранить проект велномара","filter":{"label":"проект велномара (.json)","extensions":["json"]},"folder":null,"name":"project.json"})j"},
      {"project open en", project_open_request(Lang::English),
       R"j({"kind":"open","title":"Open velnomar project","filter":{"label":"velnomar project (.json)","extensions":["json"]},"folder":null,"name":null})j"},
      {"project open ru", project_open_request(Lang::Russian),
       R"j({"kind":"open","title":"Открыть проект велномара","filter":{"label":"проект велномара (.json)","extensions":["json"]},"folder":null,"name":null})j"},
      {"output iso", output_iso_request(Lang::English, "iso2048", d, "disc"),
       R"j({"kind":"save","title":null,"filter":{"label":"SACD disc image","extensions":["iso"]},"folder":")j" + d + R"j(","name":"disc.iso"})j"},
      {"output iso ru, no folder", output_iso_request(Lang::Russian, "DAT2064", "", "A - B"),
       R"j({"kind":"save","title":null,"filter":{"label":"Образ диска SACD","extensions":["iso"]},"folder":null,"name":"A - B.iso"})j"},
      {"plant folder", output_iso_request(Lang::English, "dat2064", d, "disc"),
       R"j({"kind":"folder","title":null,"filter":null,"folder":")j" + d + R"j(","name":null})j"},
      {"audio folder", audio_folder_request(),
       R"j({"kind":"folder","title":null,"filter":null,"folder":null,"name":null})j"},
      {"audio files en", audio_files_request(Lang::English),
       R"j({"kind":"open-many","title":null,"filter":{"label":"DSD audio (.dff, .dsf)","extensions":["dff","dsf"]},"folder":null,"name":null})j"},
      {"audio files ru", audio_files_request(Lang::Russian),
       R"j({"kind":"open-many","title":null,"filter":{"label":"Аудиофайлы .dff и .dsf","extensions":["dff","dsf"]},"folder":null,"name":null})j"},
      {"edit master ru", edit_master_request(Lang::Russian),
       R"j({"kind":"open","title":"Выбрать Edited Master","filter":{"label":"DSDIFF Edited Master (.dff)","extensions":["dff"]},"folder":null,"name":null})j"},
  };
  for (const auto& c : cases) EXPECT_EQ(dialog_request_json(c.request).text, c.json) << c.what;
}

// The check must not tidy the path: a trailing slash comes back as it was given, and a leading
// space is not cut off to make a folder match. Empty text gives no folder.
TEST(DialogRequests, StartingFolderKeepsTheTextAsGiven) {
  ts::TempDir dir;
  EXPECT_EQ(dir_if_exists(dir.path() + "/"), dir.path() + "/");
  EXPECT_EQ(dir_if_exists(" " + dir.path()), std::nullopt);  // untrimmed text names no folder
  EXPECT_EQ(dir_if_exists(""), std::nullopt);
}

// The kind decides the shape of the answer, not the number of paths picked. A single-path kind
// answers a bare string, while OpenMany answers an array.
TEST(DialogRequests, PickBecomesTheAnswer) {
  struct Case {
    DialogKind kind;
    // No value stands for a dialog that gave no pick, which is distinct from a pick holding an
    // empty list.
    DialogAnswer pick;
    std::string answer;
  };
  // The two empty inputs part ways only for OpenMany: no pick is null, an empty list is []. For
  // Open both are null. The OpenMany row with /b.dsf before /a.dff shows that the picked order is
  // kept, not sorted, and the Save row that quotes inside a path are escaped.
  const std::vector<Case> cases = {
      {DialogKind::Open, std::nullopt, "null"},
      {DialogKind::Open, std::vector<std::string>{"/a/b.json"}, R"j("/a/b.json")j"},
      {DialogKind::Open, std::vector<std::string>{}, "null"},
      {DialogKind::Save, std::vector<std::string>{"/a/\"q\".iso"}, R"j("/a/\"q\".iso")j"},
      {DialogKind::Folder, std::vector<std::string>{"/a"}, R"j("/a")j"},
      {DialogKind::OpenMany, std::nullopt, "null"},
      {DialogKind::OpenMany, std::vector<std::string>{"/b.dsf", "/a.dff"}, R"j(["/b.dsf","/a.dff"])j"},
      {DialogKind::OpenMany, std::vector<std::string>{}, "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(dialog_answer(c.kind, c.pick).text, c.answer) << dialog_kind_name(c.kind);
}

}  // namespace
