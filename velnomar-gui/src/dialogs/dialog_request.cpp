/*
 * Describes each file dialog as a DialogRequest and turns what was picked back into the JSON that
 * a command answers. Nothing here shows a dialog: a host's port takes the request and hands back a
 * DialogAnswer, which dialog_answer then reads according to the dialog's kind. The request must
 * therefore be answered under the same kind it was built with.
 */
#include <filesystem>
#include <system_error>

#include "sacd/text/text_helpers.h"
#include "velnomar/gui/dialogs.h"

namespace velnomar::gui {
namespace {

using messages::DesktopText;
using messages::Lang;

std::string text_of(Lang lang, DesktopText code) { return std::string(messages::desktop_text(lang, code)); }

// The extensions carry no dot, since the chooser puts "*." before them itself.
DialogFilter filter_of(Lang lang, DesktopText label, std::vector<std::string> extensions) {
  return DialogFilter{text_of(lang, label), std::move(extensions)};
}

}  // namespace

// A dialog closed without a pick answers null. With the paths /a.dff and /b.dff picked, OpenMany
// answers an array of both, while the other kinds answer the first path as a plain string. An
// empty list gives [] for OpenMany and null for the rest.
JsonText dialog_answer(DialogKind kind, const DialogAnswer& pick) {
  if (!pick) return json_null();
  if (kind != DialogKind::OpenMany) return pick->empty() ? json_null() : json_string(pick->front());
  return write_json_text([&](json::CompactWriter& w) {
    w.begin_array();
    for (const auto& path : *pick) {
      w.element();
      w.string(path);
    }
    w.end_array();
  });
}

// Trimming only decides whether the text is blank; the path is tested and returned untrimmed,
// because spaces can belong to a folder's name. The error_code overload keeps is_directory from
// throwing, so a folder that is missing or can't be examined gives no value.
std::optional<std::string> dir_if_exists(std::string_view text) {
  if (sacd::trim_white_space(text).empty()) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::path(std::string(text)), ec) || ec) return std::nullopt;
  return std::string(text);
}

DialogRequest output_dir_request(std::string_view current) {
  return DialogRequest{DialogKind::Folder, std::nullopt, std::nullopt, dir_if_exists(current), std::nullopt};
}

DialogRequest project_save_request(Lang lang) {
  return DialogRequest{DialogKind::Save, text_of(lang, DesktopText::SaveProjectTitle),
                       filter_of(lang, DesktopText::ProjectFilter, {"json"}), std::nullopt, "project.json"};
}

DialogRequest project_open_request(Lang lang) {
  return DialogRequest{DialogKind::Open, text_of(lang, DesktopText::OpenProjectTitle),
                       filter_of(lang, DesktopText::ProjectFilter, {"json"}), std::nullopt, std::nullopt};
}

DialogRequest output_iso_request(Lang lang, std::string_view format, std::string_view output_dir,
                                 std::string_view base_name) {
  // This format asks for a folder, so base_name goes unused. The others ask for a file: the base
  // name "Album" is offered as "Album.iso".
  if (format == "dat2064") {
    return DialogRequest{DialogKind::Folder, std::nullopt, std::nullopt, dir_if_exists(output_dir), std::nullopt};
  }
  // Picking the image's path writes nothing: whether a file there is to be
  // replaced is asked before the build, which knows whether it may be.
  return DialogRequest{DialogKind::Save,
                       std::nullopt,
                       filter_of(lang, DesktopText::DiscImageFilter, {"iso"}),
                       dir_if_exists(output_dir),
                       std::string(base_name) + ".iso",
                       false};
}

DialogRequest audio_folder_request() {
  return DialogRequest{DialogKind::Folder, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

DialogRequest audio_files_request(Lang lang) {
  return DialogRequest{DialogKind::OpenMany, std::nullopt, filter_of(lang, DesktopText::DsdAudioFilter, {"dff", "dsf"}),
                       std::nullopt, std::nullopt};
}

DialogRequest edit_master_request(Lang lang) {
  // The filter's label is the English one in both languages.
  return DialogRequest{DialogKind::Open, text_of(lang, DesktopText::OpenEditedMasterTitle),
                       filter_of(Lang::English, DesktopText::EditedMasterFilter, {"dff"}), std::nullopt, std::nullopt};
}

}  // namespace velnomar::gui
