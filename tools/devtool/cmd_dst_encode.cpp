// dst-encode: codes every frame of a plain DSD64 file (DSDIFF or DSF) with the
// parallel frame coder at a compression level and writes a DSDIFF whose sound
// is DST (FRTE, one DSTF per frame). Prints one line:
//   frames F plain B coded C ratio R
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devtool.h"
#include "dst/compression_level.h"
#include "dst/frame_coding.h"
#include "dst/parallel.h"
#include "sacd/audio/container/file_tags.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"

namespace {

using velnomar::devtool::Args;
using velnomar::devtool::usage_error;
namespace kit = velnomar::testkit;

constexpr const char* kDstEncodeName = "dst-encode";
constexpr std::uint32_t kDsd64 = 2822400;
constexpr std::size_t kBatchFrames = 512;  // frames coded per batch, bounding memory
constexpr std::uint32_t kMaxThreads = 1024;
constexpr const char* kDffSuffix = ".dff";

// The level names joined with `separator`, the last pair with `last` (when given).
std::string level_list(const char* separator, const char* last) {
  std::string out;
  const std::size_t n = dst::kCompressionLevelNames.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += (i + 1 == n && last != nullptr) ? last : separator;
    out += dst::kCompressionLevelNames[i];
  }
  return out;
}

const std::string kUsage =
    "[--level " + level_list("|", nullptr) + "] [--threads N] <in.dff|in.dsf> <out" + kDffSuffix + ">";

struct Options {
  dst::CompressionLevel level = dst::CompressionLevel::Max;
  std::uint32_t threads = 0;
  std::string input;
  std::string output;
};

// Reads the command line into `o`; returns 0, or the exit code of a usage error.
int parse_options(const Args& args, Options& o) {
  o.threads = dst::available_processors();
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--level" && has_value) {
      const auto level = dst::parse_compression_level(args[++i]);
      if (!level) return usage_error(kDstEncodeName, "--level takes " + level_list(", ", " or "));
      o.level = *level;
    } else if (a == "--threads" && has_value) {
      const std::string& v = args[++i];
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), o.threads);
      if (ec != std::errc() || p != v.data() + v.size() || o.threads < 1 || o.threads > kMaxThreads) {
        return usage_error(kDstEncodeName, "--threads takes 1.." + std::to_string(kMaxThreads));
      }
    } else if (!a.empty() && a[0] != '-') {
      files.push_back(a);
    } else {
      return usage_error(kDstEncodeName, "unexpected argument " + a);
    }
  }
  if (files.size() != 2) return usage_error(kDstEncodeName, "needs an input and an output file");
  if (!files[1].ends_with(kDffSuffix)) {
    return usage_error(kDstEncodeName, std::string("the output file must end in ") + kDffSuffix);
  }
  o.input = files[0];
  o.output = files[1];
  return 0;
}

bool encode_fail(const std::string& message) {
  std::fprintf(stderr, "velnomar-devtool %s: %s\n", kDstEncodeName, message.c_str());
  return false;
}

// Reads the plain DSD64 audio of a DSF or DSDIFF file, of 2, 5 or 6 channels.
bool read_plain_audio(const std::string& path, kit::DsdAudio& audio) {
  kit::Bytes file;
  if (!kit::read_file_bytes(path, file)) return encode_fail("cannot read " + path);
  std::uint32_t rate = 0;
  if (sacd::audio::is_dsf_path(path)) {
    auto dsf = kit::read_dsf(file);
    if (!dsf) return encode_fail(dsf.error().text());
    rate = dsf->sample_rate;
    audio = std::move(dsf->audio);
  } else {
    auto dff = kit::read_dff(file);
    if (!dff) return encode_fail(dff.error().text());
    if (dff->dst) return encode_fail("input is already DST-coded");
    rate = dff->sample_rate;
    audio = kit::deinterleave(dff->channels, dff->dsd);
  }
  if (rate != kDsd64) return encode_fail("sample rate " + std::to_string(rate) + " is not DSD64");
  if (audio.channels != 2 && audio.channels != 5 && audio.channels != 6) {
    return encode_fail("DST coding takes 2, 5 or 6 channels");
  }
  return true;
}

// Completes a trailing part frame with DSD silence (DST frames are whole) and
// returns the number of frames.
std::uint64_t pad_to_whole_frames(kit::DsdAudio& audio) {
  const std::uint64_t frame_count = (audio.bytes_per_channel() + kit::kFrameBytes - 1) / kit::kFrameBytes;
  for (auto& plane : audio.planes) plane.resize(frame_count * kit::kFrameBytes, kit::kSilenceByte);
  return frame_count;
}

// Codes frames [first, end) with the parallel coder and appends them to `coded`.
bool encode_batch(const kit::DsdAudio& audio, std::uint64_t first, std::uint64_t end, const Options& o,
                  std::vector<kit::Bytes>& coded) {
  std::vector<dst::ChannelPlanes> batch;
  batch.reserve(end - first);
  for (std::uint64_t i = first; i < end; ++i) {
    dst::ChannelPlanes p;
    p.channels = static_cast<std::uint8_t>(audio.channels);
    p.planes = audio.frame_planes(static_cast<std::uint32_t>(i));
    batch.push_back(std::move(p));
  }
  auto results = dst::encode_frames_parallel(batch, o.threads, nullptr, o.level, nullptr);
  if (!results) return encode_fail("coding was cancelled");
  for (std::size_t i = 0; i < results->size(); ++i) {
    auto& r = (*results)[i];
    if (!r) return encode_fail("frame " + std::to_string(first + i) + ": " + r.error().text());
    coded.push_back(std::move(*r));
  }
  return true;
}

// Codes every frame, batch after batch, so that only one batch of planes is
// held at a time beside the audio.
bool encode_all(const kit::DsdAudio& audio, std::uint64_t frame_count, const Options& o,
                std::vector<kit::Bytes>& coded) {
  coded.reserve(frame_count);
  for (std::uint64_t first = 0; first < frame_count; first += kBatchFrames) {
    const std::uint64_t end = first + kBatchFrames < frame_count ? first + kBatchFrames : frame_count;
    if (!encode_batch(audio, first, end, o, coded)) return false;
  }
  return true;
}

void print_summary(std::uint64_t frame_count, std::uint32_t channels, const std::vector<kit::Bytes>& coded) {
  std::uint64_t coded_bytes = 0;
  for (const auto& frame : coded) coded_bytes += frame.size();
  const std::uint64_t plain_bytes = frame_count * channels * kit::kFrameBytes;
  const double ratio = coded_bytes == 0 ? 0.0 : static_cast<double>(plain_bytes) / static_cast<double>(coded_bytes);
  std::printf("frames %llu plain %llu coded %llu ratio %.2f\n", static_cast<unsigned long long>(frame_count),
              static_cast<unsigned long long>(plain_bytes), static_cast<unsigned long long>(coded_bytes), ratio);
}

int dst_encode(const Args& args) {
  Options o;
  if (const int rc = parse_options(args, o); rc != 0) return rc;
  kit::DsdAudio audio;
  if (!read_plain_audio(o.input, audio)) return 1;
  const std::uint64_t frame_count = pad_to_whole_frames(audio);
  std::vector<kit::Bytes> coded;
  if (!encode_all(audio, frame_count, o, coded)) return 1;
  if (!kit::write_file_bytes(o.output, kit::dff_dst_bytes(audio.channels, coded))) {
    encode_fail("cannot write " + o.output);
    return 1;
  }
  print_summary(frame_count, audio.channels, coded);
  return 0;
}

}  // namespace

VELNOMAR_DEVTOOL_COMMAND("dst-encode", kUsage.c_str(), dst_encode);
