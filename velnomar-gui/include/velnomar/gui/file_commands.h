// The commands of the back end that read the user's files, each a task whose
// body runs on the blocking pool: project files, audio files, channel
// measurement, validation and review. The bodies that tests, benchmarks and
// fuzzing reach directly are declared here as well.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sacd/base/posix_file.h"
#include "velnomar/audio_source/layout_proposal.h"
#include "velnomar/audio_source/meter.h"
#include "velnomar/gui/records.h"
#include "velnomar/gui/router.h"
#include "velnomar/messages/messages.h"
#include "velnomar/project/model.h"

namespace velnomar::gui {

// load_project, save_project, output_exists.
void register_project_file_commands(Router& router);
// probe_audio, scan_audio_folder, import_edit_master, import_tags.
void register_audio_file_commands(Router& router);
// measure_channels, measure_channels_whole, measure_stereo_sound,
// measure_stereo_sound_segment.
void register_measure_commands(Router& router);
// validate_project, review_summary.
void register_review_commands(Router& router);

// The problems check_project finds, in its order, as the page places them.
std::vector<Problem> project_problems(const project::Project& project, bool russian);

// ---- Audio files ---------------------------------------------------------------

// The facts of one DSF or DSDIFF file (a "dsf" extension in any letter case
// reads DSF, anything else DSDIFF); the failure is the bare reason text.
std::expected<ProbeInfo, std::string> probe_audio_info(const std::string& path, messages::Lang lang);

// ---- File stamps ---------------------------------------------------------------

// The page's text of a file's stamp, compared whole: the size, the modification
// time, the device and inode (both 0 on a file system that numbers its files
// anew, such as FAT and exFAT), then the change time
// ("bytes:seconds.nanoseconds:device:inode:seconds.nanoseconds").
std::string file_stamp_text(const sacd::FileStamp& stamp);

// ---- Channel measurement -------------------------------------------------------

// The progress of the running whole-file measurement in per-mille: written by
// its body, read by its relay. Shared by every run of the process (the page
// runs one at a time).
inline std::atomic<std::uint64_t> WHOLE_PROGRESS_PERMILLE{0};
inline constexpr std::string_view kChannelsWholeProgressEvent = "channels-whole-progress";

// min(1000, done x 1000 / total), the product saturating; 0 while total is 0.
std::uint64_t whole_progress_permille(std::uint64_t done, std::uint64_t total);
// {"path":…,"percent":…}: the per-mille capped at 1000, divided by 10.
JsonText channels_whole_progress_payload(std::string_view path, std::uint64_t permille);

// The channel plan of a measured 3- to 6-channel file with its hints; none for
// another channel count. Without authoring data that places the channels,
// silent channels make the sounding ones a layout of their own: the one they
// suggest when the silent ones are the last, else the first for the count.
std::optional<ChannelPlanInfo> channel_plan_of(const audio_source::ChannelMeasurement& measurement,
                                               const audio_source::LayoutHints& hints);
// channel_plan_of the file's sampled measurement; none when it cannot be measured.
std::optional<ChannelPlanInfo> channel_plan_info(const std::string& path);

// The whole-file measurement as the command runs it: progress into
// WHOLE_PROGRESS_PERMILLE and through `emit` (every 200 ms and once more at the
// end, whatever the outcome), WHOLE_CANCEL polled after each piece. None when
// cancelled; the failure is its localized text. The caller clears the two
// shared values first.
std::expected<std::optional<WholeTrackInfo>, std::string> measure_channels_whole_body(const std::string& path,
                                                                                     messages::Lang lang,
                                                                                     const EventSink& emit);

}  // namespace velnomar::gui
