// The SACD describers of disc-doc on any bytes: each gives a block or a
// refusal, never a crash or a read outside the block; the rows of a block that
// are not aliases follow one another from its first byte to its last without
// gap or overlap, its counts fit the block, and it prints as valid UTF-8.
//
// An input is a head of 16 bytes, then the block:
//   0      which describer (modulo 14); bit 7 writes the structure's signature
//          over the block's first bytes
//   1      N_Tracks
//   2      the number of text channels
//   3..10  the Character_Set_Code of each of the eight channels
//   11     the Frame_Format of an audio sector (0..15)
//   12     the sector count of a block whose length varies (Track_Text 1..32,
//          Index_List 1..10, Track_WebLink_List 1..4, Set_Of_PlayLists 1..5)
//   13     the Master_Text channel index (0..7)
//   14, 15 unused
// The block is the rest, cut or zero-filled to its size. When the corpus folder
// given on the command line is empty, the blocks of a small test disc are
// written into it as seeds.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "sacd/audio/access_list.h"
#include "sacd/audio/sector.h"
#include "sacd/base/utf8.h"
#include "sacd/disc_doc/report_sink.h"
#include "sacd/disc_doc/report_texts.h"
#include "sacd/disc_doc/sacd_structures.h"
#include "support.h"
#include "velnomar/testkit/image_builder.h"

namespace {

using namespace sacd::disc_doc;
using fuzz_support::check;

constexpr std::size_t kSector = 2048;
constexpr std::size_t kHead = 16;

enum Describer : std::uint8_t {
  MasterTocD, ManufInfoD, MasterTextD, AreaTocD, TrackList1D, TrackList2D, IsrcGenreD, IndexListD, WebLinkD,
  TrackList3D, PlayListsD, TrackTextD, AccessListD, AudioSectorD, kDescribers
};

struct Kind {
  const char* signature;  // nullptr for an audio sector
  std::size_t min_sectors, max_sectors;
};
constexpr Kind kKinds[kDescribers] = {
    {"SACDMTOC", 1, 1}, {"SACD_Man", 1, 1},  {"SACDText", 1, 1}, {"TWOCHTOC", 1, 1}, {"SACDTRL1", 1, 1},
    {"SACDTRL2", 1, 1}, {"SACD_IGL", 2, 2},  {"SACD_Ind", 1, 10}, {"SACD_WLL", 1, 4}, {"SACDTRL3", 8, 8},
    {"SACDPLAY", 1, 5}, {"SACDTTxt", 1, 32}, {"SACD_ACC", 32, 32}, {nullptr, 1, 1},
};

// Takes the report line by line, each of which must be valid UTF-8.
class Utf8CheckingSink final : public ReportSink {
 public:
  std::optional<sacd::IoError> write(std::string_view text) override {
    check(sacd::is_valid_utf8(text));
    bytes_ += text.size();
    return std::nullopt;
  }
  std::optional<sacd::IoError> flush() override { return std::nullopt; }
  std::size_t bytes() const { return bytes_; }

 private:
  std::size_t bytes_ = 0;
};

void check_block(FieldBlock block, std::size_t len) {
  std::uint64_t end = 0;
  std::uint64_t unclaimed = 0;
  for (const FieldRow& row : block.rows) {
    if (row.alias) continue;
    check(row.offset == end);
    end += row.length;
    if (row.name == kUnclaimed) unclaimed += row.length;
  }
  check(end == len);
  check(block.not_parsed == unclaimed);
  check(std::uint64_t(block.not_parsed) + block.reserved <= len);

  Utf8CheckingSink sink;
  DescribedBlock described{std::move(block), "fuzz", len / kSector};
  check(!print_block(described, 544, "  ", report_texts(ReportLanguage::English), sink));
  check(sink.bytes() > 0);
}

// The blocks of a small test disc, each with the head that picks its describer.
void write_seeds(const std::string& dir) {
  using sacd::testimage::AreaSpec;
  using sacd::testimage::ImageSpec;
  const ImageSpec spec{.areas = {AreaSpec{.tracks = 2, .audio_sectors = 3, .index_list = true, .weblink_list = true},
                                 AreaSpec{.multichannel = true, .tracks = 1, .audio_sectors = 2, .access_list = false}},
                       .japanese = true};
  const sacd::Bytes image = sacd::testimage::build_image_bytes(spec);
  const sacd::testimage::ImagePlan plan = sacd::testimage::plan_image(spec);
  int n = 0;
  const auto seed_bytes = [&](sacd::ByteView block, Describer d, std::size_t sectors, std::uint8_t tracks,
                              std::uint8_t frame_format, std::uint8_t mt_index) {
    std::string bytes(kHead, '\0');
    bytes[0] = char(d), bytes[1] = char(tracks), bytes[2] = 2;
    bytes[3] = 1, bytes[4] = 3;  // ISO 646, RIS-506
    bytes[11] = char(frame_format), bytes[12] = char(sectors - kKinds[d].min_sectors), bytes[13] = char(mt_index);
    bytes.append(reinterpret_cast<const char*>(block.data()), block.size());
    const std::string path = dir + "/seed-" + std::to_string(n++);
    if (std::FILE* f = std::fopen(path.c_str(), "wbx")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  };
  const auto seed = [&](std::uint64_t lsn, Describer d, std::size_t sectors, std::uint8_t tracks,
                        std::uint8_t frame_format, std::uint8_t mt_index) {
    const std::size_t from = std::min<std::size_t>(lsn * kSector, image.size());
    const std::size_t len = std::min(sectors * kSector, image.size() - from);
    seed_bytes(sacd::ByteView(image).subspan(from, len), d, sectors, tracks, frame_format, mt_index);
  };
  // A real Access_List with a Detailed entry, and a plain-DSD audio sector.
  sacd::audio::AccessEntry detailed{.detailed = 1, .detail_sectors = {1, 1, 2, 2, 3, 3, 4, 4, 5}, .entry_sector = 0};
  sacd::audio::AccessEntry plain{.access_margin = 3, .entry_sector = 6};
  const std::vector<sacd::audio::AccessEntry> entries = {detailed, plain};
  if (auto list = sacd::audio::emit_access_list(entries, 10, 1000)) seed_bytes(*list, AccessListD, 32, 0, 0, 0);
  const sacd::audio::PacketInfo packet{.packet_length = 2000, .data_type = sacd::audio::DataType::Audio, .frame_start = true};
  const sacd::audio::FrameInfo frame{.time_code = {0, 1, 2}, .dst = std::nullopt};
  const sacd::Bytes payload(2000, 0x69);
  const sacd::ByteView payloads[] = {payload};
  std::array<std::uint8_t, kSector> sector{};
  if (sacd::audio::write_audio_sector_into(std::span(&packet, 1), std::span(&frame, 1), false, payloads, 2, sector))
    seed_bytes(sector, AudioSectorD, 1, 0, 2, 0);
  seed(510, MasterTocD, 1, 0, 0, 0);
  seed(511, MasterTextD, 1, 0, 0, 0);
  seed(512, MasterTextD, 1, 0, 0, 1);
  seed(519, ManufInfoD, 1, 0, 0, 0);
  for (std::size_t a = 0; a < plan.areas.size(); ++a) {
    const std::uint64_t toc = plan.areas[a].toc_1;
    const std::uint8_t tracks = std::uint8_t(spec.areas[a].tracks);
    const std::uint8_t frame_format = spec.areas[a].access_list ? 0 : 2;
    seed(toc, AreaTocD, 1, 0, 0, 0);
    seed(toc + 1, TrackList1D, 1, tracks, 0, 0);
    seed(toc + 2, TrackList2D, 1, tracks, 0, 0);
    seed(toc + 3, IsrcGenreD, 2, tracks, 0, 0);
    std::uint64_t next = toc + 5;
    if (spec.areas[a].access_list) seed(next, AccessListD, 32, 0, 0, 0), next += 32;
    seed(next, TrackTextD, spec.areas[a].track_text_sectors, tracks, 0, 0);
    next += spec.areas[a].track_text_sectors;
    if (spec.areas[a].index_list) seed(next++, IndexListD, 1, tracks, 0, 0);
    if (spec.areas[a].weblink_list) seed(next++, WebLinkD, 1, tracks, 0, 0);
    seed(plan.areas[a].start, AudioSectorD, 1, 0, frame_format, 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    const char* arg = (*argv)[i];
    if (arg[0] != '-' && fuzz_support::directory_is_empty(arg)) write_seeds(arg);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHead) return 0;
  const auto which = Describer((data[0] & 0x7F) % kDescribers);
  const Kind& kind = kKinds[which];
  const std::uint8_t tracks = data[1];
  const std::uint8_t channels = data[2];
  std::vector<sacd::CharacterSet> charsets;
  for (std::size_t c = 0; c < std::min<std::size_t>(channels, 8); ++c)
    charsets.push_back(sacd::CharacterSet::from_code(data[3 + c]));
  const std::uint8_t frame_format = data[11] & 0x0F;
  const std::size_t sectors = kind.min_sectors + data[12] % (kind.max_sectors - kind.min_sectors + 1);
  const std::uint8_t mt_index = data[13] & 0x07;

  // The block exactly as the report would read it: whole sectors, zero-filled.
  sacd::Bytes block(sectors * kSector, 0);
  std::memcpy(block.data(), data + kHead, std::min(block.size(), size - kHead));
  if ((data[0] & 0x80) && kind.signature) std::memcpy(block.data(), kind.signature, 8);
  const std::size_t len = block.size();

  DescribeResult result = std::unexpected(sacd::ImageReadError::malformed("not described"));
  switch (which) {
    case MasterTocD: result = describe_master_toc(block); break;
    case ManufInfoD: result = describe_manuf_info(block); break;
    case MasterTextD: {
      std::optional<sacd::CharacterSet> set;
      if (data[3 + mt_index] >= 1 && data[3 + mt_index] <= 7) set = sacd::CharacterSet::from_code(data[3 + mt_index]);
      result = describe_master_text(block, channels, mt_index, set);
      break;
    }
    case AreaTocD: result = describe_area_toc(block); break;
    case TrackList1D: result = describe_track_list_1(block, tracks); break;
    case TrackList2D: result = describe_track_list_2(block, tracks); break;
    case IsrcGenreD: result = describe_isrc_genre_list(block, tracks); break;
    case IndexListD: result = describe_index_list(block, tracks); break;
    case WebLinkD: result = describe_track_weblink_list(block, tracks); break;
    case TrackList3D: result = describe_track_list_3(block, tracks, channels); break;
    case PlayListsD: result = describe_set_of_playlists(block, channels); break;
    case TrackTextD: {
      // The report hands over one character set per declared channel, ISO 8859-1
      // for those the Text_Channels field has no entry for.
      std::vector<sacd::CharacterSet> all = charsets;
      all.resize(channels, sacd::CharacterSet::named(sacd::CharsetKind::Iso8859_1));
      result = describe_track_text(block, channels, tracks, all);
      break;
    }
    case AccessListD: result = describe_access_list(block); break;
    case AudioSectorD: result = describe_audio_sector(block, frame_format); break;
    case kDescribers: break;
  }
  if (result) {
    check_block(std::move(*result), len);
  } else {
    const std::string* text = result.error().malformed_text();
    check(text != nullptr && !text->empty());
  }
  return 0;
}
