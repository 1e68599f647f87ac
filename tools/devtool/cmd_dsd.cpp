// DSD test material and DST decoding from the command line:
//   dsd-gen           plain DSD64 (DSF or DSDIFF) from the test kit
//   dst-encode-fixed  DSDIFF-DST from a plain DSDIFF, frames written with fixed filters
//   dst-decode        a DSDIFF whose sound is DST to a plain DSDIFF
#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devtool.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testkit/dst_frames.h"

namespace {

using namespace velnomar::testkit;
using velnomar::devtool::Args;
using velnomar::devtool::usage_error;

// Processors this process may run on.
unsigned available_cpus() {
  // A failed call counts as one processor, so the caller still gets a usable thread count.
  // cpu_set_t has a fixed size, and the call also fails when the kernel's mask does not fit in it.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

// Prints "velnomar-devtool <name>: " and the printf-style message on standard
// error; returns 1, the exit code of a run that failed.
[[gnu::format(printf, 2, 3)]] int dsd_fail(const char* name, const char* format, ...) {
  std::fprintf(stderr, "velnomar-devtool %s: ", name);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  return 1;
}

// The DSDIFF file at `path`; none after its refusal on standard error.
std::optional<DffContents> read_dff_input(const char* name, const std::string& path) {
  Bytes file;
  // The comma operator prints the message, drops the 1 that dsd_fail returns and yields the empty
  // optional, so the caller only has to return its exit code.
  if (!read_file_bytes(path, file)) return dsd_fail(name, "cannot read %s", path.c_str()), std::nullopt;
  auto dff = read_dff(file);
  if (!dff) return dsd_fail(name, "%s", dff.error().text().c_str()), std::nullopt;
  return std::move(*dff);
}

// Succeeds only when from_chars consumes the whole string: "12x" stops at the x and is refused, as
// are an empty string, a leading space or plus sign, a minus sign for an unsigned type and a value
// out of range. `out` may already be overwritten when trailing characters cause the refusal, so
// callers must not use it after false.
template <typename T>
bool parse_number(const std::string& s, T& out) {
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, out);
  return ec == std::errc() && p == end;
}

// The numbers after a word's colon, `count` to `count + optional` of them,
// each above 0 and at most `limit`; none when anything else follows.
std::optional<std::vector<double>> parse_signal_numbers(const std::string& rest, std::size_t count, std::size_t optional,
                                                        double limit) {
  std::vector<double> out;
  for (std::size_t at = 0;;) {
    const std::size_t colon = rest.find(':', at);
    double v = 0;
    // An empty piece fails to parse, which refuses "100:" and "100::2". The test is written !(v >
    // 0) rather than v <= 0 because from_chars accepts "nan", and a NaN compares false both ways.
    if (!parse_number(rest.substr(at, colon == std::string::npos ? std::string::npos : colon - at), v) || !(v > 0) ||
        v > limit)
      return std::nullopt;
    out.push_back(v);
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  // With count 2 and optional 1, "1000:6" and "1000:6:0.1" pass, while "1000" and a fourth number
  // are refused.
  if (out.size() < count || out.size() > count + optional) return std::nullopt;
  return out;
}

// One channel's signal of --channel-signals: music, noise, silence, sine:HZ or
// sine:HZ:AMP (AMP the sine's peak, 0.5 when not given), lowpass:HZ[:RMS]
// (noise low-passed at HZ, an LFE feed), falling:CORNER:SLOPE[:RMS] (music
// whose octaves fall SLOPE dB each above CORNER Hz) or bass:TOP[:RMS] (a bass
// line whose harmonics reach TOP Hz); RMS 0.1 when not given, at most 0.12.
std::optional<SignalOptions> parse_channel_signal(const std::string& word) {
  SignalOptions o;
  // These words match only without a colon; "music:1" drops through to the sine test below and is
  // refused there.
  if (word == "music" || word == "noise" || word == "silence") {
    o.kind = *parse_signal_kind(word);
    return o;
  }
  const std::size_t head = word.find(':');
  const std::string kind = word.substr(0, head);
  // A word without a colon leaves `rest` empty, so a bare "bass" is refused by
  // parse_signal_numbers, which needs at least one number.
  const std::string rest = head == std::string::npos ? std::string() : word.substr(head + 1);
  if (kind == "lowpass" || kind == "falling" || kind == "bass") {
    const std::size_t count = kind == "falling" ? 2 : 1;
    const auto v = parse_signal_numbers(rest, count, 1, 20000);
    // The 20000 limit applies to each number, RMS included, so the tighter RMS bound needs its own
    // test. More than `count` numbers means the last one is the RMS: "lowpass:120:0.2" parses to
    // two numbers with count 1 and is refused because 0.2 is above 0.12.
    if (!v || (v->size() > count && v->back() > 0.12)) return std::nullopt;
    o.kind = *parse_signal_kind(kind);
    if (kind == "bass") {
      o.top_hz = (*v)[0];
    } else {
      o.frequency_hz = (*v)[0];
    }
    if (kind == "falling") o.slope_db_per_octave = (*v)[1];
    if (v->size() > count) o.rms = v->back();
    return o;
  }
  // A bare "sine" and any unknown word end here. "multitone" does too, although --signal accepts
  // it.
  if (!word.starts_with("sine:")) return std::nullopt;
  const std::size_t colon = rest.find(':');
  o.kind = SignalKind::Sine;
  if (!parse_number(rest.substr(0, colon), o.frequency_hz) || !(o.frequency_hz > 0) || o.frequency_hz > 100000)
    return std::nullopt;
  // Without a second colon the amplitude keeps the default from SignalOptions. Everything after
  // that colon must be one number, so "sine:1000:0.5:2" is refused when "0.5:2" fails to parse.
  if (colon != std::string::npos &&
      (!parse_number(rest.substr(colon + 1), o.amplitude) || !(o.amplitude > 0) || o.amplitude > 1))
    return std::nullopt;
  return o;
}

// The comma-separated list of --channel-signals, 1 to 6 entries.
std::optional<std::vector<SignalOptions>> parse_channel_signals(const std::string& list) {
  std::vector<SignalOptions> out;
  // Runs at least once, so an empty list is refused as an unknown word, and so is the empty entry
  // in "music,,noise" or after a trailing comma.
  for (std::size_t at = 0;;) {
    const std::size_t comma = list.find(',', at);
    auto one = parse_channel_signal(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (!one) return std::nullopt;
    out.push_back(*one);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  if (out.size() > 6) return std::nullopt;
  return out;
}

// Options are collected first and checked against each other only after the loop, so they may come
// in any order. The starting values 0 channels, -1 seconds and an empty name mean "not given"; the
// range checks keep an option from setting them.
int dsd_gen(const Args& args) {
  const char* name = "dsd-gen";
  std::uint32_t channels = 0;
  double seconds = -1;
  SignalOptions opt;
  std::optional<std::vector<SignalOptions>> per_channel;
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option that comes last without its value matches none of the branches that need one and
    // is reported as an unexpected argument.
    const bool has_value = i + 1 < args.size();
    if (a == "--channels" && has_value) {
      if (!parse_number(args[++i], channels) || channels < 1 || channels > 6) {
        return usage_error(name, "--channels takes 1..6");
      }
    } else if (a == "--seconds" && has_value) {
      if (!parse_number(args[++i], seconds) || !(seconds > 0) || seconds > 3600) {
        return usage_error(name, "--seconds takes a number above 0 (at most 3600)");
      }
    } else if (a == "--seed" && has_value) {
      if (!parse_number(args[++i], opt.seed)) return usage_error(name, "--seed takes an unsigned integer");
    } else if (a == "--signal" && has_value) {
      auto kind = parse_signal_kind(args[++i]);
      if (!kind) return usage_error(name, "--signal takes music, sine, multitone, noise or silence");
      opt.kind = *kind;
    } else if (a == "--channel-signals" && has_value) {
      per_channel = parse_channel_signals(args[++i]);
      if (!per_channel) {
        return usage_error(name, "--channel-signals takes 1 to 6 of music, noise, silence, sine:HZ, sine:HZ:AMP, "
                                 "lowpass:HZ[:RMS], falling:CORNER:SLOPE[:RMS], bass:TOP[:RMS] separated by commas");
      }
    } else if (!a.empty() && a[0] != '-' && out.empty()) {
      out = a;
    } else {
      return usage_error(name, "unexpected argument " + a);
    }
  }
  // The list decides the channel count, and --channels may only repeat it. From `opt` only the
  // seed is used in this case; a --signal kind has no effect beside --channel-signals.
  if (per_channel) {
    if (channels != 0 && channels != per_channel->size())
      return usage_error(name, "--channels and the number of --channel-signals differ");
    channels = static_cast<std::uint32_t>(per_channel->size());
    // Each channel its own seed (8K + c for --seed K), so that two music
    // channels are not one signal twice; the default K = 1 gives seeds whose
    // music-like mix carries clearly more than low frequencies.
    for (std::size_t c = 0; c < per_channel->size(); ++c) (*per_channel)[c].seed = opt.seed * 8 + c;
  }
  if (channels == 0 || seconds < 0 || out.empty()) return usage_error(name, "--channels (or --channel-signals), --seconds and an output file are required");
  const bool dsf = out.ends_with(".dsf");
  if (!dsf && !out.ends_with(".dff")) return usage_error(name, "the output file must end in .dff or .dsf");
  // The per-channel generator takes a length in bytes, eight one-bit samples each, rounded to the
  // nearest: at 2822400 samples a second, 0.5 s gives 176400 bytes per channel.
  const DsdAudio audio =
      per_channel ? generate_dsd_per_channel(*per_channel, static_cast<std::uint64_t>(std::llround(seconds * kDsd64Rate / 8.0)))
                  : generate_dsd_seconds(channels, seconds, opt);
  if (!write_file_bytes(out, dsf ? dsf_bytes(audio) : dff_bytes(audio)))
    return dsd_fail(name, "cannot write %s", out.c_str());
  return 0;
}

int dst_encode_fixed(const Args& args) {
  const char* name = "dst-encode-fixed";
  std::int32_t order = 128;
  std::uint32_t map = 1;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--order" && i + 1 < args.size()) {
      if (!parse_number(args[++i], order) || order < 1 || order > 128) return usage_error(name, "--order takes 1..128");
    } else if (a == "--map" && i + 1 < args.size()) {
      // `map` is unsigned, so a negative number already fails to parse and only the upper bound
      // needs a test.
      if (!parse_number(args[++i], map) || map > 2) return usage_error(name, "--map takes 0, 1 or 2");
    } else if (!a.empty() && a[0] != '-') {
      files.push_back(a);
    } else {
      return usage_error(name, "unexpected argument " + a);
    }
  }
  if (files.size() != 2) return usage_error(name, "needs an input and an output file");
  const auto dff = read_dff_input(name, files[0]);
  if (!dff) return 1;
  if (dff->dst) return dsd_fail(name, "input is already DST-coded");
  if (dff->channels != 2 && dff->channels != 5 && dff->channels != 6)
    return dsd_fail(name, "DST coding takes 2, 5 or 6 channels");
  const DsdAudio audio = deinterleave(dff->channels, dff->dsd);
  // Must come before the filter design, which works from the audio's frames.
  if (audio.frames() == 0) return dsd_fail(name, "input holds no whole frame");
  const FixedFilters filters = design_fixed_filters(audio, static_cast<std::uint8_t>(map), order);
  std::vector<CodedFrame> coded;
  // Only a negative status is a failure. The message uses the number of frames already in `coded`
  // as the index of the frame that failed.
  if (const std::int32_t s = encode_frames_with_filters(audio, filters, coded); s < 0)
    return dsd_fail(name, "frame %zu: writer status %d", coded.size(), s);
  std::vector<Bytes> frames;
  frames.reserve(coded.size());
  for (auto& c : coded) frames.push_back(std::move(c.bytes));
  if (!write_file_bytes(files[1], dff_dst_bytes(audio.channels, frames)))
    return dsd_fail(name, "cannot write %s", files[1].c_str());
  return 0;
}

int dst_decode(const Args& all_args) {
  const char* name = "dst-decode";
  // The default is capped at 4 threads even on larger machines; --threads may go beyond both the
  // cap and the processor count.
  unsigned threads = std::min(available_cpus(), 4u);
  Args args;
  for (std::size_t i = 0; i < all_args.size(); ++i) {
    if (all_args[i] == "--threads" && i + 1 < all_args.size()) {
      if (!parse_number(all_args[++i], threads) || threads < 1 || threads > 64) {
        return usage_error(name, "--threads takes 1..64");
      }
    } else {
      args.push_back(all_args[i]);
    }
  }
  if (args.size() != 2) return usage_error(name, "needs an input and an output file");
  const auto dff = read_dff_input(name, args[0]);
  if (!dff) return 1;
  if (!dff->dst) return dsd_fail(name, "the sound data is not DST-coded");
  const std::uint32_t channels = dff->channels;
  if (channels < 1 || channels > 6) return dsd_fail(name, "%u channels (DST takes 1..6)", channels);
  const std::size_t count = dff->frames.size();
  DsdAudio audio;
  audio.channels = channels;
  // All planes get their full size before the threads start, so none is reallocated while workers
  // write. Frame i owns bytes i * kFrameBytes up to (i + 1) * kFrameBytes of each plane.
  audio.planes.assign(channels, std::vector<std::uint8_t>(count * kFrameBytes));
  std::vector<std::int32_t> status(count, 0);
  // Frames are independent: decode them on a few threads, each with its own
  // decoder working state.
  {
    // The jthreads join when this block closes. The status scan and the file write below depend on
    // that, so they must stay outside it.
    std::vector<std::jthread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      // `t` is captured by value because the loop changes it while earlier workers run; the
      // objects captured by reference all outlive the block.
      workers.emplace_back([&, t] {
        std::vector<std::vector<std::uint8_t>> planes;
        // Worker t takes every threads-th frame: with 4 threads, worker 1 decodes frames 1, 5, 9
        // and so on. No two workers share a status entry or a plane range, so no lock is needed. A
        // worker whose t is not below `count` does nothing.
        for (std::size_t i = t; i < count; i += threads) {
          status[i] = decode_any_frame(dff->frames[i], channels, planes);
          // A failed frame does not stop the others; its status is kept for the scan after the
          // join.
          if (status[i] != 0) continue;
          for (std::uint32_t c = 0; c < channels; ++c) {
            // A decoded plane must not be longer than kFrameBytes, or the copy would run into the
            // next frame's range, which another worker may be writing.
            std::copy(planes[c].begin(), planes[c].end(), audio.planes[c].begin() + static_cast<std::ptrdiff_t>(i * kFrameBytes));
          }
        }
      });
    }
  }
  // Scanning in frame order reports the lowest failing frame whatever the thread timing, and it
  // returns before the output file is written.
  for (std::size_t i = 0; i < count; ++i) {
    if (status[i] == kPlainFrameRefused)
      return dsd_fail(name, "frame %zu: plain-form frame with reserved bits set or of the wrong length", i);
    if (status[i] != 0) return dsd_fail(name, "frame %zu: decoder status %d", i, status[i]);
  }
  if (!write_file_bytes(args[1], dff_bytes(audio))) return dsd_fail(name, "cannot write %s", args[1].c_str());
  return 0;
}

}  // namespace

// The command name is repeated as `name` inside the function, where it heads the error messages;
// change both together.
VELNOMAR_DEVTOOL_COMMAND("dsd-gen",
                         "--channels N --seconds S [--seed K] [--signal music|sine|multitone|noise|silence] "
                         "[--channel-signals music|noise|silence|sine:HZ[:AMP],...] <out.dff|out.dsf>",
                         dsd_gen);
VELNOMAR_DEVTOOL_COMMAND("dst-encode-fixed", "[--order N] [--map 0|1|2] <in.dff> <out.dff>", dst_encode_fixed);
VELNOMAR_DEVTOOL_COMMAND("dst-decode", "[--threads N] <in.dff> <out.dff>", dst_decode);
