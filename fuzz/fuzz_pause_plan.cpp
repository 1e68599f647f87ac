// The build's pause plan and index-mark placement on values from fuzz bytes.
// Byte 0 picks the counts; then markers (type, position), Edited Master
// windows, track pauses, a track's start and length Time_Codes, its skip and
// its marks. Every plan entry must add up (silence + file pause = the whole
// pause, file pause + skip = the lead-in, windows saturating); every accepted
// mark list must be ascending and inside the Time_Code range, and every
// refusal must be one of the Index_List texts.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "support.h"
#include "velnomar/audio_source/pause_plan.h"
#include "velnomar/build/area_audio.h"

namespace {

using fuzz_support::check;

struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t u8() { return at < size ? data[at++] : 0; }
  std::uint32_t u32() {
    // Mostly small values, now and then any 32-bit value.
    const std::uint8_t kind = u8();
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | u8();
    if (kind & 0x80) return v;
    if (kind & 0x40) return std::numeric_limits<std::uint32_t>::max() - (v & 0xFF);
    return v & 0xFFF;
  }
};

constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

std::uint32_t sat_add(std::uint32_t a, std::uint32_t b) {
  std::uint32_t r;
  return __builtin_add_overflow(a, b, &r) ? kMax : r;
}

void plan_invariants(Bytes& in) {
  using namespace velnomar;
  const std::uint8_t counts = in.u8();
  std::vector<sacd::audio::DiinMarker> markers(counts & 3);
  for (auto& m : markers) {
    m.markType = static_cast<std::uint16_t>(in.u8() % 6);
    m.position = in.u32();
  }
  std::vector<project::EmTrackWindow> windows((counts >> 2) & 7);
  for (auto& w : windows) w = {in.u32(), in.u32()};
  std::vector<project::Track> tracks((counts >> 5) & 7);
  for (auto& t : tracks) {
    t.pause_before = in.u32();
    t.pause_in_file = in.u32();
  }
  const auto plan = audio_source::em_pause_plan(markers, windows, tracks);
  check(plan.tracks.size() == windows.size() && plan.windows.size() == windows.size());
  std::uint32_t prev_end = audio_source::em_program_start(markers);
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const auto& p = plan.tracks[i];
    const std::uint32_t gap = windows[i].start_frame > prev_end ? windows[i].start_frame - prev_end : 0;
    check(p.capacity == gap);
    check(std::uint64_t{p.silence} + p.lead == p.whole);
    check(std::uint64_t{p.lead} + p.skip == gap);
    check(p.lead == std::min(gap, p.whole));
    check(i < tracks.size() || p.whole == 0);
    check(plan.windows[i].start == windows[i].start_frame - gap);
    check(plan.windows[i].frames == sat_add(gap, windows[i].frame_count));
    prev_end = sat_add(windows[i].start_frame, windows[i].frame_count);
  }
  const std::uint32_t before = in.u32(), in_file = in.u32(), lead_in = in.u32();
  const auto t = audio_source::track_pause_plan(before, in_file, lead_in);
  check(t.whole == sat_add(before, in_file));
  check(std::uint64_t{t.silence} + t.lead == t.whole);
  check(std::uint64_t{t.lead} + t.skip == t.capacity);
  check(t.capacity == std::max(in_file, lead_in));
}

void marks_invariants(Bytes& in) {
  using namespace velnomar;
  auto time_code = [&] { return sacd::audio::TimeCode{in.u8(), in.u8(), in.u8()}; };
  const std::uint64_t track = in.u8() + 1u;
  const auto start = time_code();
  const auto length = time_code();
  const std::uint32_t skip = in.u32();
  std::vector<project::TrackPoint> marks(in.u8() % 12);
  for (auto& m : marks) m = {in.u8(), static_cast<std::uint8_t>(in.u8() % 64), static_cast<std::uint8_t>(in.u8() % 80)};
  const auto got = build::index_mark_time_codes(track, start, length, skip, marks);
  if (!got) {
    static const std::regex texts(
        "track [0-9]+ (has no valid (start|length) Time_Code|music start lands past the Time_Code range|"
        "mark [0-9]+ (is not a valid Time_Code|is at frame [0-9]+ of a [0-9]+-frame track|"
        "is at frame [0-9]+, not after [0-9]+|lands past the Time_Code range))");
    const auto* block = got.error().get_if<build::build_error::BlockBuild>();
    check(block != nullptr && std::string_view(block->what) == "Index_List");
    check(std::regex_match(block->detail, texts));
    check(block->detail.starts_with("track " + std::to_string(track) + " "));
    return;
  }
  check(got->size() == marks.size());
  std::uint64_t previous = 0;
  for (const auto& t : *got) {
    check(t.seconds < 60 && t.frames < 75);
    const std::uint64_t n = std::uint64_t{t.minutes} * 4500 + t.seconds * 75u + t.frames;
    check(n > previous && n <= 1'151'999);
    previous = n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in{data, size};
  plan_invariants(in);
  marks_invariants(in);
  return 0;
}
