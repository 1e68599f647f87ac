#include <filesystem>
#include <system_error>

#include "sacd/text/text_helpers.h"
#include "velnomar/gui/dialogs.h"
#include "velnomar/json/writer.h"

namespace velnomar::gui {
namespace {

using messages::DesktopText;
using messages::Lang;

std::string text_of(Lang lang, DesktopText code) { return std::string(messages::desktop_text(lang, code)); }

DialogFilter filter_of(Lang lang, DesktopText label, std::vector<std::string> extensions) {
  return DialogFilter{text_of(lang, label), std::move(extensions)};
}

void write_optional(json::Writer<false>& w, const std::optional<std::string>& text) {
  if (text) {
    w.string(*text);
  } else {
    w.null();
  }
}

}  // namespace

std::string_view dialog_kind_name(DialogKind kind) {
  switch (kind) {
    case DialogKind::Folder: return "folder";
    case DialogKind::Open: return "open";
    case DialogKind::OpenMany: return "open-many";
    case DialogKind::Save: return "save";
  }
  return "open";
}

std::string dialog_request_json(const DialogRequest& request) {
  std::string out;
  json::Writer<false> w(out);
  w.begin_object();
  w.key("kind");
  w.string(dialog_kind_name(request.kind));
  w.key("title");
  write_optional(w, request.title);
  w.key("filter");
  if (request.filter) {
    w.begin_object();
    w.key("label");
    w.string(request.filter->label);
    w.key("extensions");
    w.begin_array();
    for (const auto& e : request.filter->extensions) {
      w.element();
      w.string(e);
    }
    w.end_array();
    w.end_object();
  } else {
    w.null();
  }
  w.key("folder");
  write_optional(w, request.folder);
  w.key("name");
  write_optional(w, request.name);
  w.end_object();
  return out;
}

json::JsonValue dialog_answer(DialogKind kind, const DialogAnswer& pick) {
  if (!pick) return json::JsonValue::null();
  if (kind == DialogKind::OpenMany) {
    json::JsonValue::Array paths;
    for (const auto& p : *pick) paths.push_back(json::JsonValue::string(p));
    return json::JsonValue::array(std::move(paths));
  }
  if (pick->empty()) return json::JsonValue::null();
  return json::JsonValue::string(pick->front());
}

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
  if (format == "dat2064") {
    return DialogRequest{DialogKind::Folder, std::nullopt, std::nullopt, dir_if_exists(output_dir), std::nullopt};
  }
  return DialogRequest{DialogKind::Save, std::nullopt, filter_of(lang, DesktopText::DiscImageFilter, {"iso"}),
                       dir_if_exists(output_dir), std::string(base_name) + ".iso"};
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
