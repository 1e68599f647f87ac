// The audio file commands: the facts of one file, the audio files of a folder,
// a new project from an Edited Master, and the SACD_* tags of the project's
// files filled into its empty fields. None of them writes a file.
#include <memory>

#include "sacd/audio/container/dff_read.h"
#include "sacd/audio/container/dsf_read.h"
#include "sacd/audio/container/edit_master_read.h"
#include "sacd/base/utf8.h"
#include "velnomar/audio_source/audio_folder.h"
#include "velnomar/audio_source/em_project.h"
#include "velnomar/audio_source/meter.h"
#include "velnomar/gui/file_commands.h"
#include "velnomar/project/tag_import.h"

namespace velnomar::gui {
namespace {

namespace au = sacd::audio;
namespace as = velnomar::audio_source;
namespace msg = velnomar::messages;
using msg::DesktopText;

// One channel's bytes per second at 2 822 400 Hz.
constexpr double kChannelBytesPerSecond = 352'800.0;
// A DSDIFF file's CHNL count is 16 bits; the page and the disc know at most 255.
constexpr std::size_t kMostProbedChannels = 255;

std::string audio_reason(msg::Lang lang, std::uint8_t code) {
  return std::string(msg::audio_read_text(lang, static_cast<msg::AudioReadText>(code)));
}

// The silence in milliseconds that completes the last frame of plain sound, when
// the sound does not end on a frame boundary.
std::optional<double> pad_ms_of(std::uint64_t dsd_len, std::uint64_t channels) {
  if (channels == 0) return std::nullopt;
  const std::uint64_t frame = channels * au::kDstFrameBytesPerChannel;
  const std::uint64_t rest = dsd_len % frame;
  if (rest == 0) return std::nullopt;
  const std::uint64_t missing_per_channel = (frame - rest) / channels;
  return static_cast<double>(missing_per_channel) * 1000.0 / kChannelBytesPerSecond;
}

CommandResult probe_audio(Args& a, const Context&, const CallInfo&) {
  auto info = probe_audio_info(a.text("path"), a.lang());
  if (!info) return fail(info.error());
  return to_json(*info);
}

CommandResult scan_audio_folder(Args& a, const Context&, const CallInfo&) {
  const std::string& dir = a.text("dir");
  const msg::Lang lang = a.lang();
  auto entries = as::list_audio_folder(dir);
  if (!entries) return fail(as::folder_scan_error_text(as::folder_listing_error(dir, entries.error()), lang));
  return write_json_text([&](json::CompactWriter& w) {
    w.begin_array();
    for (const as::AudioFolderEntry& e : *entries) {
      w.element();
      // The page writes these paths into the project: absolute, so that it builds from any folder.
      w.string(sacd::utf8_lossy(as::absolute_audio_path(e.path)));
    }
    w.end_array();
  });
}

CommandResult import_edit_master(Args& a, const Context&, const CallInfo&) {
  auto imported = as::import_edit_master(a.text("path"));
  if (!imported) return fail(as::fmt_em_import_error(imported.error(), a.lang()));
  EmImport record{std::move(imported->project), imported->index_marks_outside_tracks};
  JsonText out;
  json::CompactWriter w(out.text);
  if (auto written = write_json(w, record); !written) return fail(written.error());
  return out;
}

CommandResult import_tags(Args& a, const Context&, const CallInfo&) {
  project::Project project = a.take_project("project");
  const std::vector<bool> by_person = a.optional_bools("firstTrackNumberByPerson").value_or(std::vector<bool>{});
  // std::vector<bool> holds no bools to view; a plain array does.
  const std::unique_ptr<bool[]> flags(new bool[by_person.size() + 1]());
  for (std::size_t i = 0; i < by_person.size(); ++i) flags[i] = by_person[i];
  // The import works on the command's own copy: a failure keeps nothing of it.
  auto report = project::apply_tags(project, std::span<const bool>(flags.get(), by_person.size()));
  if (!report) return fail(report.error().text(a.lang()));
  TagImportOutcome outcome{std::move(project), report->skipped_over_track_cap, report->filled_fields};
  JsonText out;
  json::CompactWriter w(out.text);
  if (auto written = write_json(w, outcome); !written) return fail(written.error());
  return out;
}

}  // namespace

std::expected<ProbeInfo, std::string> probe_audio_info(const std::string& path, msg::Lang lang) {
  ProbeInfo info;
  if (as::dsd_file_kind(path) == as::DsdFileKind::Dsf) {
    const auto header = au::read_dsf_header_file(path);
    if (!header) return std::unexpected(audio_reason(lang, au::dsf_error_reason(header.error())));
    info.container = "DSF";
    info.coding = "DSD";
    info.sample_rate = header->sampling_frequency;
    info.channels = header->channel_num;
    info.dsd_len = header->payload_bytes;
  } else {
    const auto summary = au::open_dff_file(path);
    if (!summary) return std::unexpected(audio_reason(lang, au::dff_error_reason(summary.error())));
    if (summary->channels.size() > kMostProbedChannels) {
      return std::unexpected(msg::localized_message(lang, DesktopText::TooManyChannels));
    }
    info.container = "DSDIFF";
    info.coding = summary->is_dst ? "DST" : "DSD";
    info.sample_rate = summary->sample_rate;
    info.channels = static_cast<std::uint8_t>(summary->channels.size());
    info.dsd_len = summary->sound_bytes;
    // For DST the frame count of FRTE (0 when it cannot be read).
    if (summary->is_dst) info.frames = summary->frames;
  }
  if (info.coding == "DSD") {
    if (info.channels > 0) info.frames = info.dsd_len / (info.channels * au::kDstFrameBytesPerChannel);
    info.pad_ms = pad_ms_of(info.dsd_len, info.channels);
  }
  info.duration_frames = info.frames;
  // The page writes this pause into the project: a file whose markers could
  // not be read is refused, as one whose header could not be read is, rather
  // than given a pause of 0.
  const auto pause = au::dff_pause_in_file(path);
  if (!pause) return std::unexpected(audio_reason(lang, au::dff_error_reason(pause.error())));
  info.pause_in_file = *pause;
  return info;
}

void register_audio_file_commands(Router& router) {
  router.add("probe_audio", {{"path", ArgType::Text}, {"lang", ArgType::Text}}, Runs::TaskBlocking, probe_audio);
  router.add("scan_audio_folder", {{"dir", ArgType::Text}, {"lang", ArgType::Text}}, Runs::TaskBlocking,
             scan_audio_folder);
  router.add("import_edit_master", {{"path", ArgType::Text}, {"lang", ArgType::Text}}, Runs::TaskBlocking,
             import_edit_master);
  router.add("import_tags",
             {{"project", ArgType::Project}, {"firstTrackNumberByPerson", ArgType::OptionalBoolList},
              {"lang", ArgType::Text}},
             Runs::TaskBlocking, import_tags);
}

}  // namespace velnomar::gui
