// The build progress line, driven by a clock the test moves by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>

#include "console_capture.h"
#include "velnomar/cli/build_progress.h"

namespace {

namespace cli = velnomar::cli;
namespace progress = velnomar::build::progress;
using namespace std::chrono_literals;
using velnomar::messages::Lang;

// Time source the tests move by adding to t; nothing here reads the real clock. It starts at the
// clock's epoch, so only differences between times matter.
struct ManualClock {
  cli::ProgressClock::time_point t{};
};

// Builds a state whose wait is counted from the clock's present time. The callback holds a
// reference, so the clock must outlive the state; each test declares the clock first for that
// reason.
cli::BuildProgressState state_on(ManualClock& clock, Lang lang) {
  cli::BuildProgressState s;
  s.lang = lang;
  s.now = [&clock] { return clock.t; };
  s.last_line_time = clock.t;
  return s;
}

// A carriage return and an ASCII text padded to 44 characters.
std::string line(const std::string& text) { return "\r" + text + std::string(44 - text.size(), ' '); }

TEST(BuildProgress, EncodingLinesComeAtMostEvery100ms) {
  cli::testing::ConsoleCapture cap;
  ManualClock clock;
  cli::BuildProgressState s = state_on(clock, Lang::English);
  // The observer works on s itself, not on a copy: the checks of s.printed below see what its
  // calls change.
  const velnomar::build::BuildObserver observe = cli::build_progress_observer(s);

  observe(progress::Preparing{});
  clock.t += 50ms;
  observe(progress::Encoding{2, 12, 42, 100});
  EXPECT_EQ(cap.err(), "");
  EXPECT_FALSE(s.printed);

  clock.t += 50ms;  // 100 ms after the start
  observe(progress::Encoding{2, 12, 42, 100});
  EXPECT_TRUE(s.printed);
  EXPECT_EQ(cap.err(), line("encoding  42% (track 3/12)"));

  // The wait restarts at the last printed line. At 99 ms the 43% event is dropped, not queued; 1
  // ms later the next event prints its own values. The track index counts from 0, so 3 shows as
  // track 4.
  clock.t += 99ms;
  observe(progress::Encoding{2, 12, 43, 100});
  clock.t += 1ms;
  observe(progress::Encoding{3, 12, 0, 0});  // no frames: 0 %
  observe(progress::Assembling{});  // always, with no wait
  EXPECT_EQ(cap.err(), line("encoding  42% (track 3/12)") + line("encoding   0% (track 4/12)") + line("assembling"));
  EXPECT_EQ(s.last_line_time, clock.t);  // assembling leaves the time alone
}

TEST(BuildProgress, LineTexts) {
  struct Case {
    Lang lang;
    velnomar::build::BuildProgressEvent event;
    std::string text;
  };
  // Largest count, to overflow done * 100. The product stops at kMax instead of wrapping, so kMax
  // of kMax gives kMax / kMax = 1%, and kMax of 1 gives kMax itself. Elsewhere division truncates:
  // 999 of 1000 is 99%.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const Case cases[] = {
      {Lang::English, progress::Encoding{0, 1, 5, 5}, "encoding 100% (track 1/1)"},
      {Lang::English, progress::Encoding{0, 1, 7, 5}, "encoding 140% (track 1/1)"},  // not clamped
      {Lang::English, progress::Encoding{0, 1, kMax, kMax}, "encoding   1% (track 1/1)"},  // saturated product
      {Lang::English, progress::Encoding{0, 1, kMax, 1}, "encoding 18446744073709551615% (track 1/1)"},
      {Lang::Russian, progress::Encoding{11, 12, 1, 3}, "кодирование  33% (трек 12/12)"},
      {Lang::English, progress::SelfCheck{999, 1000}, "self-validating  99%"},
      {Lang::Russian, progress::SelfCheck{0, 0}, "самопроверка   0%"},
      {Lang::Russian, progress::Assembling{}, "сборка"},
      {Lang::English, progress::Preparing{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cli::progress_line_text(c.lang, c.event), c.text);
}

// Cyrillic letters take two bytes each in UTF-8, so padding by byte count would leave the line
// short and remnants of a longer one on screen.
TEST(BuildProgress, RussianLineIsPaddedByCharacters) {
  cli::testing::ConsoleCapture cap;
  ManualClock clock;
  cli::BuildProgressState s = state_on(clock, Lang::Russian);
  clock.t += 100ms;
  cli::report_build_progress(s, progress::SelfCheck{1, 2});
  // "самопроверка  50%" is 17 characters: 27 blanks make 44.
  EXPECT_EQ(cap.err(), "\rсамопроверка  50%" + std::string(27, ' '));
  // Finishing earns no exception from the wait: 100% arrives 10 ms after the last line and is
  // dropped, leaving the output unchanged.
  clock.t += 10ms;
  cli::report_build_progress(s, progress::SelfCheck{2, 2});
  EXPECT_EQ(cap.err(), "\rсамопроверка  50%" + std::string(27, ' '));
}

// Uses the real clock, so the start time can only be bracketed between two readings; the bounds
// are inclusive because neighbouring readings may be equal.
TEST(BuildProgress, StartsTheClockAtTheBuildStart) {
  const auto before = cli::ProgressClock::now();
  const cli::BuildProgressState s = cli::start_build_progress(Lang::Russian);
  EXPECT_GE(s.last_line_time, before);
  EXPECT_LE(s.last_line_time, cli::ProgressClock::now());
  EXPECT_FALSE(s.printed);
  EXPECT_EQ(s.lang, Lang::Russian);
}

}  // namespace
