/*
 * Measures the channels of one audio file and prints what was found. run_channels prints the
 * header from the measurement, then on --whole the result of a walk over the full track, then the
 * table and the advice if a layout can be proposed. The functions that build lines return them
 * without printing. Lines already printed stay when a later step fails, and the exit code then
 * tells of the failure.
 */
#include "velnomar/cli/channels.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "sacd/text/text_helpers.h"
#include "velnomar/cli/channel_layout.h"
#include "velnomar/cli/columns.h"
#include "velnomar/cli/console.h"
#include "velnomar/cli/output_onto_input.h"
#include "velnomar/project/issue_text.h"

namespace velnomar::cli {
namespace {

namespace as = velnomar::audio_source;
namespace au = sacd::audio;
namespace msg = velnomar::messages;
using msg::ChannelText;
using msg::Lang;

// Width the sound description is padded to, so that the roles after it line up; pad_to_width does
// not cut, so a longer text pushes its role to the right.
constexpr std::uint16_t kSoundColumn = 22;

bool contains(std::span<const std::size_t> list, std::size_t k) { return std::find(list.begin(), list.end(), k) != list.end(); }

std::string channel_string(Lang lang, ChannelText code) { return std::string(msg::channel_text(lang, code)); }

// Numbered ids (C000, C001 ...) say nothing about the loudspeakers.
bool names_say_nothing(std::span<const std::string> names) {
  // One name of another form is enough to have the whole list shown, and an empty list counts as
  // saying nothing, since all_of is true for no elements.
  return std::all_of(names.begin(), names.end(), [](const std::string& n) { return n.size() == 4 && n[0] == 'C'; });
}

// The roles the table gives the sounding channels, when every silent channel
// comes after them; none when a silent one comes earlier, or a sounding one is
// switched off and so placed nowhere.
std::optional<std::vector<au::SpeakerRole>> sounding_head_roles(const as::LayoutProposal& p) {
  // With silence only at the end, the first silent index equals the number of sounding channels:
  // for five rows with four sounding, p.silent starts at 4. If it starts at 2, a silent channel
  // stands among the sounding ones. The emptiness test has to come before front(), and the bound
  // on p.rows keeps the loop's index in range.
  if (p.silent.empty() || p.silent.front() != p.sounding || p.sounding > p.rows.size()) return std::nullopt;
  std::vector<au::SpeakerRole> roles;
  for (std::size_t k = 0; k < p.sounding; ++k) {
    if (contains(p.unavailable, k)) return std::nullopt;
    roles.push_back(p.rows[k].role);
  }
  return roles;
}

int refuse_measurement(Lang lang, const std::string& path, const as::MeasureError& error) {
  print_err(msg::render_channel_text(lang, ChannelText::MeasureFailed,
                                     {{"path", sacd::escape_name_for_terminal(path)}, {"cause", std::string(as::measure_error_cause(lang, error))}}));
  return kExitFailed;
}

}  // namespace

std::vector<std::string> channels_header_lines(Lang lang, const as::ChannelMeasurement& measured) {
  std::vector<std::string> lines;
  lines.push_back(msg::render_channel_text(lang, ChannelText::ChannelCount, {{"count", std::to_string(measured.levels.size())}}));
  std::vector<std::string> names;
  for (const au::DffChannelId id : measured.channel_ids) names.push_back(au::channel_id_name(id));
  // A DSF file has no names of its own; its channelType gives its channels'
  // roles, which is what it records of them.
  const std::vector<au::DffChannelId> typed = measured.is_dsf ? as::recorded_channel_ids(measured) : std::vector<au::DffChannelId>{};
  // The roles are shown only if there is one for each measured channel; a DSF file whose
  // channelType gives another number falls through to the name branches below. For a file that is
  // not DSF, typed is empty and the same branches decide.
  if (!typed.empty() && typed.size() == measured.levels.size()) {
    lines.push_back(msg::render_channel_text(lang, ChannelText::NamesFromChannelType,
                                             {{"roles", role_names_text(lang, au::known_roles_of_channel_ids(typed))}}));
  } else if (names_say_nothing(names)) {
    lines.push_back(channel_string(lang, ChannelText::NamesNotRecorded));
  } else {
    std::vector<std::string> shown;
    for (const au::DffChannelId id : measured.channel_ids) shown.push_back(channel_id_text(id));
    lines.push_back(msg::render_channel_text(lang, ChannelText::Names, {{"names", fmt::format("{}", fmt::join(shown, " "))}}));
  }
  if (measured.is_dsf) {
    lines.push_back(
        msg::render_channel_text(lang, ChannelText::LayoutField, {{"value", std::to_string(measured.dsf_channel_type)}}));
  }
  return lines;
}

std::vector<std::string> whole_track_lines(Lang lang, const as::WholeTrackCheck& check) {
  std::vector<std::string> lines;
  lines.emplace_back();
  lines.push_back(msg::render_channel_text(lang, ChannelText::WholeChecked, {{"frames", std::to_string(check.frames)}}));
  // The size is remembered here so that the test after the loop can tell whether a channel earned
  // a line; if none did, one line says that all of them sound.
  const std::size_t before = lines.size();
  for (std::size_t c = 0; c < check.evidence.size(); ++c) {
    const msg::MessageArg n{"n", msg::one_based_text(c)};
    // The silence pattern is asked first, so a channel that has it gets that line even when its
    // evidence is Low or Silent. The list may be shorter than evidence, hence the bound; a channel
    // past its end is judged by evidence alone.
    if (c < check.silence_pattern.size() && check.silence_pattern[c]) {
      lines.push_back(msg::render_channel_text(lang, ChannelText::WholeSilencePattern, {n}));
    } else if (check.evidence[c] == as::ChannelEvidence::Low) {
      lines.push_back(msg::render_channel_text(lang, ChannelText::WholeLfe, {n}));
    } else if (check.evidence[c] == as::ChannelEvidence::Silent) {
      lines.push_back(msg::render_channel_text(lang, ChannelText::WholeSilent, {n}));
    }
  }
  if (lines.size() == before) lines.push_back(channel_string(lang, ChannelText::WholeAllSound));
  return lines;
}

std::vector<std::string> channels_report_lines(Lang lang, const as::LayoutProposal& p, const LayoutAdvice& advice) {
  std::vector<std::string> lines;
  lines.emplace_back();
  lines.push_back(channel_string(lang, ChannelText::SoundHeading));
  for (std::size_t k = 0; k < p.rows.size(); ++k) {
    const as::ChannelRow& row = p.rows[k];
    const bool switched_off = contains(p.unavailable, k);
    std::string sound;
    std::string role;
    if (row.silent) {
      sound = channel_string(lang, ChannelText::Silence);
      // A silent channel gets a dash in place of the role held in its row, so the table does not
      // present a loudspeaker for it.
      role = switched_off ? channel_string(lang, ChannelText::SwitchedOff) : "-";
    } else {
      sound = channel_string(lang, row.low ? ChannelText::LowOnly : ChannelText::FullBand);
      role = switched_off ? channel_string(lang, ChannelText::SwitchedOff)
                          : std::string(msg::speaker_role_name(lang, row.role));
    }
    lines.push_back(fmt::format("  {:>2}   {}  {}", k + 1, pad_to_width(sound, kSoundColumn), role));
  }

  lines.emplace_back();
  for (std::string& line : layout_conclusion_lines(lang, p)) lines.push_back(std::move(line));
  if (!marked_channels_with_sound(p).empty()) lines.push_back(channel_string(lang, ChannelText::MarkedSoundChooseNew));

  lines.emplace_back();
  std::vector<std::string> quiet;  // silent channels the file does not switch off
  for (const std::size_t k : p.silent) {
    if (!contains(p.unavailable, k)) quiet.push_back(msg::one_based_text(k));
  }
  if (!quiet.empty()) {
    lines.push_back(msg::render_channel_text(lang, ChannelText::NoMusicChannels, {{"list", fmt::format("{}", fmt::join(quiet, ", "))}}));
    const std::string sounding = std::to_string(p.sounding);
    lines.push_back(msg::render_channel_text(lang, ChannelText::SoundingChannels, {{"n", sounding}}));
    // The disc the sounding channels are like, in the roles the table above
    // gives them and in their order; no such line where they make no layout.
    if (const auto head = sounding_head_roles(p)) {
      // The roles may match no layout; the line is then left out and the rest of the report goes
      // on.
      if (const auto layout = au::layout_from_roles(*head)) {
        lines.push_back(msg::render_channel_text(lang, ChannelText::SilentLastLike31,
                                                 {{"layout", layout_text(lang, *layout)}, {"roles", role_names_text(lang, *head)}}));
      }
    }
    // The smaller of the two sizes is subtracted so that the unsigned difference cannot wrap below
    // zero. With six rows and one channel switched off, count is 5.
    const std::size_t off = std::min(p.unavailable.size(), p.rows.size());
    lines.push_back(msg::render_channel_text(lang, ChannelText::CannotBuildAsLayout,
                                             {{"count", std::to_string(p.rows.size() - off)}, {"sounding", sounding}}));
    return lines;
  }
  // Only what author builds as proposed is advised.
  if (advice.agreed) {
    lines.push_back(channel_string(lang, ChannelText::IfYouAgree));
    lines.push_back("  " + *advice.agreed);
  }
  if (advice.own_placement) {
    lines.push_back(channel_string(lang, ChannelText::PlaceYourself));
    lines.push_back("  " + *advice.own_placement);
  }
  // The line removed is the empty one added before the quiet check; nothing has followed it when
  // neither advice exists.
  if (!advice.agreed && !advice.own_placement) lines.pop_back();  // no empty line to end the report
  return lines;
}

int run_channels(const CommandLine& command_line) {
  const Lang lang = command_line.lang;
  const std::vector<std::string>& args = command_line.args;
  const auto file = std::find_if(args.begin() + 1, args.end(), [](const std::string& a) { return !a.starts_with("-"); });
  if (file == args.end()) {
    print_err(channel_string(lang, ChannelText::ChannelsUsage));
    return kExitUsage;
  }
  const std::string& path = *file;
  const bool whole = std::find(args.begin() + 1, args.end(), "--whole") != args.end();
  if (refuse_output_onto_input(lang, std::span(&path, 1))) return kExitFailed;

  const auto measured = as::measure_channels_file(path);
  if (!measured) return refuse_measurement(lang, path, measured.error());
  print_lines(Stream::Out, channels_header_lines(lang, *measured));

  if (whole) {
    const auto check = as::full_track_check(path);
    if (!check) return refuse_measurement(lang, path, check.error());
    // Without a cancel flag the walk always ends with a result.
    if (*check) print_lines(Stream::Out, whole_track_lines(lang, **check));
  }

  const as::LayoutHints hints = as::probe_layout_hints(path);
  // The measurement made above is used again here, joined with the hints read from the file.
  // Without a proposal the run still ends as done, with what was printed so far as its result.
  const std::optional<as::LayoutProposal> proposal = as::measure_channel_layout(*measured, hints.sacd_data, hints.file_mask);
  if (proposal) print_lines(Stream::Out, channels_report_lines(lang, *proposal, layout_advice(path, *proposal)));
  return kExitDone;
}

}  // namespace velnomar::cli
