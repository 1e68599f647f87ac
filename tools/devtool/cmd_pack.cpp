// pack-dst: packs the DST frames of a DSDIFF-DST file as one track (no pause)
// into audio sectors, the way an area's audio is laid out on the disc.
#include <cstdio>
#include <string>

#include "devtool.h"
#include "sacd/audio/access_list.h"
#include "sacd/audio/area_encode.h"
#include "sacd/base/posix_file.h"
#include "velnomar/testkit/dsd_files.h"

namespace velnomar::devtool {
namespace {

int pack_fail(const std::string& message) {
  std::fprintf(stderr, "velnomar-devtool pack-dst: %s\n", message.c_str());
  return 1;
}

// Every check on the input, the access step included, comes before the output path is touched, so
// a bad input leaves an existing output file as it was. After that the order is fixed: start the
// area, pack each frame in file order, finish the area, flush the sink, close the file.
int pack_dst(const Args& args) {
  if (args.size() != 2) return usage_error("pack-dst", "expected <in.dff> <out.bin>");
  testkit::Bytes file;
  if (!testkit::read_file_bytes(args[0], file)) return pack_fail("cannot read " + args[0]);
  auto dff = testkit::read_dff(file);
  if (!dff) return pack_fail(args[0] + ": " + dff.error().text());
  if (!dff->dst) return pack_fail(args[0] + ": the sound data is not DST-coded");
  if (dff->frames.empty()) return pack_fail(args[0] + ": no DST frames");
  // The count is cast to std::uint8_t for start_dst_area below, and 255 is the largest value that
  // cast keeps; 256 would become 0.
  if (dff->channels > 255) return pack_fail(args[0] + ": " + std::to_string(dff->channels) + " channels");
  const auto n_frames = static_cast<std::uint32_t>(dff->frames.size());

  auto step = sacd::audio::access_list_step(n_frames);
  if (!step) return pack_fail(step.error().text());

  (void)sacd::remove_file(args[1]);
  auto out = sacd::File::create_exclusive(args[1]);
  if (!out) return pack_fail("cannot create " + args[1] + ": " + out.error().system_text());
  sacd::audio::FileSectorSink sink(*out);
  // One track that starts at frame 0 and runs over all n_frames, so no frame of the area lies
  // outside it.
  const sacd::audio::TrackFrames track{0, n_frames};
  auto packer = sacd::audio::start_dst_area(sink, std::span(&track, 1), *step,
                                            static_cast<std::uint8_t>(dff->channels));
  if (!packer) return pack_fail(packer.error().text());
  for (const auto& frame : dff->frames) {
    if (auto r = sacd::audio::pack_dst_area(*packer, frame); !r) return pack_fail(r.error().text());
  }
  // The packer is moved from here and must not be used again.
  auto area = sacd::audio::finish_dst_area(std::move(*packer));
  if (!area) return pack_fail(area.error().text());
  // The flush has to come before the close, because the sink writes through this file. Both
  // results are checked, so the success line is printed only after both went through.
  if (auto r = sink.flush(); !r) return pack_fail("cannot write " + args[1] + ": " + r.error().system_text());
  if (auto r = out->close(); !r) return pack_fail("cannot write " + args[1] + ": " + r.error().system_text());
  std::printf("sectors %llu max_byte_rate %u access_step %u\n", static_cast<unsigned long long>(area->audio_sectors),
              area->max_byte_rate, unsigned{area->main_step_size});
  return 0;
}

}  // namespace

VELNOMAR_DEVTOOL_COMMAND("pack-dst", "<in.dff> <out.bin>", pack_dst);

}  // namespace velnomar::devtool
