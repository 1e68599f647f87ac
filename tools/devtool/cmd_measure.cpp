// velnomar-devtool measure <file> [--frames START COUNT]
//   The channel level measurement of a DSF or DSDIFF file: a line
//   "windows W dsf <0|1> type T" (T the DSF channel type, 0 for DSDIFF), then per
//   channel, from 0, "channel <k> rms <r> share <s> above_lfe <a> evidence
//   <full|low|silent>" (s the share above 1 kHz, a above 500 Hz) with the
//   numbers as %.12g. --frames measures a DSDIFF file over that frame
//   window. A refusal prints the error's debug form on standard error, exit 1;
//   a wrong command line exits 2.
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>

#include "devtool.h"
#include "velnomar/audio_source/meter.h"

namespace velnomar::devtool {
namespace {

namespace as = velnomar::audio_source;

std::optional<std::uint64_t> parse_u64(const std::string& s) {
  std::uint64_t v = 0;
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, v);
  if (ec != std::errc() || p != end || s.empty()) return std::nullopt;
  return v;
}

const char* evidence_name(as::ChannelEvidence e) {
  switch (e) {
    case as::ChannelEvidence::Full: return "full";
    case as::ChannelEvidence::Low: return "low";
    case as::ChannelEvidence::Silent: return "silent";
  }
  return "full";
}

int measure(const Args& args) {
  const char* name = "measure";
  std::string path;
  std::optional<as::FrameWindow> frames;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--frames") {
      if (frames || i + 2 >= args.size()) return usage_error(name, "--frames takes START and COUNT");
      const auto start = parse_u64(args[i + 1]);
      const auto count = parse_u64(args[i + 2]);
      if (!start || !count) return usage_error(name, "--frames takes two unsigned integers");
      frames = as::FrameWindow{*start, *count};
      i += 2;
    } else if (!a.empty() && a[0] != '-' && path.empty()) {
      path = a;
    } else {
      return usage_error(name, "unexpected argument " + a);
    }
  }
  if (path.empty()) return usage_error(name, "a DSF or DSDIFF file is required");

  const auto result = frames ? as::measure_channels_dff(path, frames) : as::measure_channels_file(path);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().debug().c_str());
    return 1;
  }
  const as::ChannelMeasurement& m = *result;
  std::printf("windows %llu dsf %d type %u\n", static_cast<unsigned long long>(m.windows), m.is_dsf ? 1 : 0,
              static_cast<unsigned>(m.is_dsf ? m.dsf_channel_type : 0));
  const auto evidence = as::classify_channel_evidence(m.levels);
  for (std::size_t k = 0; k < m.levels.size(); ++k) {
    std::printf("channel %zu rms %.12g share %.12g above_lfe %.12g evidence %s\n", k, m.levels[k].rms,
                m.levels[k].band_share, m.levels[k].above_lfe_share, evidence_name(evidence[k]));
  }
  return 0;
}

VELNOMAR_DEVTOOL_COMMAND("measure", "<file> [--frames START COUNT]", measure);

}  // namespace
}  // namespace velnomar::devtool
