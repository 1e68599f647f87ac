// The commands of the back end that compute on their arguments, fixed tables or
// the settings file: output naming, links, character checks, the size report,
// the program's identity, the language choices, live field checks, the cancel
// flags and the settings. All run inline.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sacd/desktop/identity.h"
#include "velnomar/gui/records.h"
#include "velnomar/gui/router.h"
#include "velnomar/project/model.h"

namespace velnomar::gui {

// default_image_mask, mask_placeholders, image_mask_preview, output_file_name.
void register_naming_commands(Router& router);
// open_url, unencodable_chars, image_size_report, backend_info, language_options,
// validate_fields, cancel_author, cancel_channels_whole, get_settings, save_settings.
void register_inline_commands(Router& router);
// check_update and the file dialogs: pick_output_dir, pick_project_save,
// pick_project_open, pick_output_iso, pick_audio_folder, pick_audio_files,
// pick_edit_master.
void register_update_and_dialog_commands(Router& router);

// The program's identity.
inline constexpr std::string_view kAppName = sacd::desktop::kProductName;
inline constexpr std::string_view kAppVersion = sacd::desktop::kAppVersion;
BackendInfo backend_info();
// The build time of backend_info: Unix seconds as decimal text, fixed when the
// program is built.
extern const char kBuildTime[];

// The mask used when none is set: "%albumartist% - %album% (%year%)".
inline constexpr std::string_view kDefaultImageMask = "%albumartist% - %album% (%year%)";

// The file name (without extension) that a mask gives for a project; an empty
// or white-space mask means the default mask. Also the proposed name of the
// output-image dialog.
std::string output_name_from_mask(std::string_view mask, const project::Project& project);
// The same for the JSON text of a project argument the page may leave out:
// "disc" when it is absent or does not read as a project.
std::string output_name_of(std::string_view mask, std::optional<std::string_view> project);

// Of two texts, the first that is not empty once trimmed of white space, trimmed.
std::optional<std::string> first_non_empty_text(std::string_view a, std::string_view b);

// The name of a genre of the general table (table 1, index 1 to 29); none otherwise.
std::optional<std::string> genre_name(const project::Genre& genre);

// The size report of an image of `bytes` bytes.
ImageSizeDto image_size_report(messages::Lang lang, std::uint64_t bytes);

}  // namespace velnomar::gui
