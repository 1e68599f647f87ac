// The file dialogs the page asks for: what each command's dialog looks like
// (a request any dialog facility can show), the port through which it is
// shown, and how the pick becomes the command's answer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velnomar/json/value.h"
#include "velnomar/messages/messages.h"

namespace velnomar::gui {

enum class DialogKind : std::uint8_t { Folder, Open, OpenMany, Save };

// "folder", "open", "open-many", "save".
std::string_view dialog_kind_name(DialogKind kind);

// One filter: a label and extensions without the dot, matched in any letter case.
struct DialogFilter {
  std::string label;
  std::vector<std::string> extensions;
  friend bool operator==(const DialogFilter&, const DialogFilter&) = default;
};

struct DialogRequest {
  DialogKind kind = DialogKind::Open;
  std::optional<std::string> title;
  std::optional<DialogFilter> filter;
  std::optional<std::string> folder;  // starting folder
  std::optional<std::string> name;    // proposed file name (save dialogs)
  friend bool operator==(const DialogRequest&, const DialogRequest&) = default;
};

// One line of compact JSON, keys in this order: {"kind","title","filter":
// {"label","extensions"},"folder","name"}; an absent part is null.
std::string dialog_request_json(const DialogRequest& request);

// What a dialog gave back: none when it was cancelled, else the local paths of
// the picked items in the dialog's order (items without one already dropped).
using DialogAnswer = std::optional<std::vector<std::string>>;

// The command's answer: for "open-many" the list of paths; for the others the
// one path, or null when nothing with a local path was picked. A cancelled
// dialog answers null, never an empty list.
json::JsonValue dialog_answer(DialogKind kind, const DialogAnswer& pick);

// Shows the dialog and waits until it closes. Called from a task thread, never
// from the event-loop thread (the dialog itself runs there).
using DialogPort = std::function<DialogAnswer(const DialogRequest&)>;

// The starting folder a text names: none when the text is blank (Unicode
// white space only); otherwise the text as given when it names an existing
// folder, else none.
std::optional<std::string> dir_if_exists(std::string_view text);

// The dialogs of the seven commands; `lang` is the language of the texts.
DialogRequest output_dir_request(std::string_view current);
DialogRequest project_save_request(messages::Lang lang);
DialogRequest project_open_request(messages::Lang lang);
// "dat2064" picks the plant folder (no filter, no name); every other format
// saves an image named `base_name` + ".iso". Both start in `output_dir` when
// it is an existing folder.
DialogRequest output_iso_request(messages::Lang lang, std::string_view format, std::string_view output_dir,
                                 std::string_view base_name);
DialogRequest audio_folder_request();
DialogRequest audio_files_request(messages::Lang lang);
DialogRequest edit_master_request(messages::Lang lang);

}  // namespace velnomar::gui
