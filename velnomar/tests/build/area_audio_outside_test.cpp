// The area audio step from outside, through `velnomar-devtool area-audio`: a
// plain stereo area of track files (a DSF pause of silence, a DSDIFF lead-in
// that covers its pause, an index mark) and a six-channel DST area cut from an
// Edited Master with gaps, combined into one file. An independent Python
// demultiplexer takes both areas out of the combined file: the plain area's
// audio is the source DSD with the pause as 0x69 frames, and the DST area,
// wrapped as DSDIFF-DST, decodes in ffmpeg to the PCM of its source. Refusals
// print the message and leave nothing.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "../audio_source/audio_fixtures.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testkit/edit_master.h"
#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"
#include "whole_build.h"

namespace {

namespace fs = std::filesystem;
namespace kit = velnomar::testkit;
namespace ts = velnomar::testsupport;

using velnomar::test_audio::kPlane;

kit::DsdAudio signal(std::uint32_t channels, std::uint32_t frames, std::uint32_t seed) {
  kit::SignalOptions o;
  o.seed = seed;
  return kit::generate_dsd_frames(channels, frames, o);
}

// Frames [from, to) of `audio` appended to `out`.
void append_frames(kit::DsdAudio& out, const kit::DsdAudio& audio, std::uint32_t from, std::uint32_t to) {
  for (std::uint32_t c = 0; c < out.channels; ++c)
    out.planes[c].insert(out.planes[c].end(), audio.planes[c].begin() + from * kPlane, audio.planes[c].begin() + to * kPlane);
}
void append_silence(kit::DsdAudio& out, std::uint32_t frames) {
  for (auto& p : out.planes) p.insert(p.end(), frames * kPlane, 0x69);
}

using velnomar::build_test::folder_names;

std::string pcm(const std::string& path) {
  const auto r = ts::run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "f32le", "-"});
  EXPECT_EQ(r.exit_code, 0) << path << ": " << r.err;
  return r.out;
}

class AreaAudioOutside : public ::testing::Test {
 protected:
  ts::TempDir dir;
  kit::DsdAudio dsf = signal(2, 5, 1);
  kit::DsdAudio dff = signal(2, 7, 2);
  kit::DsdAudio master = signal(6, 10, 3);

  void SetUp() override {
    ASSERT_TRUE(kit::write_file_bytes(dir.file("a.dsf"), kit::dsf_bytes(dsf)));
    kit::DffChunk root = kit::dff_layout(dff);
    kit::KitDiin marks;
    marks.marks = {kit::kit_mark_at(0, 2), kit::kit_mark_at(4, 0)};  // a lead-in of 4 frames
    root.children.push_back(kit::kit_diin_chunk(marks));
    ASSERT_TRUE(kit::write_file_bytes(dir.file("b.dff"), kit::dff_write(root)));
    kit::KitEditMaster em;
    em.channels = 6;
    em.audio = master;
    kit::KitDiin program;
    program.marks = {kit::kit_mark_at(0, 2)};
    em.diins.push_back(program);
    ASSERT_TRUE(kit::write_file_bytes(dir.file("em.dff"), kit::kit_edit_master_bytes(em)));
  }

  // Stereo plain area: a.dsf after 3 frames of pause, b.dff with pause 2 and a
  // mark; multichannel DST area: windows 1..4 and 6..8 of the master, the
  // first after a pause of 2.
  std::string project(const std::string& windows = R"([{"startFrame": 1, "frameCount": 4}, {"startFrame": 6, "frameCount": 3}])") {
    const char* start = R"("start": {"minutes": 0, "seconds": 0, "frames": 0})";
    return fmt::format(
        R"({{"specVersion": {{"major": 1, "minor": 20}}, "areas": [)"
        R"({{"kind": "stereo", "channels": {{"count": 2}}, "frameFormat": "plainDsd",)"
        R"( "audio": {{"tracks": [{{"dffPath": "{}"}}, {{"dffPath": "{}"}}]}},)"
        R"( "tracks": [{{{}, "pauseBefore": 3}}, {{{}, "pauseBefore": 2, "indexes": [{{"minutes": 0, "seconds": 0, "frames": 1}}]}}]}},)"
        R"( {{"kind": "multichannel", "channels": {{"count": 6}}, "frameFormat": "dst",)"
        R"( "audio": {{"editMaster": {{"path": "{}", "tracks": {}}}}},)"
        R"( "tracks": [{{{}, "pauseBefore": 2}}, {{{}}}]}}]}})",
        dir.file("a.dsf"), dir.file("b.dff"), start, start, dir.file("em.dff"), windows, start, start);
  }

  ts::RunResult area_audio(const std::string& json, const std::vector<std::string>& extra = {}) {
    ts::write_file(dir.file("p.json"), json);
    std::vector<std::string> argv{VELNOMAR_DEVTOOL, "area-audio", dir.file("p.json"), dir.file("combined.bin")};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return ts::run(argv);
  }
};

TEST_F(AreaAudioOutside, BothAreasComeOutOfTheCombinedFile) {
  const auto run = area_audio(project(), {"--threads", "2"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // 15 plain frames: 5 groups of 14 sectors and the filler. b.dff's pause of 2
  // comes from its lead-in of 4; the other 2 stay before its marked start, so
  // its mark 0:00:01 lands at 10 + 2 + 1.
  const std::regex want(
      "area 0 frame_format 2 channels 2 sectors 71 offset 0\n"
      "track 0\\.0 pause 3/0/0 start_sector 14 sectors 24 start 0:00:03 length 0:00:05 indexes 0:00:03\n"
      "track 0\\.1 pause 0/2/2 start_sector 46 sectors 25 start 0:00:10 length 0:00:05 indexes 0:00:10,0:00:13\n"
      "area 1 frame_format 0 channels 6 sectors ([0-9]+) offset 145408 max_byte_rate [0-9]+ access_step [0-9]+\n"
      "track 1\\.0 pause 1/1/0 start_sector [0-9]+ sectors [0-9]+ start 0:00:02 length 0:00:04 indexes 0:00:02\n"
      "track 1\\.1 pause 0/0/1 start_sector [0-9]+ sectors [0-9]+ start 0:00:06 length 0:00:04 indexes 0:00:06\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(run.out, m, want)) << run.out;
  const std::uint64_t dst_sectors = std::stoull(m[1]);
  EXPECT_EQ(fs::file_size(dir.file("combined.bin")), (71 + dst_sectors) * 2048);
  EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"a.dsf", "b.dff", "combined.bin", "em.dff", "p.json"}));

  if (!ts::have_program("python3")) VN_SKIP_MISSING("python3 is not on PATH; the demultiplexer oracle cannot run");
  const std::string oracle = std::string(VELNOMAR_SOURCE_DIR) + "/sacd-core/tests/audio/demux_oracle.py";
  // The plain area: the first 71 sectors.
  kit::Bytes combined;
  ASSERT_TRUE(kit::read_file_bytes(dir.file("combined.bin"), combined));
  ASSERT_TRUE(kit::write_file_bytes(dir.file("plain.bin"), kit::Bytes(combined.begin(), combined.begin() + 71 * 2048)));
  const auto plain = ts::run({"python3", oracle, "--plain", dir.file("plain.bin"), dir.file("frames.bin")});
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  kit::DsdAudio stereo;
  stereo.channels = 2;
  stereo.planes.assign(2, {});
  append_silence(stereo, 3);
  append_frames(stereo, dsf, 0, 5);
  append_frames(stereo, dff, 0, 7);
  const auto interleaved = stereo.interleaved();
  EXPECT_TRUE(ts::read_file(dir.file("frames.bin")) == std::string(interleaved.begin(), interleaved.end()));

  // The DST area, from byte 145408 of the combined file.
  const auto back = ts::run({"python3", oracle, "--dst-dff", dir.file("combined.bin"), "145408",
                             std::to_string(dst_sectors), "6", dir.file("back.dff")});
  ASSERT_EQ(back.exit_code, 0) << back.err;
  EXPECT_EQ(back.out, "frames 10\n");
  kit::DsdAudio six;
  six.channels = 6;
  six.planes.assign(6, {});
  append_silence(six, 1);
  append_frames(six, master, 0, 9);  // the gap before each window plays
  ASSERT_TRUE(kit::write_file_bytes(dir.file("source.dff"), kit::dff_bytes(six)));
  if (!ts::need_tools({"ffmpeg"})) return;
  const std::string want_pcm = pcm(dir.file("source.dff"));
  EXPECT_FALSE(want_pcm.empty());
  EXPECT_TRUE(pcm(dir.file("back.dff")) == want_pcm);
}

TEST_F(AreaAudioOutside, RefusalsPrintTheMessageAndLeaveNothing) {
  const std::vector<std::string> inputs{"a.dsf", "b.dff", "em.dff", "p.json"};
  // The second area's zero-length window is found after the first area is prepared.
  const std::string zero = R"([{"startFrame": 1, "frameCount": 4}, {"startFrame": 5, "frameCount": 0}])";
  const auto en = area_audio(project(zero));
  EXPECT_EQ(en.exit_code, 1);
  EXPECT_FALSE(en.err.empty());
  EXPECT_EQ(en.out, "");
  EXPECT_EQ(folder_names(dir.path()), inputs);
  const auto ru = area_audio(project(zero), {"--lang", "ru"});
  EXPECT_EQ(ru.exit_code, 1);
  EXPECT_NE(ru.err, en.err);
  EXPECT_EQ(folder_names(dir.path()), inputs);
  // An existing combined.bin is never replaced.
  ts::write_file(dir.file("combined.bin"), "keep");
  const auto taken = area_audio(project());
  EXPECT_EQ(taken.exit_code, 1);
  EXPECT_EQ(ts::read_file(dir.file("combined.bin")), "keep");
  fs::remove(dir.file("combined.bin"));
  EXPECT_EQ(folder_names(dir.path()), inputs);
  // Usage.
  EXPECT_EQ(area_audio(project(), {"--threads", "0"}).exit_code, 2);
  EXPECT_EQ(ts::run({VELNOMAR_DEVTOOL, "area-audio", dir.file("p.json")}).exit_code, 2);
}

}  // namespace
