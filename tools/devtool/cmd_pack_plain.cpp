// pack-plain: packs DSF or DSDIFF files as the tracks of a plain-DSD stereo
// area (one track per file, N pause frames before each, mono when the file has
// one channel), every group read back before it is written. Prints
// "sectors S frames F tracks T". On failure the error's debug form goes to
// standard error and no output file is left.
#include <atomic>
#include <cstdio>
#include <string>

#include "devtool.h"
#include "velnomar/audio_source/track_frames.h"
#include "velnomar/audio_source/plain_area.h"
#include "sacd/base/posix_file.h"

namespace velnomar::devtool {
namespace {

namespace as = velnomar::audio_source;
using velnomar::build::BuildError;

int plain_fail(const BuildError& e) {
  std::fprintf(stderr, "%s\n", e.debug().c_str());
  return 1;
}
int fail_text(const std::string& message) {
  std::fprintf(stderr, "velnomar-devtool pack-plain: %s\n", message.c_str());
  return 1;
}

int pack_plain(const Args& args) {
  std::uint32_t pause = 0;
  std::size_t at = 0;
  if (!args.empty() && args[0] == "--pause") {
    if (args.size() < 2) return usage_error("pack-plain", "--pause needs a frame count");
    char* end = nullptr;
    const unsigned long v = std::strtoul(args[1].c_str(), &end, 10);
    if (args[1].empty() || *end != '\0' || args[1][0] == '-' || v > 0xFFFFFFFFul)
      return usage_error("pack-plain", "--pause takes a frame count");
    pause = static_cast<std::uint32_t>(v);
    at = 2;
  }
  if (args.size() < at + 2) return usage_error("pack-plain", "expected <in.dsf|in.dff>... <out.bin>");
  const std::string& out_path = args.back();

  // The frame count of each track comes from its header; the packing reads it again.
  std::vector<as::TrackInput> tracks;
  std::vector<std::uint64_t> ends;
  std::uint64_t total = 0;
  for (std::size_t i = at; i + 1 < args.size(); ++i) {
    const std::uint64_t track = i - at;
    auto cursor = as::open_track_cursor(args[i], track);
    if (!cursor) return plain_fail(cursor.error());
    const std::uint8_t channels = (*cursor)->channels();
    tracks.push_back({args[i], pause, channels == 1, std::nullopt});
    total += std::uint64_t{pause} + (*cursor)->frame_count();
    ends.push_back(total);
  }
  if (total > 0xFFFFFFFFull) return plain_fail(BuildError(as::area_encode::Overflow{"area frame sum overflow"}));

  auto file = sacd::File::create_exclusive(out_path);
  if (!file) return fail_text("cannot create " + out_path + ": " + file.error().system_text());
  auto discard = [&] {
    (void)file->close();
    (void)sacd::remove_file(out_path);
  };
  as::TrackFrameSource source(tracks);
  std::atomic<bool> cancel{false};
  as::ProgressFrameSource progress{source, cancel, ends, {}, total, nullptr};
  as::FileSectorSink sink(*file, 0, as::kSinkBufferBytes);
  auto sectors = as::pack_plain_area(progress, static_cast<std::uint32_t>(total), sink);
  if (!sectors) {
    discard();
    return plain_fail(sectors.error());
  }
  if (auto r = sink.flush(); !r) {
    discard();
    return plain_fail(BuildError(as::area_encode::Io{sacd::io_error_class(r.error())}));
  }
  if (auto r = file->close(); !r) {
    (void)sacd::remove_file(out_path);
    return plain_fail(BuildError(as::area_encode::Io{sacd::io_error_class(r.error())}));
  }
  std::printf("sectors %u frames %llu tracks %zu\n", *sectors, static_cast<unsigned long long>(total), tracks.size());
  return 0;
}

}  // namespace

VELNOMAR_DEVTOOL_COMMAND("pack-plain", "[--pause N] <in.dsf|in.dff>... <out.bin>", pack_plain);

}  // namespace velnomar::devtool
