// The build's area audio step on hand-made work: index marks on the area's
// time line; Edited Master areas cut at their windows (plain and DST, two and
// six channels) and their refusals before any temp exists; plain areas of every
// length modulo three; two areas combined, faults and cancels in the combine
// and the coding, each leaving no temp behind.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

#include "../../src/build/build_work.h"
#include "../audio_source/audio_fixtures.h"
#include "dst/frame_coding.h"
#include "velnomar/build/area_audio.h"

namespace {

namespace fs = std::filesystem;
namespace kit = velnomar::testkit;
namespace ts = velnomar::testsupport;
namespace be = velnomar::build::build_error;
using namespace velnomar;
using build::BuildError;
using sacd::audio::TimeCode;
using test_audio::kPlane;

// The DSD idle byte: 0x69 is 01101001, four ones in eight bits, so it averages to zero level. The
// frames that pad a pause are expected to hold nothing else.
constexpr std::uint8_t kSilence = 0x69;

// A build's work over a project, with temps in `dir`.
struct Work {
  // The tests fill this in before they call start(), which hands it to the BuildWork.
  project::Project project;
  std::atomic<bool> cancel{false};
  build::BuildObserver observer;
  build::BuildProgressShared progress;
  // Declared last, so it is destroyed first, while the progress object it points to is still
  // alive. Tests also reset it by hand to check that the temps go away with it.
  std::optional<build::BuildWork> work;
  // Replaces any earlier BuildWork and returns a reference into `work`, which is valid only until
  // the next reset or start. `dir` serves both for the output and as the temp folder, so temps()
  // can watch that one folder.
  build::BuildWork& start(const std::string& dir, std::uint32_t workers = 2) {
    work.emplace(build::BuildWork{.project = project,
                                  .output = dir + "/out.iso",
                                  .cancel = cancel,
                                  .progress = &progress,
                                  .observer = observer,
                                  .workers = workers,
                                  .temp_folder = dir});
    return *work;
  }
};

// The same folder also holds the .dff and .dsf sources the tests write, so only names that begin
// with "audio." count as temps.
std::vector<std::string> temps(const ts::TempDir& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().starts_with("audio.")) out.push_back(e.path().filename().string());
  return out;
}

// The frames of an area (its audio packets joined from each frame start) as
// stored, `sectors` sectors from byte `offset` of a file.
std::vector<kit::Bytes> stored_frames(const std::string& path, std::uint64_t offset, std::uint64_t sectors,
                                      std::uint8_t frame_format) {
  kit::Bytes bytes;
  EXPECT_TRUE(kit::read_file_bytes(path, bytes));
  // The range must lie inside the file, because the loop below takes views straight into the
  // buffer.
  EXPECT_GE(bytes.size(), offset + sectors * 2048);
  std::vector<kit::Bytes> frames;
  for (std::uint64_t s = 0; s < sectors; ++s) {
    // The frame format decides how the sector is parsed; callers pass 0 for a DST area and 2 for a
    // plain one.
    auto sector = sacd::audio::parse_audio_sector(sacd::ByteView(bytes.data() + offset + s * 2048, 2048), frame_format);
    EXPECT_TRUE(sector.has_value()) << "sector " << s;
    if (!sector) return frames;
    for (std::size_t k = 0; k < sector->packets.size(); ++k) {
      // Packets of other types carry no frame bytes and are dropped, so padding after the last
      // frame does not show up in the result.
      if (sector->packets[k].data_type != sacd::audio::DataType::Audio) continue;
      // A packet marked as a frame start opens a new frame and later packets extend it, so a frame
      // may run over several sectors. The first audio packet in the range must therefore be a
      // frame start, or back() would have no frame to extend.
      if (sector->packets[k].frame_start) frames.emplace_back();
      frames.back().insert(frames.back().end(), sector->payloads[k].begin(), sector->payloads[k].end());
    }
  }
  return frames;
}

// Channel-interleaved bytes of frame `f` of `audio` (as a plain frame stores them).
kit::Bytes interleaved_frame(const kit::DsdAudio& audio, std::uint32_t f) {
  // Byte j of every channel comes before byte j + 1 of any: for two channels the order is L0 R0 L1
  // R1. Each plane holds its frames end to end, so frame f begins at f * kPlane.
  kit::Bytes out;
  for (std::size_t j = 0; j < kPlane; ++j)
    for (const auto& p : audio.planes) out.push_back(p[f * kPlane + j]);
  return out;
}

// All bytes are equal, so the result is the same whichever way the channels are interleaved.
kit::Bytes silent_frame(std::uint32_t channels) { return kit::Bytes(channels * kPlane, kSilence); }

// An Edited Master of `frames` frames of kit signal with a ProgramStart marker.
struct Master {
  // Kept after the file is written, so that a test can compare the stored frames with the very
  // signal that went in.
  kit::DsdAudio audio;
  std::string path;
  // Generates the signal from `seed`, then writes it as an Edited Master, DST coded if `dst` is
  // set. `program_start` is the frame of the marker from which the first window's gap is counted.
  Master(const ts::TempDir& dir, std::uint32_t channels, std::uint32_t frames, bool dst, std::uint32_t program_start,
         std::uint32_t seed = 5) {
    kit::SignalOptions o;
    o.seed = seed;
    audio = kit::generate_dsd_frames(channels, frames, o);
    // The name depends only on the channel count and the coding, such as em2.dff or em6dst.dff, so
    // two masters in one folder must differ in one of these or the second overwrites the first.
    path = dir.file(fmt::format("em{}{}.dff", channels, dst ? "dst" : ""));
    EXPECT_TRUE(kit::write_file_bytes(path, test_audio::edit_master_of(audio, dst, {kit::kit_mark_at(program_start, 2)})));
  }
};

// Makes one track for each entry of `pauses`, independent of how many windows there are.
// TrackCountMustMatchTheWindows uses that to build an area where the two disagree.
project::Area em_area(const std::string& path, std::uint8_t channels, bool dst,
                      std::vector<project::EmTrackWindow> windows, std::vector<std::uint32_t> pauses) {
  project::Area a;
  a.kind = channels == 2 ? project::AreaKind::Stereo : project::AreaKind::Multichannel;
  a.channels.count = channels;
  a.frame_format = dst ? project::FrameFormat::Dst : project::FrameFormat::PlainDsd;
  a.compression = project::CompressionLevel::Turbo;
  a.audio.edit_master = project::EditMasterSource{path, std::move(windows)};
  for (const std::uint32_t p : pauses) {
    project::Track t;
    t.pause_before = p;
    a.tracks.push_back(t);
  }
  return a;
}

// Marks are relative to the music start, which is the track's marked start plus the skip, and must
// rise strictly and stay inside the track. In the first case 0:05:74 is 449 frames; with the start
// at 150 and a skip of 10 it lands on 609, which is 0:08:09.
TEST(IndexMarks, PlacementAndEveryRefusal) {
  struct Case {
    const char* name;
    std::uint64_t track;
    // The length is counted from the marked start and so includes the skip. With a length of 300
    // frames and a skip of 101, a mark at frame 199 is already on the end and is refused.
    TimeCode start, length;
    std::uint32_t skip;
    std::vector<project::TrackPoint> marks;
    std::vector<TimeCode> want;
    const char* error;  // the Index_List detail, or null
  };
  // Seconds and frames of 255 lie outside 0..59 and 0..74, so this stands for a time that was not
  // set.
  const TimeCode none{0xFF, 0xFF, 0xFF};
  const std::vector<Case> cases = {
      {"marks count from the marked start, skip included", 2, {0, 2, 0}, {0, 10, 0}, 10,
       {{0, 1, 0}, {0, 1, 5}, {0, 5, 74}}, {{0, 3, 10}, {0, 3, 15}, {0, 8, 9}}, nullptr},
      {"a mark at 0:00:00", 1, {0, 0, 0}, {0, 4, 0}, 0, {{0, 0, 0}}, {}, "track 1 mark 1 is at frame 0 of a 300-frame track"},
      {"equal marks", 1, {0, 0, 0}, {0, 4, 0}, 0, {{0, 1, 0}, {0, 1, 0}}, {}, "track 1 mark 2 is at frame 75, not after 75"},
      {"an earlier mark", 4, {0, 0, 0}, {0, 4, 0}, 0, {{0, 2, 0}, {0, 1, 0}}, {}, "track 4 mark 2 is at frame 75, not after 150"},
      {"seconds 60", 1, {0, 0, 0}, {5, 0, 0}, 0, {{0, 60, 0}}, {}, "track 1 mark 1 is not a valid Time_Code"},
      {"frames 75", 3, {0, 0, 0}, {5, 0, 0}, 0, {{0, 1, 0}, {0, 2, 75}}, {}, "track 3 mark 2 is not a valid Time_Code"},
      {"at the track's end", 1, {0, 0, 0}, {0, 4, 0}, 0, {{0, 4, 0}}, {}, "track 1 mark 1 is at frame 300 of a 300-frame track"},
      {"the skip moves the end", 1, {0, 0, 0}, {0, 4, 0}, 101, {{0, 2, 49}}, {}, "track 1 mark 1 is at frame 199 of a 300-frame track"},
      {"the last Time_Code", 1, {255, 58, 74}, {1, 0, 0}, 0, {{0, 1, 0}}, {{255, 59, 74}}, nullptr},
      {"past 255:59:74", 1, {255, 58, 74}, {1, 0, 0}, 0, {{0, 1, 1}}, {}, "track 1 mark 1 lands past the Time_Code range"},
      {"music start past 32 bits", 1, {255, 59, 74}, {1, 0, 0}, 0xFFFFFFFFu, {{0, 0, 1}}, {},
       "track 1 music start lands past the Time_Code range"},
      {"no start", 7, none, {1, 0, 0}, 0, {{0, 0, 1}}, {}, "track 7 has no valid start Time_Code"},
      {"no length", 7, {0, 0, 0}, none, 0, {{0, 0, 1}}, {}, "track 7 has no valid length Time_Code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = build::index_mark_time_codes(c.track, c.start, c.length, c.skip, c.marks);
    if (c.error == nullptr) {
      ASSERT_TRUE(got.has_value()) << got.error().debug();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      // Compares the whole error, so the field name "Index_List" must match as well as the text.
      EXPECT_EQ(got.error(), BuildError(be::BlockBuild{c.error, "Index_List"})) << got.error().debug();
    }
  }
}

// Windows with gaps: ProgramStart at 1; window 0 takes frames 3..5 after a gap
// of 2 (pause 1: one frame of it from the gap, one before the marked start),
// window 1 takes 8..9 after a gap of 2 (pause 4: two of silence, the gap).
TEST(EditMasterArea, WindowsWithGapsAreCutRight) {
  // The master's coding and the area's coding vary separately, so the cut is checked for plain to
  // plain, DST to plain, plain to DST, and DST to DST with six channels.
  struct Case {
    std::uint8_t channels;
    bool dst_master, dst_area;
  };
  for (const Case c : {Case{2, false, false}, Case{2, true, false}, Case{2, false, true}, Case{6, true, true}}) {
    SCOPED_TRACE(fmt::format("{} channels, master {}, area {}", c.channels, c.dst_master, c.dst_area));
    ts::TempDir dir;
    const Master m(dir, c.channels, 12, c.dst_master, 1);
    Work w;
    // Each window is a start frame in the master and a length: {3, 3} is frames 3..5 and {8, 2} is
    // frames 8..9. The pauses are 1 and 4 frames.
    w.project.areas.push_back(em_area(m.path, c.channels, c.dst_area, {{3, 3}, {8, 2}}, {1, 4}));
    w.project.areas[0].tracks[0].indexes = {{0, 0, 1}};
    build::BuildWork& work = w.start(dir.path());
    const auto r = build::prepare_area_audio(work);
    ASSERT_TRUE(r.has_value()) << r.error().debug();

    ASSERT_EQ(work.pause_plans.size(), 1u);
    // By track: silent frames, gap frames used as pause, gap frames left before the music, then
    // the master span to read. Track 0 has a gap of 2 for a pause of 1, giving 0, 1, 1 and span
    // {1, 5}. Track 1 has a gap of 2 for a pause of 4, giving 2, 2, 0 and span {6, 4}.
    const build::PausePlan want_plan{{0, 2}, {1, 2}, {1, 0}, {{1, 5}, {6, 4}}};
    EXPECT_EQ(work.pause_plans[0], want_plan);

    // silence(0) gap(1..2) window(3..5) | silence(2) gap(6..7) window(8..9)
    std::vector<kit::Bytes> want;
    // The master is read without a break from the gap to the end of each window, so 5 frames, 2
    // silent frames and 4 more frames make 11 in all.
    for (std::uint32_t f = 1; f < 6; ++f) want.push_back(interleaved_frame(m.audio, f));
    want.push_back(silent_frame(c.channels));
    want.push_back(silent_frame(c.channels));
    for (std::uint32_t f = 6; f < 10; ++f) want.push_back(interleaved_frame(m.audio, f));

    const build::EncodedArea& area = work.encoded.at(0);
    // This is the only area and its temp has not been combined with another, so its audio starts
    // at byte 0.
    const auto stored = stored_frames(area.audio.path, 0, area.audio.layout.audio_sectors, c.dst_area ? 0 : 2);
    ASSERT_EQ(stored.size(), want.size());
    for (std::size_t f = 0; f < want.size(); ++f) {
      if (!c.dst_area) {
        EXPECT_TRUE(stored[f] == want[f]) << "frame " << f;
        continue;
      }
      // The coded bytes are not compared. DST is lossless, so decoding the frame must give back
      // the exact signal, silent frames included.
      const auto planes = dst::decode_dst_frame(stored[f], c.channels, kPlane);
      ASSERT_TRUE(planes.has_value()) << "frame " << f;
      kit::Bytes joined;
      for (std::size_t j = 0; j < kPlane; ++j)
        for (const auto& p : planes->planes) joined.push_back(p[j]);
      EXPECT_TRUE(joined == want[f]) << "frame " << f;
    }
    // Track 0 starts after its one pause frame, track 1 after 1 + 5 + 2 + 2.
    ASSERT_EQ(area.time_codes.size(), 2u);
    EXPECT_EQ(area.time_codes[0].start, (TimeCode{0, 0, 1}));
    // One gap frame left before the music plus the three window frames; the pause frame is not
    // part of the length.
    EXPECT_EQ(area.time_codes[0].length, (TimeCode{0, 0, 4}));
    // The list opens with the track's own start, and the project's mark follows it.
    EXPECT_EQ(area.time_codes[0].indexes, (std::vector<TimeCode>{{0, 0, 1}, {0, 0, 3}}));  // 1 + skip 1 + 1
    // Track 0's span of 5 frames, which already contains its pause frame, then 2 silent and 2 gap
    // frames: the track starts at frame 9.
    EXPECT_EQ(area.time_codes[1].start, (TimeCode{0, 0, 9}));
    EXPECT_EQ(area.time_codes[1].length, (TimeCode{0, 0, 2}));
    EXPECT_EQ(w.progress.state.load(), 1u);
    // Destroying the BuildWork must take its temps with it. `work` and `area` refer into it and
    // must not be used from here on.
    w.work.reset();
    EXPECT_TRUE(temps(dir).empty());
  }
}

// A five-channel master in a six-channel area has no LFE: every track's MuteMask
// switches it off, and the Area TOC and Track_List_2 say so.
TEST(EditMasterArea, TrackMasksReachTheAreaToc) {
  ts::TempDir dir;
  const Master m(dir, 5, 80, true, 0);
  Work w;
  w.project.areas.push_back(em_area(m.path, 6, true, {{0, 40}, {40, 40}}, {0, 0}));
  build::BuildWork& work = w.start(dir.path());
  // The order matters, since the steps pass their results on through `work`: the encoded areas
  // made by the first are what the structures are later built from. One loop can run them because
  // all four share a signature.
  for (auto step : {build::prepare_area_audio, build::combine_audio_temps, build::build_master_structures,
                    build::build_area_structures}) {
    const auto r = step(work);
    ASSERT_TRUE(r.has_value()) << r.error().debug();
  }
  EXPECT_EQ(work.encoded.at(0).audio.track_flags, (std::vector<std::uint8_t>{8, 8}));
  const build::AreaStructures& s = work.areas.at(0);
  // The track flags appear shifted up by three bits: 8 << 3 is 0x40. The fourth byte of a
  // Track_List_2 duration carries the same value.
  EXPECT_EQ(s.toc.area_mute_flags, 0x40);
  // Six channels less the one that is muted on both tracks.
  EXPECT_EQ(s.toc.max_available_channels, 5);
  EXPECT_EQ(s.trl2.durations[0][3], 0x40);
  EXPECT_EQ(s.trl2.durations[1][3], 0x40);
}

// Every case must fail while the inputs are still being checked. That is why temps() is looked at
// with the BuildWork still alive: a temp that was made and later cleaned up could not hide here.
TEST(EditMasterArea, RefusedBeforeAnyTempExists) {
  ts::TempDir dir;
  // Both masters are shared by all cases, which only read them. Each has 12 frames, the last
  // number in the expected WindowOutOfRange.
  const Master two(dir, 2, 12, false, 0);
  const Master six(dir, 6, 12, false, 0);
  struct Case {
    const char* name;
    project::Area area;
    BuildError want;
  };
  const std::vector<Case> cases = {
      {"a zero-length window where the one before ended", em_area(two.path, 2, false, {{0, 5}, {5, 0}}, {0, 0}),
       be::EditMasterUnusable{sacd::audio::em_error::WindowOutOfRange{5, 0, 12}}},
      {"a plainDsd multichannel master", em_area(six.path, 6, false, {{0, 5}}, {0}),
       be::BlockBuild{"the Multi Channel Area must be DST coded; plain-DSD multichannel is not a legal area",
                      "multichannel edit-master area frame format"}},
      {"six channels in a two-channel area", em_area(six.path, 2, true, {{0, 5}}, {0}),
       be::BlockBuild{"the Edited Master has 6 channels but the area declares 2 (N_Channels)",
                      "edit-master channel count"}},
      {"a mute mask six channels cannot have", [&] {
         auto a = em_area(six.path, 6, true, {{0, 5}}, {0});
         a.channels.track_mute_flags = 1;
         return a;
       }(), BuildError(sacd::audio::area_encode::ChannelCount{6})},
      {"an unreadable master", em_area(dir.file("none.dff"), 2, true, {{0, 5}}, {0}),
       be::EditMasterUnusable{sacd::audio::em_error::Io{sacd::IoClass::NotFound}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Work w;
    w.project.areas.push_back(c.area);
    const auto r = build::prepare_area_audio(w.start(dir.path()));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.want) << r.error().debug();
    EXPECT_TRUE(temps(dir).empty());
  }
}

// Two windows against three tracks. The folder is checked only after the reset, so this test asks
// that nothing is left behind, not that no temp was ever made.
TEST(EditMasterArea, TrackCountMustMatchTheWindows) {
  ts::TempDir dir;
  const Master m(dir, 2, 12, false, 0);
  Work w;
  w.project.areas.push_back(em_area(m.path, 2, false, {{0, 5}, {5, 5}}, {0, 0, 0}));
  const auto r = build::prepare_area_audio(w.start(dir.path()));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), BuildError(be::TrackStartCountMismatch{2, 3})) << r.error().debug();
  w.work.reset();
  EXPECT_TRUE(temps(dir).empty());
}

// Writes one stereo .dsf per entry of `frames`, and `pauses` must have at least as many entries.
// `name` must differ between areas in the same folder, because the files are called name0.dsf,
// name1.dsf and so on.
project::Area dsf_area(const ts::TempDir& dir, const std::string& name, std::vector<std::uint32_t> frames,
                       std::vector<std::uint32_t> pauses, bool dst = false) {
  project::Area a;
  a.channels.count = 2;
  a.frame_format = dst ? project::FrameFormat::Dst : project::FrameFormat::PlainDsd;
  a.compression = project::CompressionLevel::Turbo;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    kit::SignalOptions o;
    // A seed per track gives the tracks of one area different signals, so swapped tracks would
    // change the stored bytes.
    o.seed = static_cast<std::uint32_t>(k + 1);
    const std::string path = dir.file(fmt::format("{}{}.dsf", name, k));
    EXPECT_TRUE(kit::write_file_bytes(path, kit::dsf_bytes(kit::generate_dsd_frames(2, frames[k], o))));
    a.audio.tracks.push_back({path});
    project::Track t;
    t.pause_before = pauses[k];
    a.tracks.push_back(t);
  }
  return a;
}

// The sector in which plain stereo frame n begins. Three frames fill 14 sectors and begin in
// sectors 0, 4 and 9 of their group, so frame 7 begins in sector 2 * 14 + 4 = 32.
std::uint32_t frame_sector(std::uint32_t n) { return n / 3 * 14 + std::array<std::uint32_t, 3>{0, 4, 9}[n % 3]; }

TEST(PlainArea, SectorsFillerAndTrackSpansForEveryRemainder) {
  // Track 0: 2 pause frames and 4 frames; track 1: n frames; totals 3k, 3k+1, 3k+2.
  for (const std::uint32_t n : {3u, 4u, 5u}) {
    SCOPED_TRACE(n);
    ts::TempDir dir;
    Work w;
    w.project.areas.push_back(dsf_area(dir, "t", {4, n}, {2, 0}));
    build::BuildWork& work = w.start(dir.path());
    const auto r = build::prepare_area_audio(work);
    ASSERT_TRUE(r.has_value()) << r.error().debug();
    const sacd::audio::PackedArea& layout = work.encoded[0].audio.layout;
    const std::uint32_t total = 6 + n;
    // For n of 3, 4 and 5 the totals are 9, 10 and 11 frames, which take 42 + 1 = 43, 42 + 5 = 47
    // and 42 + 10 = 52 sectors.
    const std::uint64_t want_sectors = total / 3 * 14 + std::array<std::uint32_t, 3>{1, 5, 10}[total % 3];
    EXPECT_EQ(layout.audio_sectors, want_sectors);
    EXPECT_EQ(fs::file_size(work.encoded[0].audio.path), want_sectors * 2048);
    ASSERT_EQ(layout.tracks.size(), 2u);
    EXPECT_EQ(layout.tracks[0].start_sector, frame_sector(2));
    // The span runs up to and including the sector where the next track's first frame begins: from
    // sector 9 to sector 28 is 20 sectors. Neighbouring tracks therefore share a sector.
    EXPECT_EQ(layout.tracks[0].length_sectors, frame_sector(6) - frame_sector(2) + 1);
    EXPECT_EQ(layout.tracks[1].start_sector, frame_sector(6));
    EXPECT_EQ(layout.tracks[1].length_sectors, frame_sector(total) - frame_sector(6) + 1);
    // A multiple of three ends in the filler sector, else in the short group's padding.
    const auto frames = stored_frames(work.encoded[0].audio.path, 0, layout.audio_sectors, 2);
    EXPECT_EQ(frames.size(), total);
  }
}

TEST(Combine, TwoAreasMakeOneFileOfBoth) {
  ts::TempDir dir;
  Work w;
  w.project.areas.push_back(dsf_area(dir, "a", {4}, {1}));
  w.project.areas.push_back(dsf_area(dir, "b", {3, 2}, {0, 3}));
  build::BuildWork& work = w.start(dir.path());
  ASSERT_TRUE(build::prepare_area_audio(work).has_value());
  ASSERT_EQ(temps(dir).size(), 2u);
  // Both temps are read before the combine, which extends the first and removes the second.
  kit::Bytes first, second;
  ASSERT_TRUE(kit::read_file_bytes(work.encoded[0].audio.path, first));
  ASSERT_TRUE(kit::read_file_bytes(work.encoded[1].audio.path, second));
  // Copied now, because the combine makes the second area's path the same as the first's.
  const std::string second_temp = work.encoded[1].audio.path;

  const auto r = build::combine_audio_temps(work);
  ASSERT_TRUE(r.has_value()) << r.error().debug();
  kit::Bytes combined;
  ASSERT_TRUE(kit::read_file_bytes(work.encoded[0].audio.path, combined));
  kit::Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_TRUE(combined == both);
  EXPECT_EQ(work.encoded[1].audio.path, work.encoded[0].audio.path);
  EXPECT_EQ(work.encoded[0].audio_offset, 0u);
  // Area 1 begins right where area 0 ends. Area 0 has 1 pause frame and 4 music frames, so 24
  // sectors, and the offset is 24 * 2048 = 49152.
  EXPECT_EQ(work.encoded[1].audio_offset, work.encoded[0].audio.layout.audio_sectors * 2048);
  EXPECT_FALSE(fs::exists(second_temp));
  EXPECT_EQ(temps(dir).size(), 1u);
  w.work.reset();
  EXPECT_TRUE(temps(dir).empty());
}

// Two prepared stereo areas of four frames each.
build::BuildWork& two_areas(Work& w, const ts::TempDir& dir) {
  w.project.areas.push_back(dsf_area(dir, "a", {4}, {0}));
  w.project.areas.push_back(dsf_area(dir, "b", {4}, {0}));
  // The reference returned points into `w`, so it lasts only until w.work is reset.
  build::BuildWork& work = w.start(dir.path());
  EXPECT_TRUE(build::prepare_area_audio(work).has_value());
  return work;
}

TEST(Combine, EveryStepsFaultIsItsFileError) {
  struct Case {
    sacd::IoOp op;
    bool on_second;  // the fault hits the second area's temp, else the combined file
    // The step the error must name. It need not match the failing call: opening the combined file
    // is reported as Write, and a failed write as Flush.
    build::FileStep step;
  };
  for (const Case c : {Case{sacd::IoOp::Open, true, build::FileStep::Read},
                       Case{sacd::IoOp::Open, false, build::FileStep::Write},
                       Case{sacd::IoOp::Read, true, build::FileStep::Read},
                       Case{sacd::IoOp::Write, false, build::FileStep::Flush}}) {
    SCOPED_TRACE(build::file_step_name(c.step));
    ts::TempDir dir;
    Work w;
    build::BuildWork& work = two_areas(w, dir);
    ASSERT_EQ(work.encoded.size(), 2u);
    // The fault is tied to a file name, so the same operation on the other temp goes through
    // untouched.
    const std::string target = fs::path(work.encoded[c.on_second ? 1 : 0].audio.path).filename().string();
    std::optional<BuildError> error;
    {
      // The fault lives only in this block, so the cleanup after it runs with normal file access.
      // The error is copied out because `r` ends here too.
      sacd::ScopedIoFault fault(c.op, EIO, target);
      const auto r = build::combine_audio_temps(work);
      // Makes sure the error came from the injected fault and not from some other failure.
      EXPECT_TRUE(fault.fired());
      ASSERT_FALSE(r.has_value());
      error = r.error();
    }
    // The failure names the file it concerns.
    const auto* io = error->get_if<be::BuildFileIo>();
    ASSERT_NE(io, nullptr) << error->debug();
    EXPECT_EQ(io->step, c.step);
    EXPECT_EQ(io->reason, build::IoReason::Other);
    EXPECT_EQ(fs::path(io->path).parent_path(), fs::path(dir.path())) << io->path;
    w.work.reset();
    EXPECT_TRUE(temps(dir).empty());
  }
}

TEST(Combine, ShortAreaTempIsRefused) {
  ts::TempDir dir;
  Work w;
  build::BuildWork& work = two_areas(w, dir);
  ASSERT_EQ(work.encoded.size(), 2u);
  // Cuts the temp down to one sector, while the layout still promises 19 for four frames (14 + 5).
  // The combine must compare what it appended with the layout; the area in the message is counted
  // from 0.
  fs::resize_file(work.encoded[1].audio.path, 2048);
  const auto r = build::combine_audio_temps(work);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), BuildError(be::BlockBuild{
                           fmt::format("appended 2048 bytes, expected {} for area 1",
                                       work.encoded[1].audio.layout.audio_sectors * 2048),
                           "combine_audio_temps"}));
  w.work.reset();
  EXPECT_TRUE(temps(dir).empty());
}

// A cancel while the coder works on the first range ends the step with
// BuildCancelled, for a track-file area and for an Edited Master area alike.
TEST(Cancel, InsideADstBatchLeavesNoTemp) {
  ts::TempDir dir;
  // 1100 frames is more than one batch of 1024, so work would remain after the first batch if the
  // cancel were ignored.
  const Master m(dir, 2, 1100, false, 0, 9);
  for (const bool edit_master : {false, true}) {
    SCOPED_TRACE(edit_master);
    Work w;
    w.project.areas.push_back(edit_master ? em_area(m.path, 2, true, {{0, 1100}}, {0})
                                          : dsf_area(dir, "c", {1100}, {0}, true));
    build::BuildWork& work = w.start(dir.path());
    std::atomic<bool> done{false};
    // Waits until the first frames are reported done and then cancels, so that the cancel arrives
    // during coding and not before it. It touches only `w` and `done`, both declared earlier, so
    // they outlive the join in its destructor.
    std::jthread watcher([&] {
      while (!done.load() && w.progress.frames_done.load() == 0) std::this_thread::yield();
      w.cancel.store(true);
    });
    const auto r = build::prepare_area_audio(work);
    // Must come before the ASSERT below. If the step ended without any progress, the watcher would
    // otherwise spin for ever and the early return would hang in its join.
    done.store(true);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), BuildError(be::BuildCancelled{})) << r.error().debug();
    EXPECT_LT(w.progress.frames_done.load(), 1024u);  // stopped within the first batch's ranges
    w.work.reset();
    EXPECT_TRUE(temps(dir).empty());
  }
}

}  // namespace
