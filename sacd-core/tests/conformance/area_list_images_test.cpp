// Rules 112-188 on images from the test-disc builder: DST areas coded by our
// encoder from the kit's music-like signal, plain-DSD areas from the plain
// packer and the hand-assembled 16-sector format, with and without the Index
// and Track_WebLink lists; one mutation table of image bytes; and an outside
// demultiplexer reading the first sectors of every area as the rules did.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "conformance_test_util.h"
#include "dst/parallel.h"
#include "sacd/audio/sector.h"
#include "sacd/conformance/image_access.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testsupport/skip.h"

namespace sacd::conformance {
namespace {

namespace kit = velnomar::testkit;
namespace ts = velnomar::testsupport;
using testing::subject_of;

// Writes disc images into a temporary directory, runs rules 112 to 188 on them through their file
// paths, and judges the outcomes in three ways. A ListImageCase goes through spec_of to the disc
// builder, and run_conformance_rules gives back a vector whose first element is rule 112, so
// lookups subtract kFirstListRule. The parameterised test derives the expected outcomes from the
// case's layout and version. The Mutations fixture overwrites bytes in copies of one base image
// and compares them with that base. The last test holds four sector rules against a Python
// script's reading of the same files. The DST-coded signal is cached in a static map that all of
// them draw on.
constexpr std::size_t kFirstListRule = 112, kLastListRule = 188;
// Turns an LSN into a byte offset in the image: LSN 510 begins at byte 510 * 2048 = 1044480.
constexpr std::uint64_t kListImageSector = 2048;

// Frames of the music-like signal coded by the DST encoder (turbo), made once
// per channel count.
const std::vector<Bytes>& music_dst_frames(std::uint32_t channels) {
  // The function returns references into this map. A std::map never moves its elements, so the
  // reference handed out for 2 channels stays valid when 6 channels are added later.
  static std::map<std::uint32_t, std::vector<Bytes>> cache;
  // try_emplace puts an empty vector in place before anything is encoded, and the code below fills
  // it through the iterator. A later call with the same channel count finds the entry and returns
  // at once.
  auto [it, fresh] = cache.try_emplace(channels);
  if (!fresh) return it->second;
  kit::SignalOptions o;
  // The seed depends on the channel count, so stereo uses 28 and six channels use 32.
  o.seed = 26 + channels;
  // The n_entries mutation spells out "160 frames" in its expected text, so a change of the frame
  // count here must be made there too.
  const kit::DsdAudio audio = kit::generate_dsd_frames(channels, 160, o);
  std::vector<dst::ChannelPlanes> planes;
  for (std::uint32_t f = 0; f < audio.frames(); ++f)
    planes.push_back({audio.frame_planes(f), kit::kFrameBytes, std::uint8_t(channels)});
  auto coded = dst::encode_frames_parallel(planes, 3, nullptr, dst::CompressionLevel::Turbo, nullptr);
  EXPECT_TRUE(coded.has_value());
  for (auto& r : *coded) {
    EXPECT_TRUE(r.has_value());
    // A frame that failed to encode leaves an empty element, so the later frames keep their
    // positions in the list.
    it->second.push_back(r ? std::move(*r) : Bytes{});
  }
  return it->second;
}

// Cuts the interleaved stereo signal into frames of 9408 bytes. One channel at 2822400 bits per
// second gives 2822400 / 75 / 8 = 4704 bytes per frame, and two channels double that.
std::vector<Bytes> music_plain_frames(std::uint32_t frames) {
  kit::SignalOptions o;
  o.seed = 77;
  const std::vector<std::uint8_t> all = kit::generate_dsd_frames(2, frames, o).interleaved();
  std::vector<Bytes> out;
  // The bound accepts whole frames only, so a shorter remainder at the end would be dropped.
  for (std::size_t at = 0; at + 9408 <= all.size(); at += 9408)
    out.emplace_back(all.begin() + std::ptrdiff_t(at), all.begin() + std::ptrdiff_t(at + 9408));
  return out;
}

// Picks the coding of the stereo area. The multichannel area has no such choice, because spec_of
// gives it DST frames whenever it exists.
enum class Stereo { None, Dst, Plain14, Plain16 };

struct ListImageCase {
  const char* name;
  std::uint8_t major, minor;
  Stereo stereo;
  // Read only for Plain14 and Plain16. A DST area takes the 160 cached frames whatever stands
  // here, which is why those cases pass 0.
  std::uint32_t plain_frames;
  std::uint32_t mch_channels;  // 0: no multichannel area
  std::uint8_t tracks;
  // Asks for both lists, yet the test expects the WebLink rules to apply only from version 1.30
  // on.
  bool lists;
};

// Turns a case into the builder's input. An area that the case leaves out is never assigned, so
// Stereo::None gives a disc with the multichannel area alone.
kit::TestDiscSpec spec_of(const ListImageCase& c) {
  kit::TestDiscSpec spec;
  spec.spec_major = c.major, spec.spec_minor = c.minor;
  spec.tracks = c.tracks;
  spec.lists = c.lists;
  if (c.stereo == Stereo::Dst) {
    kit::TestDiscArea a;
    a.dst_frames = music_dst_frames(2);
    spec.stereo = a;
  } else if (c.stereo != Stereo::None) {
    kit::TestDiscArea a;
    a.plain_frames = music_plain_frames(c.plain_frames);
    a.sixteen_sector = c.stereo == Stereo::Plain16;
    spec.stereo = a;
  }
  if (c.mch_channels) {
    kit::TestDiscArea a;
    a.channels = c.mch_channels;
    a.dst_frames = music_dst_frames(c.mch_channels);
    spec.mch = a;
  }
  return spec;
}

// Formats one outcome as "entry outcome text", without a trailing space when the text is empty.
// The vector must start at rule 112: entry 133 is read from index 21. The mutation table compares
// these strings literally, so their layout is part of its expected values.
std::string line(const std::vector<RuleVerdict>& v, std::size_t entry) {
  const RuleOutcome& o = v[entry - kFirstListRule].outcome;
  return std::to_string(entry) + " " + std::string(outcome_kind_name(o.kind)) + (o.text.empty() ? "" : " " + o.text);
}

class AreaListBuilderDiscs : public ::testing::TestWithParam<ListImageCase> {};

// Checks in two passes. The loop accepts Pass or NotApplicable for every rule, which alone would
// let a rule go quiet where it ought to judge; the lists after it therefore pin selected rules to
// one of the two.
TEST_P(AreaListBuilderDiscs, PassTheirRules) {
  const ListImageCase& c = GetParam();
  ts::TempDir dir;
  testing::write_test_disc(spec_of(c), dir.file("disc.img"));
  const std::vector<RuleVerdict> v = run_conformance_rules(subject_of(dir.file("disc.img")), kFirstListRule, kLastListRule);
  for (std::size_t e = kFirstListRule; e <= kLastListRule; ++e) {
    const OutcomeKind k = v[e - kFirstListRule].outcome.kind;
    EXPECT_TRUE(k == OutcomeKind::Pass || k == OutcomeKind::NotApplicable) << line(v, e);
  }
  auto expect = [&](std::initializer_list<std::size_t> entries, OutcomeKind kind) {
    for (std::size_t e : entries) EXPECT_EQ(v[e - kFirstListRule].outcome.kind, kind) << line(v, e);
  };
  // Both flags can hold at once, as in plain77_dst6_lists, where a plain stereo area sits beside a
  // DST one. The multichannel area counts towards DST only.
  const bool dst = c.stereo == Stereo::Dst || c.mch_channels != 0;
  const bool plain = c.stereo == Stereo::Plain14 || c.stereo == Stereo::Plain16;
  expect({112, 113, 114, 117, 118, 119, 125, 126, 127, 128, 129, 140, 141, 163, 164, 165}, OutcomeKind::Pass);
  if (dst) expect({130, 131, 133, 166, 167, 168, 169, 170, 171}, OutcomeKind::Pass);
  else expect({130, 131, 167, 168, 171}, OutcomeKind::NotApplicable);
  // Rules 166, 169 and 170 judge plain areas as well, so they are missing from the NotApplicable
  // list for discs without DST.
  if (plain) expect({166, 169, 170}, OutcomeKind::Pass);
  expect({172}, c.stereo == Stereo::Plain14 ? OutcomeKind::Pass : OutcomeKind::NotApplicable);
  expect({173, 177}, c.stereo == Stereo::Plain16 ? OutcomeKind::Pass : OutcomeKind::NotApplicable);
  expect({147, 148, 149, 150, 151, 152, 153, 154, 155, 156}, c.lists ? OutcomeKind::Pass : OutcomeKind::NotApplicable);
  // A 2.00 disc has minor 0 and qualifies through its major version. A 1.20 disc with lists passes
  // the Index_List rules 147 to 156 but has 157 to 162 not applicable.
  const bool weblinks = c.lists && (c.major > 1 || c.minor >= 30);
  expect({157, 158, 159, 160, 161, 162}, weblinks ? OutcomeKind::Pass : OutcomeKind::NotApplicable);

  // Without the image path nothing fails and nothing is a read error.
  const std::vector<RuleVerdict> no_path = run_conformance_rules(subject_of(dir.file("disc.img"), false), kFirstListRule, kLastListRule);
  for (std::size_t e = kFirstListRule; e <= kLastListRule; ++e) {
    const OutcomeKind k = no_path[e - kFirstListRule].outcome.kind;
    EXPECT_TRUE(k != OutcomeKind::Fail && k != OutcomeKind::ReadError) << line(no_path, e);
  }
}

// The name field becomes the test name suffix, so it must be unique and hold only letters, digits
// and underscores. In groups of three frames, 75, 76 and 77 frames leave 0, 1 and 2 over.
INSTANTIATE_TEST_SUITE_P(
    Discs, AreaListBuilderDiscs,
    ::testing::Values(ListImageCase{"dst2_dst6_2_00", 2, 0, Stereo::Dst, 0, 6, 2, false},
                      ListImageCase{"dst2_dst6_lists_2_00", 2, 0, Stereo::Dst, 0, 6, 2, true},
                      ListImageCase{"dst5_lists_1_20", 1, 20, Stereo::None, 0, 5, 2, true},
                      ListImageCase{"plain75", 1, 30, Stereo::Plain14, 75, 0, 1, false},
                      ListImageCase{"plain76_lists", 1, 30, Stereo::Plain14, 76, 0, 1, true},
                      ListImageCase{"plain77_lists_1_20", 1, 20, Stereo::Plain14, 77, 0, 1, true},
                      ListImageCase{"plain77_dst6_lists", 2, 0, Stereo::Plain14, 77, 6, 1, true},
                      ListImageCase{"plain231_three_tracks", 1, 30, Stereo::Plain14, 231, 0, 3, true},
                      ListImageCase{"sixteen75_lists", 1, 30, Stereo::Plain16, 75, 0, 1, true},
                      ListImageCase{"sixteen152_two_tracks", 1, 30, Stereo::Plain16, 152, 0, 2, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- the mutation table ------------------------------------------------------

struct ListPoke {
  // A poke replaces bytes from lsn * 2048 + offset on; it never inserts, so everything behind it
  // stays where it was.
  std::uint64_t lsn;
  std::size_t offset;
  Bytes bytes;
};

// A failed open or a short read is recorded as a test failure, and the buffer is returned all the
// same, so the caller goes on with len bytes.
Bytes read_at(const std::string& path, std::uint64_t offset, std::size_t len) {
  auto f = File::open_read(path);
  Bytes out(len);
  EXPECT_TRUE(f && f->pread_exact(out, offset));
  return out;
}

// A 1.30 disc: a plain stereo area of 76 frames and a 6-channel DST area, each
// one track with both lists.
class Mutations : public ::testing::Test {
 protected:
  // The fatal assertions end the set-up at the first failure, and the test body is then not run,
  // so it can rely on plan_ and the base file. plan_ supplies the sector positions that the
  // mutation table pokes.
  void SetUp() override {
    const ListImageCase c{"base", 1, 30, Stereo::Plain14, 76, 6, 1, true};
    auto disc = kit::TestDisc::plan(spec_of(c));
    ASSERT_TRUE(disc.has_value()) << disc.error();
    plan_ = disc->image_plan();
    ASSERT_TRUE(disc->write(base_).has_value());
  }

  std::string mutate(const std::string& name, const std::vector<ListPoke>& pokes) {
    const std::string path = dir_.file(name);
    // The copy starts from the untouched base each time, so mutations do not add up. Within one
    // call the pokes are written in order, and a later one wins where two overlap.
    const Bytes image = read_at(base_, 0, plan_.total_sectors * kListImageSector);
    auto f = File::create_exclusive(path);
    EXPECT_TRUE(f && f->pwrite_all(image, 0));
    for (const ListPoke& p : pokes) EXPECT_TRUE(f->pwrite_all(p.bytes, p.lsn * kListImageSector + p.offset));
    EXPECT_TRUE(f->close());
    return path;
  }

  // "<entry> <outcome> <text>" of every entry of 112-188 whose outcome differs
  // from the untouched image's.
  std::vector<std::string> changes(const std::string& path) {
    const auto before = run_conformance_rules(subject_of(base_), kFirstListRule, kLastListRule);
    const auto after = run_conformance_rules(subject_of(path), kFirstListRule, kLastListRule);
    std::vector<std::string> out;
    for (std::size_t e = kFirstListRule; e <= kLastListRule; ++e) {
      // A rule that already failed on the base could hide the effect of a mutation, so the base
      // must be free of Fail outcomes.
      EXPECT_NE(before[e - kFirstListRule].outcome.kind, OutcomeKind::Fail) << line(before, e);
      // The comparison takes the outcome as a whole, and lines are collected in ascending rule
      // order. The expected lists in the table must follow that order.
      if (!(before[e - kFirstListRule].outcome == after[e - kFirstListRule].outcome)) out.push_back(line(after, e));
    }
    return out;
  }

  // Must stay declared before base_, whose initializer calls dir_.file; members are initialized in
  // declaration order.
  ts::TempDir dir_;
  std::string base_ = dir_.file("base.img");
  sacd::testimage::ImagePlan plan_;
};

TEST_F(Mutations, EachChangesExactlyItsRules) {
  const auto& stereo = plan_.areas[0];
  const auto& mch = plan_.areas[1];
  // The Access_List starts five sectors after the start of the area's TOC. Its head gives the
  // entry count, high byte first, in bytes 8 and 9 and the step in byte 10. The values are read
  // from the image so that the expected texts follow whatever the builder wrote.
  const Bytes head = read_at(base_, (mch.toc_1 + 5) * kListImageSector, 16);
  const unsigned n = unsigned(head[8] << 8 | head[9]), step = head[10];
  // Some pokes break two rules at once. Loudspeaker value 7 is both undefined and wrong for two
  // channels. Raising the entry count by one fails the count formula and also makes rule 139 read
  // the entry after the last real one, which yields LSN 0.
  struct Mutation {
    const char* name;
    std::vector<ListPoke> pokes;
    std::vector<std::string> changes;
  } table[] = {
      {"amf", {{stereo.toc_1, 35, {0x04}}},
       {"182 Fail Area_Mute_Flags Reserved bits (b7 + b2..b0, mask 0x87) are non-zero (byte 0x04)"}},
      {"loudspeaker", {{stereo.toc_1, 33, {0x07}}},
       {"180 Fail Loudspeaker_Config = 7 is Reserved (only 0/3/4 are defined)",
        "181 Fail Loudspeaker_Config Reserved(7) does not match N_Channels = 2 (allowed: N2<->LC0, N5<->LC3, "
        "N6<->LC4)"}},
      {"isrc", {{stereo.toc_1 + 3, 8, Bytes{'U', 'S', '-', 'S', '1', 'Z', '-', '9', '9', '-', '0', '0'}}},
       {"144 Fail ISRC[1] is \"US-S1Z-99-00\", which is not an ISO 3901 code (2 letters, then 3 letters or digits, "
        "then 7 digits)"}},
      {"n_entries", {{mch.toc_1 + 5, 8, {std::uint8_t((n + 1) >> 8), std::uint8_t(n + 1)}}},
       {fmt::format("133 Fail N_Entries = {} != 1 + (Total_Area_Play_Time 160 frames - 1) / Main_Step_Size {} = {}",
                    n + 1, step, n),
        fmt::format("139 Fail Entry[{}] LSN 0 is outside the Track Area [{}..={}]", n, mch.start, mch.end)}},
      {"time_code", {{stereo.start + 4, 7, {0, 0, 5}}},
       {fmt::format("169 Fail in the area starting at LSN {}, one Multiplexed Frame's Time Code is 0:00:00 and the "
                    "next is 0:00:05 (LSN {}); the SACD standard requires the Time Code to increase contiguously - by "
                    "exactly one frame - throughout the Track Area",
                    stereo.start, stereo.start + 4)}},
      {"supplementary", {{stereo.start, 10, {0x01}}},
       {fmt::format("172 Fail in the area starting at LSN {0}, Sector n+0 of the first group (LSN {0}) is the first "
                    "Sector of the Track Area, and its Supplementary Data Packet - the last of a group that does not "
                    "exist - is not all zero",
                    stereo.start)}},
      {"ilp", {{stereo.toc_1 + 2, 1031, {0x00}}},
       {"163 Fail Track 1 has Index_List_Present = false but Index_Ptr is non-zero - the ILP bit must be set exactly "
        "when the track has a stored Index"}},
  };
  // Whole lists are compared, so a mutation that disturbs one more rule than expected fails just
  // like one that goes unnoticed.
  for (const Mutation& m : table) EXPECT_EQ(changes(mutate(m.name, m.pokes)), m.changes) << m.name;
}

// ---- the outside demultiplexer --------------------------------------------------

struct OracleInfo {
  std::uint64_t lsn;
  // The time code as one running number, (m * 60 + s) * 75 + f, so that consecutive frames differ
  // by exactly 1.
  std::uint32_t frame;
  // Kept beside the running number because that hides bad fields: 12:60:00 and 13:00:00 both give
  // 58500.
  unsigned seconds, frames;
  bool placeholder;
  bool audio;
  std::optional<std::array<unsigned, 4>> dst;  // Ch_Bit_1, Ch_Bit_2, Ch_Bit_3, N_Sectors
};

struct OracleArea {
  std::vector<OracleInfo> infos;
  // Set when the script reports a stop; stop_n_sectors is filled only when the reason it gives is
  // "n_sectors".
  std::optional<std::uint64_t> stop_lsn;
  std::optional<unsigned> stop_n_sectors;
};

// Runs the script on count sectors from LSN first and parses its output word by word. A record is
// a tag, the LSN, three time code numbers and a type, followed by four more numbers for frame
// format 0.
OracleArea run_oracle(const std::string& image, std::uint64_t first, std::uint64_t count, unsigned frame_format) {
  const std::string oracle = std::string(VELNOMAR_SOURCE_DIR) + "/sacd-core/tests/audio/demux_oracle.py";
  const ts::RunResult r = ts::run({"python3", oracle, "--frame-infos", image, std::to_string(first),
                                   std::to_string(count), std::to_string(frame_format)});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  OracleArea out;
  std::istringstream lines(r.out);
  std::string word;
  while (lines >> word) {
    if (word == "stop") {
      std::string reason;
      std::uint64_t lsn = 0;
      lines >> lsn >> reason;
      out.stop_lsn = lsn;
      if (reason == "n_sectors") {
        unsigned v = 0;
        lines >> v;
        out.stop_n_sectors = v;
      }
      // Discards the rest of the stop line, so that free text there is not taken for the next
      // record.
      std::getline(lines, reason);
      continue;
    }
    OracleInfo i{};
    unsigned m = 0, s = 0, f = 0;
    std::string type;
    lines >> i.lsn >> m >> s >> f >> type;
    i.placeholder = m == 255 && s == 255 && f == 255;
    i.frame = (m * 60 + s) * 75 + f;
    i.seconds = s, i.frames = f;
    i.audio = type == "2";
    // The four DST numbers are read only for frame format 0. Reading them for another format would
    // swallow the start of the next record.
    if (frame_format == 0) {
      std::array<unsigned, 4> d{};
      lines >> d[0] >> d[1] >> d[2] >> d[3];
      i.dst = d;
    }
    out.infos.push_back(i);
  }
  return out;
}

// What rules 167, 169, 170 and 171 must answer by the demultiplexer's reading:
// Fail or not, per rule, over the disc's areas.
std::map<std::size_t, bool> oracle_fails(const std::string& image, const TypedDisc& disc) {
  std::map<std::size_t, bool> fails{{167, false}, {169, false}, {170, false}, {171, false}};
  for (const DiscArea& area : disc.areas) {
    const AreaToc* toc = area_toc_of(area);
    const unsigned ff = toc->area_flags & 0x0F, n = toc->n_channels;
    // Looks at no more than the first 48 sectors, or fewer when the area is shorter.
    const OracleArea o = run_oracle(image, area.audio.offset / kListImageSector, std::min<std::uint64_t>(48, area.audio.len / kListImageSector), ff);
    if (ff == 0 && !o.infos.empty() && o.infos.front().lsn == area.audio.offset / kListImageSector) {
      const auto& d = *o.infos.front().dst;
      // Decodes the three channel bits: 000 is 2 channels, 001 is 5 and 010 is 6. Other
      // combinations give 0, which matches no area and so counts as a failure of rule 167.
      const unsigned ch = d[0] ? 0 : !d[1] && !d[2] ? 2 : !d[1] && d[2] ? 5 : d[1] && !d[2] ? 6 : 0;
      fails[167] = fails[167] || ch != n;
    }
    std::optional<std::uint32_t> prev;
    for (const OracleInfo& i : o.infos) {
      if (!i.audio) continue;
      // A placeholder ends the contiguity walk here, while the field checks further down merely
      // skip it.
      if (i.placeholder) break;
      if (prev && i.frame != *prev + 1) fails[169] = true;
      prev = i.frame;
    }
    const unsigned limit = n == 2 ? 7 : n == 5 ? 14 : 16;
    for (const OracleInfo& i : o.infos) {
      if (i.placeholder) continue;
      if (i.seconds > 59 || i.frames > 74) fails[170] = true;
      if (i.dst && ((*i.dst)[3] < 1 || (*i.dst)[3] > limit)) fails[171] = true;
    }
    // A stop caused by N_Sectors counts against rule 171 in its own right, whether or not the
    // frame appears among the records.
    if (ff == 0 && o.stop_n_sectors) fails[171] = true;
  }
  return fails;
}

TEST(AreaSectorsOutside, DemultiplexerAgreesWithTheFrameRules) {
  if (!ts::have_program("python3")) VN_SKIP_MISSING("python3 is not on PATH; the demultiplexer oracle cannot run");
  ts::TempDir dir;
  const std::string base = dir.file("base.img");
  testing::write_test_disc(spec_of({"x", 2, 0, Stereo::Plain14, 77, 6, 1, true}), base);
  // Read once from the unpoked base and reused for all images. That holds because the pokes touch
  // audio sectors only, so the area positions stay the same.
  const TypedDisc disc = *read_image(base);
  const std::uint64_t plain = disc.areas[0].audio.offset / kListImageSector, dst = disc.areas[1].audio.offset / kListImageSector;
  const Bytes dst_head = read_at(base, dst * kListImageSector, 8);
  // The top three bits of the first byte count the packets, which take two bytes each; three time
  // code bytes precede the flags. One packet puts the flags at byte 6, two at byte 8.
  const std::size_t flags_at = 1 + 2 * std::size_t(dst_head[0] >> 5) + 3;  // the first Frame_Info's last byte
  // Mask 0x7C clears the three channel bits and keeps N_Sectors, so the 6-channel area claims 2
  // channels. Mask 0x83 does the reverse and leaves N_Sectors at 0.
  struct Image {
    const char* name;
    std::vector<ListPoke> pokes;
  } images[] = {
      {"clean", {}},
      {"plain_time_code", {{plain + 4, 7, {0, 0, 5}}}},
      {"dst_channel_bits", {{dst, flags_at, {std::uint8_t(dst_head[flags_at] & 0x7C)}}}},
      {"dst_n_sectors_0", {{dst, flags_at, {std::uint8_t(dst_head[flags_at] & 0x83)}}}},
  };
  for (const Image& img : images) {
    const std::string path = dir.file(std::string(img.name) + ".img");
    Bytes bytes = read_at(base, 0, std::size_t(*File::open_read(base)->size()));
    for (const ListPoke& p : img.pokes) std::copy(p.bytes.begin(), p.bytes.end(), bytes.begin() + std::ptrdiff_t(p.lsn * kListImageSector + p.offset));
    {
      auto f = File::create_exclusive(path);
      ASSERT_TRUE(f && f->pwrite_all(bytes, 0) && f->close());
    }
    const auto fails = oracle_fails(path, disc);
    const bool any = std::any_of(fails.begin(), fails.end(), [](const auto& f) { return f.second; });
    // Guards against empty agreement: the script must find nothing in the clean image and at least
    // one failure in each poked one, before its answers are compared with the rules.
    EXPECT_EQ(any, !img.pokes.empty()) << img.name;
    const CheckSubject s = subject_of(path);
    for (const auto& [entry, fail] : fails)
      EXPECT_EQ(CONFORMANCE_RULES[entry].check(s).kind == OutcomeKind::Fail, fail)
          << img.name << " entry " << entry << ": " << CONFORMANCE_RULES[entry].check(s).text;
  }
}

}  // namespace
}  // namespace sacd::conformance
