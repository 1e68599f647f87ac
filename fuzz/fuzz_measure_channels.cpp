// The channel measurement on damaged files: small kit DSF, DSDIFF and
// DSDIFF-DST files whose bytes the input flips (header fields, frame sizes, DST
// frames) and cuts short, and raw inputs as files of either extension; with and
// without a frame window, several windows at once against each alone, and the
// whole-track walk over the same file. Nothing
// may crash, a measurement that succeeds must be sane, progress never passes
// its total, and memory must stay bounded by the file whatever its header claims.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit_templates.h"
#include "support.h"
#include "velnomar/audio_source/meter.h"
#include "velnomar/audio_source/whole_track.h"

namespace {

namespace as = velnomar::audio_source;
namespace kit = velnomar::testkit;

struct Templates {
  kit::Bytes dsf, dff, dst;
};

const Templates& templates() {
  static const Templates t = [] {
    const kit::SignalOptions o = fuzz_support::template_sine();
    Templates out;
    // A low rate keeps windows small: 352 800 Hz is R = 8 and two-group windows.
    kit::DsfFields fields;
    fields.sampling_frequency = 352800;
    out.dsf = kit::dsf_bytes(kit::generate_dsd(2, 4096 * 4, o), fields);
    out.dff = kit::dff_bytes(kit::generate_dsd_frames(1, 21, o));
    out.dst = fuzz_support::dst_template(21);
    return out;
  }();
  return t;
}

void check_measurement(const as::MeasureResult<as::ChannelMeasurement>& r) {
  if (!r) {
    fuzz_support::check(!r.error().debug().empty());
    return;
  }
  fuzz_support::check(r->windows >= 1 && r->windows <= as::kMaxWindows);
  fuzz_support::check(r->analysis_rate == as::kAnalysisRate);
  for (const as::ChannelLevel& l : r->levels) {
    fuzz_support::check(!(l.rms < 0) && l.band_share >= 0 && l.band_share <= 1 && l.above_lfe_share >= 0 &&
                        l.above_lfe_share <= 1);
  }
  fuzz_support::check(as::classify_channel_evidence(r->levels).size() == r->levels.size());
}

void check_whole(const as::MeasureResult<std::optional<as::WholeTrackCheck>>& r) {
  if (!r) {
    fuzz_support::check(!r.error().debug().empty());
    return;
  }
  fuzz_support::check(r->has_value());  // no cancel flag: a walk that succeeds has a result
  const as::WholeTrackCheck& w = **r;
  fuzz_support::check(w.frames >= 1);
  fuzz_support::check(w.evidence.size() == w.levels.size() && w.silence_pattern.size() == w.levels.size());
  for (const as::ChannelLevel& l : w.levels) {
    fuzz_support::check(!(l.rms < 0) && l.band_share >= 0 && l.band_share <= 1 && l.above_lfe_share >= 0 &&
                        l.above_lfe_share <= 1);
  }
}

// Several windows of one file measured together give each what measuring it
// alone gives: the same measurement, or a failure of the same cause (the walk
// that serves them all may meet a fault reading a frame that one window wants
// and another passes over, so the field named may differ).
void check_windows_as_alone(const std::string& path, const std::vector<as::FrameWindow>& windows) {
  const auto all = as::measure_channels_dff_windows(path, windows);
  fuzz_support::check(all.size() == windows.size());
  for (std::size_t k = 0; k < windows.size(); ++k) {
    check_measurement(all[k]);
    const auto alone = as::measure_channels_dff(path, windows[k]);
    fuzz_support::check(all[k].has_value() == alone.has_value());
    if (alone) {
      fuzz_support::check(*all[k] == *alone);
    } else {
      fuzz_support::check(as::measure_error_reason(all[k].error()) == as::measure_error_reason(alone.error()));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::decode_on_one_processor();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dsf_path = fuzz_support::scratch_file(".dsf");
  static const std::string dff_path = fuzz_support::scratch_file(".dff");
  if (size < 4) return 0;
  const std::uint8_t mode = data[0] % 5;
  const std::uint32_t cut = std::uint32_t{data[1]} << 8 | data[2];
  const std::uint8_t window = data[3];
  const std::uint8_t* patch = data + 4;
  const std::size_t patch_size = size - 4;

  kit::Bytes file;
  if (mode < 3) {
    const Templates& t = templates();
    file = fuzz_support::flipped_template(mode == 0 ? t.dsf : mode == 1 ? t.dff : t.dst, patch, patch_size, cut);
  } else {
    file.assign(patch, patch + patch_size);
  }
  const bool as_dsf = mode == 0 || mode == 3;
  const std::string& path = as_dsf ? dsf_path : dff_path;
  if (!fuzz_support::write_scratch(path, file.data(), file.size())) return 0;

  check_measurement(as::measure_channels_file(path));
  as::WholeTrackControl control;
  control.progress = [](std::uint64_t done, std::uint64_t total) { fuzz_support::check(done <= total); };
  check_whole(as::full_track_check(path, control));
  if (!as_dsf && window != 0) {
    const as::FrameWindow asked{std::uint64_t{window} >> 6, std::uint64_t{window} & 63u};
    check_measurement(as::measure_channels_dff(path, asked));
    check_windows_as_alone(path, {asked, {0, 21}, {window % 7u, 19}, {2, 1}, asked});
  }
  return 0;
}
