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
#include "dst/frame_coding.h"
#include "dst/parallel.h"
#include "sacd/audio/container/file_tags.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"

namespace {

using velnomar::devtool::Args;
using velnomar::devtool::usage_error;
namespace kit = velnomar::testkit;

constexpr const char* kName = "dst-encode";
constexpr std::uint32_t kDsd64 = 2822400;
constexpr std::size_t kBatchFrames = 512;  // frames coded per batch, bounding memory

bool ends_with(const std::string& s, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

int dst_encode(const Args& args) {
  std::uint8_t level = 0;
  std::uint32_t threads = dst::available_processors();
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--level" && has_value) {
      const std::string& v = args[++i];
      if (v == "max") level = 0;
      else if (v == "high") level = 1;
      else if (v == "fast") level = 2;
      else if (v == "turbo") level = 3;
      else return usage_error(kName, "--level takes max, high, fast or turbo");
    } else if (a == "--threads" && has_value) {
      const std::string& v = args[++i];
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), threads);
      if (ec != std::errc() || p != v.data() + v.size() || threads < 1 || threads > 1024) {
        return usage_error(kName, "--threads takes 1..1024");
      }
    } else if (!a.empty() && a[0] != '-') {
      files.push_back(a);
    } else {
      return usage_error(kName, "unexpected argument " + a);
    }
  }
  if (files.size() != 2) return usage_error(kName, "needs an input and an output file");
  if (!ends_with(files[1], ".dff")) return usage_error(kName, "the output file must end in .dff");

  kit::Bytes file;
  if (!kit::read_file_bytes(files[0], file)) {
    std::fprintf(stderr, "velnomar-devtool %s: cannot read %s\n", kName, files[0].c_str());
    return 1;
  }
  kit::DsdAudio audio;
  std::uint32_t rate = 0;
  if (sacd::audio::is_dsf_path(files[0])) {
    auto dsf = kit::read_dsf(file);
    if (!dsf) {
      std::fprintf(stderr, "velnomar-devtool %s: %s\n", kName, dsf.error().c_str());
      return 1;
    }
    rate = dsf->sample_rate;
    audio = std::move(dsf->audio);
  } else {
    auto dff = kit::read_dff(file);
    if (!dff || dff->dst) {
      std::fprintf(stderr, "velnomar-devtool %s: %s\n", kName, dff ? "input is already DST-coded" : dff.error().c_str());
      return 1;
    }
    rate = dff->sample_rate;
    audio = kit::deinterleave(dff->channels, dff->dsd);
  }
  file.clear();
  file.shrink_to_fit();
  if (rate != kDsd64) {
    std::fprintf(stderr, "velnomar-devtool %s: sample rate %u is not DSD64\n", kName, rate);
    return 1;
  }
  const std::uint32_t channels = audio.channels;
  if (channels != 2 && channels != 5 && channels != 6) {
    std::fprintf(stderr, "velnomar-devtool %s: DST coding takes 2, 5 or 6 channels\n", kName);
    return 1;
  }
  // A trailing part frame is completed with DSD silence: DST frames are whole.
  const std::uint64_t bytes = audio.bytes_per_channel();
  const std::uint64_t frame_count = (bytes + kit::kFrameBytes - 1) / kit::kFrameBytes;
  for (auto& plane : audio.planes) plane.resize(frame_count * kit::kFrameBytes, kit::kSilenceByte);

  std::vector<kit::Bytes> coded;
  coded.reserve(frame_count);
  std::uint64_t coded_bytes = 0;
  for (std::uint64_t first = 0; first < frame_count; first += kBatchFrames) {
    const std::uint64_t end = first + kBatchFrames < frame_count ? first + kBatchFrames : frame_count;
    std::vector<dst::ChannelPlanes> batch;
    batch.reserve(end - first);
    for (std::uint64_t i = first; i < end; ++i) {
      dst::ChannelPlanes p;
      p.channels = static_cast<std::uint8_t>(channels);
      p.planes = audio.frame_planes(static_cast<std::uint32_t>(i));
      batch.push_back(std::move(p));
    }
    auto results = dst::encode_frames_parallel(batch, threads, nullptr, level, nullptr);
    if (!results) {
      std::fprintf(stderr, "velnomar-devtool %s: coding was cancelled\n", kName);
      return 1;
    }
    for (std::size_t i = 0; i < results->size(); ++i) {
      auto& r = (*results)[i];
      if (!r) {
        std::fprintf(stderr, "velnomar-devtool %s: frame %llu: %s\n", kName,
                     static_cast<unsigned long long>(first + i), r.error().text().c_str());
        return 1;
      }
      coded_bytes += r->size();
      coded.push_back(std::move(*r));
    }
  }
  if (!kit::write_file_bytes(files[1], kit::dff_dst_bytes(channels, coded))) {
    std::fprintf(stderr, "velnomar-devtool %s: cannot write %s\n", kName, files[1].c_str());
    return 1;
  }
  const std::uint64_t plain_bytes = frame_count * channels * kit::kFrameBytes;
  const double ratio = coded_bytes == 0 ? 0.0 : static_cast<double>(plain_bytes) / static_cast<double>(coded_bytes);
  std::printf("frames %llu plain %llu coded %llu ratio %.2f\n", static_cast<unsigned long long>(frame_count),
              static_cast<unsigned long long>(plain_bytes), static_cast<unsigned long long>(coded_bytes), ratio);
  return 0;
}

}  // namespace

VELNOMAR_DEVTOOL_COMMAND("dst-encode", "[--level max|high|fast|turbo] [--threads N] <in.dff|in.dsf> <out.dff>",
                         dst_encode);
