// Test support: the test disc, a conformant disc image built by the image
// builder from the structure writers, with text channels "en" (ISO 646) and
// "ja" (RIS-506) in every text structure, LSN 0..509 zero, and per area either
// DST frames laid out by the area packer (its track placements, Access_List and
// Max_Byte_Rate), plain stereo DSD (Frame_Format 2 from the plain-DSD packer, or
// Frame_Format 3 assembled here sector by sector), or unwritten audio sectors
// (a sparse image).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sacd/audio/area_encode.h"
#include "velnomar/testkit/image_builder.h"

namespace velnomar::testkit {

struct TestDiscArea {
  std::vector<sacd::Bytes> dst_frames;  // packed when not empty
  std::uint32_t channels = 2;           // of the DST frames: 2, 5 or 6
  std::uint64_t hole_sectors = 0;       // without frames: audio sectors left unwritten
  // Plain stereo DSD, each frame 9408 bytes interleaved (byte j of channel c at
  // 2j + c), in the stereo area only: in 14-sector groups of three frames, or
  // with `sixteen_sector` in 16-sector groups.
  std::vector<sacd::Bytes> plain_frames;
  bool sixteen_sector = false;
};

struct TestDiscSpec {
  std::uint8_t spec_major = 1;
  std::uint8_t spec_minor = 30;
  std::optional<TestDiscArea> stereo;
  std::optional<TestDiscArea> mch;
  std::uint8_t tracks = 3;  // DST and plain: each of at least 75 frames
  // An Index_List in every area (two indexes on track 1) and, on 1.30 discs and
  // later, a Track_WebLink_List (a link for track 1).
  bool lists = false;
};

// The sectors of plain stereo frames laid out by hand: groups of three frames
// in 14 sectors (Frame_Format 2, 2016 audio bytes a sector) or 16 sectors
// (Frame_Format 3, 1764 bytes); a short last group ends in a padding packet, an
// area of whole groups in a filler sector.
std::expected<sacd::Bytes, std::string> assemble_plain_sectors(const std::vector<sacd::Bytes>& frames,
                                                               std::uint8_t frame_format);

// A planned test disc: the image spec and what its areas point at.
class TestDisc {
 public:
  // Packs the DST areas; the error names what was refused.
  static std::expected<TestDisc, std::string> plan(const TestDiscSpec& spec);
  const sacd::testimage::ImageSpec& image_spec() const { return image_; }
  sacd::testimage::ImagePlan image_plan() const { return sacd::testimage::plan_image(image_); }
  // A new file at `path` (never replacing one).
  std::expected<sacd::testimage::ImagePlan, std::string> write(const std::string& path) const;
  sacd::Bytes bytes() const { return sacd::testimage::build_image_bytes(image_); }

 private:
  struct Packed {
    sacd::audio::PackedArea area;
    sacd::Bytes sectors;
  };
  sacd::testimage::ImageSpec image_;
  std::vector<std::unique_ptr<Packed>> packed_;  // stable addresses for the image spec
};

}  // namespace velnomar::testkit
