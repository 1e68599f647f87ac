// The channel measurement commands: which loudspeaker each channel of a
// multichannel file feeds (from a sampled measurement and the file's names),
// whether the two channels of a stereo file or window sound, and the whole-file
// walk with its progress events and cancel.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "sacd/audio/roles.h"
#include "sacd/base/posix_file.h"
#include "velnomar/audio_source/meter.h"
#include "velnomar/audio_source/whole_track.h"
#include "velnomar/gui/beat_relay.h"
#include "velnomar/gui/file_commands.h"

namespace velnomar::gui {
namespace {

namespace au = sacd::audio;
namespace as = velnomar::audio_source;
namespace msg = velnomar::messages;

constexpr auto kRelayBeat = std::chrono::milliseconds(200);

std::string_view layout_record_name(au::ChannelLayout layout) {
  static constexpr std::array<std::string_view, 6> kNames = {"surround51", "surround50", "surround41",
                                                             "quadro40",   "surround31", "surround30"};
  return kNames[static_cast<std::size_t>(layout) % kNames.size()];
}

std::string role_name(au::SpeakerRole role) { return std::string(short_role_name(role).value_or("L")); }

// The level in whole dB, halves away from zero, held within 32 bits; none for
// minus infinity (a channel at zero, or every channel at zero).
std::optional<std::int32_t> whole_db(double level_db) {
  if (!std::isfinite(level_db)) return std::nullopt;
  const double rounded = std::round(level_db);
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(rounded, lo, hi));
}

bool listed(std::span<const std::size_t> list, std::size_t k) { return std::find(list.begin(), list.end(), k) != list.end(); }

ChannelPlanInfo plan_record(const as::LayoutProposal& p) {
  ChannelPlanInfo info;
  info.layout = std::string(layout_record_name(p.layout));
  info.confidence = as::proposal_confidence_name(p.confidence);
  info.source = as::proposal_source_name(p.source);
  info.names_contradict = p.names_contradict;
  for (std::size_t k = 0; k < p.rows.size(); ++k) {
    const as::ChannelRow& row = p.rows[k];
    ChannelRowInfo r;
    if (row.declared) r.declared = au::channel_id_name(*row.declared);
    if (row.declared_role) r.declared_role = role_name(*row.declared_role);
    r.evidence = row.silent ? as::ChannelEvidence::Silent : row.low ? as::ChannelEvidence::Low : as::ChannelEvidence::Full;
    r.role = role_name(row.role);
    r.position = row.position;
    r.disputed = listed(p.disputed, k);
    r.unavailable = listed(p.unavailable, k);
    r.level_db = whole_db(row.level_db);
    info.rows.push_back(std::move(r));
  }
  return info;
}

std::optional<std::vector<as::ChannelEvidence>> measured_evidence(const as::MeasureResult<as::ChannelMeasurement>& m) {
  if (!m) return std::nullopt;
  return as::classify_channel_evidence(m->levels);
}

CommandResult stereo_answer(const as::MeasureResult<as::ChannelMeasurement>& m) {
  const std::optional<StereoSoundInfo> info = stereo_sound_info(measured_evidence(m));
  return info ? to_json(*info) : json_null();
}

std::string whole_failure_text(msg::Lang lang, const std::string& path, std::string_view cause) {
  return msg::render_channel_text(lang, msg::ChannelText::MeasureFailed, {{"path", path}, {"cause", std::string(cause)}});
}

std::string whole_failure_cause(msg::Lang lang, const as::MeasureError& error) {
  if (error.is<as::measure_error::NoChannels>()) return msg::localized_message(lang, msg::DesktopText::ZeroChannels);
  return std::string(as::measure_error_cause(lang, error));
}

CommandResult measure_channels_whole(Args& a, const Context& ctx, const CallInfo&) {
  // A cancel that came before this run belongs to an earlier one.
  WHOLE_CANCEL.exchange(false);
  WHOLE_PROGRESS_PERMILLE.store(0);
  auto outcome = measure_channels_whole_body(a.text("path"), a.lang(), ctx.emit);
  if (!outcome) return fail(outcome.error());
  if (!*outcome) return reply_null();
  return to_json(**outcome);
}

// What tells the page that a file it measured has changed since: one text,
// compared whole; null when the file cannot be looked at.
CommandResult file_stamp_answer(const std::string& path) {
  const auto stamp = sacd::file_stamp(path);
  if (!stamp) return json_null();
  return json_string(file_stamp_text(*stamp));
}

}  // namespace

// A file put in the path's place keeps neither its inode nor, mostly, its
// times; one rewritten in place with its modification time given back
// (cp -p) shows another change time.
std::string file_stamp_text(const sacd::FileStamp& stamp) {
  return fmt::format("{}:{}.{:09}:{}:{}:{}.{:09}", stamp.bytes, stamp.modified_seconds, stamp.modified_nanoseconds,
                     stamp.identity.device, stamp.identity.inode, stamp.changed_seconds, stamp.changed_nanoseconds);
}

std::uint64_t whole_progress_permille(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 0;
  const std::uint64_t scaled = done > std::numeric_limits<std::uint64_t>::max() / 1000 ? std::numeric_limits<std::uint64_t>::max()
                                                                                       : done * 1000;
  return std::min<std::uint64_t>(1000, scaled / total);
}

JsonText channels_whole_progress_payload(std::string_view path, std::uint64_t permille) {
  return write_json_text([&](json::CompactWriter& w) {
    w.begin_object();
    w.key("path");
    w.string(path);
    w.key("percent");
    w.unsigned_int(std::min<std::uint64_t>(permille, 1000) / 10);
    w.end_object();
  });
}

std::optional<ChannelPlanInfo> channel_plan_of(const as::ChannelMeasurement& measurement, const as::LayoutHints& hints) {
  std::optional<as::LayoutProposal> p = as::measure_channel_layout(measurement, hints.sacd_data, hints.file_mask);
  if (!p) return std::nullopt;
  // Roles the file gives (its names, weighed against the sound, or its
  // authoring data) place the channels whatever is silent. Without them,
  // silent channels are taken as the tail of a layout of the sounding ones,
  // whose single low-only channel is the LFE.
  const bool roles_from_file = p->source == as::ProposalSource::FileNames ||
                               p->source == as::ProposalSource::DiscPositions ||
                               p->confidence == as::ProposalConfidence::Conflict;
  if (!p->silent.empty() && !roles_from_file) {
    const std::vector<au::ChannelLayout> candidates =
        au::layouts_for_channel_count(static_cast<std::uint32_t>(p->rows.size()));
    const au::ChannelLayout layout = p->tail_layout.value_or(candidates.front());
    const std::optional<std::size_t> low = as::single_low_channel(p->rows);
    const std::vector<au::SpeakerRole> roles = as::layout_roles_with_lfe_on(layout, low);
    as::place_proposal_roles(*p, layout, roles, hints.file_mask);
    p->source = as::ProposalSource::Measurement;
    p->confidence = low && *low < roles.size() && roles[*low] == au::kRoleLfe ? as::lfe_placed_confidence(*p)
                                                                           : as::ProposalConfidence::Unknown;
  }
  ChannelPlanInfo info = plan_record(*p);
  info.fingerprint = fmt::format("{:016x}", measurement.fingerprint);
  return info;
}

std::optional<ChannelPlanInfo> channel_plan_info(const std::string& path) {
  const auto measured = as::measure_channels_file(path);
  if (!measured) return std::nullopt;
  const std::size_t n = measured->levels.size();
  if (n < 3 || n > 6) return std::nullopt;
  return channel_plan_of(*measured, as::probe_layout_hints(path));
}

std::expected<std::optional<WholeTrackInfo>, std::string> measure_channels_whole_body(const std::string& path,
                                                                                     msg::Lang lang,
                                                                                     const EventSink& emit) {
  // Every 200 ms until the walk ends; the answer never waits for a beat.
  BeatRelay relay;
  if (emit) {
    relay = BeatRelay(kRelayBeat, [&emit, &path] {
      emit(kChannelsWholeProgressEvent, channels_whole_progress_payload(path, WHOLE_PROGRESS_PERMILLE.load()));
    });
  }
  as::WholeTrackControl control;
  control.cancel = &WHOLE_CANCEL;
  control.measure_short_sound = true;
  control.progress = [](std::uint64_t done, std::uint64_t total) {
    WHOLE_PROGRESS_PERMILLE.store(whole_progress_permille(done, total));
  };
  const auto check = as::full_track_check(path, control);
  if (check && *check) WHOLE_PROGRESS_PERMILLE.store(1000);
  relay.stop();
  if (emit) emit(kChannelsWholeProgressEvent, channels_whole_progress_payload(path, WHOLE_PROGRESS_PERMILLE.load()));

  if (!check) return std::unexpected(whole_failure_text(lang, path, whole_failure_cause(lang, check.error())));
  if (!*check) return std::optional<WholeTrackInfo>{};
  return std::optional<WholeTrackInfo>{WholeTrackInfo{(*check)->silence_pattern, (*check)->evidence, (*check)->frames}};
}

void register_measure_commands(Router& router) {
  router.add("file_stamp", {{"path", ArgType::Text}}, Runs::TaskBlocking,
             [](Args& a, const Context&, const CallInfo&) { return file_stamp_answer(a.text("path")); });
  router.add("measure_channels", {{"path", ArgType::Text}}, Runs::TaskBlocking,
             [](Args& a, const Context&, const CallInfo&) -> CommandResult {
               const std::optional<ChannelPlanInfo> plan = channel_plan_info(a.text("path"));
               return plan ? to_json(*plan) : json_null();
             });
  router.add(
      "measure_channels_whole", {{"path", ArgType::Text}, {"lang", ArgType::Text}}, Runs::TaskBlocking,
      measure_channels_whole, [](const Args& a, std::string_view) -> CommandResult {
        const msg::Lang lang = a.lang();
        return fail(whole_failure_text(lang, a.text("path"), msg::io_reason_text(lang, msg::IoReason::Other)));
      });
  router.add("measure_stereo_sound", {{"path", ArgType::Text}}, Runs::TaskBlocking,
             [](Args& a, const Context&, const CallInfo&) { return stereo_answer(as::measure_channels_file(a.text("path"))); });
  router.add("measure_stereo_sound_segment",
             {{"path", ArgType::Text}, {"startFrame", ArgType::U32}, {"frameCount", ArgType::U32}}, Runs::TaskBlocking,
             [](Args& a, const Context&, const CallInfo&) -> CommandResult {
               const std::string& path = a.text("path");
               if (as::dsd_file_kind(path) != as::DsdFileKind::Dff) return json_null();
               return stereo_answer(as::measure_channels_dff(path, as::FrameWindow{a.u32("startFrame"), a.u32("frameCount")}));
             });
}

}  // namespace velnomar::gui
