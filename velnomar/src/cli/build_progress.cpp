/*
 * Shows build progress as one line on the error stream, rewritten in place. start_build_progress
 * makes the state, build_progress_observer ties it to the build's events, and
 * report_build_progress decides for each event whether to print, then has progress_line_text word
 * it. The state also records whether a line was printed and what the Finished event says was left
 * behind.
 */
#include "velnomar/cli/build_progress.h"

#include <fmt/format.h>

#include <limits>
#include <type_traits>

#include "velnomar/cli/columns.h"
#include "velnomar/cli/console.h"

namespace velnomar::cli {
namespace {

namespace msg = velnomar::messages;

constexpr std::uint16_t kLineWidth = 44;
constexpr auto kMinInterval = std::chrono::milliseconds(100);

// frames_done x 100 / frames_total, rounded down; the product saturates, and a
// total of 0 gives 0. Not clamped: more done than total shows over 100.
std::uint64_t percent(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // 5 of 8 frames give 500 / 8 = 62.
  const std::uint64_t scaled = done > kMax / 100 ? kMax : done * 100;
  return scaled / total;
}

}  // namespace

BuildProgressState start_build_progress(msg::Lang lang) {
  BuildProgressState state;
  state.lang = lang;
  // Counting starts now, so encoding and self-check lines stay unprinted for the first 100 ms.
  state.last_line_time = state.now();
  return state;
}

std::string progress_line_text(msg::Lang lang, const build::BuildProgressEvent& event) {
  return std::visit(
      [lang](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, build::progress::Encoding>) {
          // The width of 3 keeps the text after the percentage in place as it grows from 7 to 42
          // to 100.
          return fmt::format("{} {:>3}% ({} {}/{})", msg::summary_text(lang, msg::SummaryText::StageEncoding),
                             percent(e.frames_done, e.frames_total),
                             msg::summary_text(lang, msg::SummaryText::StageTrack),
                             msg::one_based_text(e.track), e.total_tracks);
        } else if constexpr (std::is_same_v<E, build::progress::Assembling>) {
          return msg::summary_text(lang, msg::SummaryText::StageAssembling);
        } else if constexpr (std::is_same_v<E, build::progress::SelfCheck>) {
          return fmt::format("{} {:>3}%", msg::summary_text(lang, msg::SummaryText::StageSelfValidating),
                             percent(e.frames_done, e.frames_total));
        } else {
          // Other events have no line; report_build_progress returns on Preparing and Finished
          // before it gets here.
          return {};
        }
      },
      event);
}

void report_build_progress(BuildProgressState& state, const build::BuildProgressEvent& event) {
  if (std::holds_alternative<build::progress::Preparing>(event)) return;
  if (const auto* finished = std::get_if<build::progress::Finished>(&event)) {
    state.left_behind = finished->left_behind;
    return;
  }
  if (!std::holds_alternative<build::progress::Assembling>(event)) {
    // Encoding and self-check lines are rate-limited; assembling always prints.
    const ProgressClock::time_point now = state.now();
    // An event that comes too soon is dropped, not queued: after a line at 0 ms, one at 60 ms is
    // skipped and one at 100 ms prints.
    if (now - state.last_line_time < kMinInterval) return;
    state.last_line_time = now;
  }
  state.printed = true;
  // The carriage return goes back to the line's start without a new line, and the padding covers
  // what a longer earlier text left there.
  print_raw(Stream::Err, "\r");
  print_text(Stream::Err, pad_to_width(progress_line_text(state.lang, event), kLineWidth));
}

build::BuildObserver build_progress_observer(BuildProgressState& state) {
  // The observer holds a reference, so state must outlive it.
  return [&state](const build::BuildProgressEvent& event) { report_build_progress(state, event); };
}

}  // namespace velnomar::cli
