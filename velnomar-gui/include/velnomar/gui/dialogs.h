// The file dialogs the page asks for: what each command's dialog looks like
// (a DialogRequest of ports.h, which any dialog port can show) and how the
// pick becomes the command's answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "velnomar/gui/json_text.h"
#include "velnomar/gui/ports.h"
#include "velnomar/messages/messages.h"

namespace velnomar::gui {

// The command's answer to what the dialog gave back: for "open-many" the list
// of paths; for the others the one path, or null when nothing with a local
// path was picked. A cancelled dialog answers null, never an empty list.
JsonText dialog_answer(DialogKind kind, const DialogAnswer& pick);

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
