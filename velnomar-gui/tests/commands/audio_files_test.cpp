// probe_audio, scan_audio_folder and import_edit_master on kit files and
// constructed damage: the facts each container gives, the pad of a last partial
// frame, and every refusal with its exact text. (import_tags is checked from
// outside, against python3-mutagen's tags.)
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <string>

#include "command_harness.h"
#include "sacd/audio/container/dff_read.h"
#include "sacd/audio/container/edit_master_read.h"
#include "sacd/base/path_query.h"
#include "sacd/base/posix_file.h"
#include "velnomar/gui/json_text.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testkit/edit_master.h"
#include "velnomar/testsupport/testsupport.h"

namespace velnomar::gui {
namespace {

namespace kit = velnomar::testkit;
namespace ts = velnomar::testsupport;
using test::Outcome;
using test::rejected;

// The length counts one channel only: five channels of three frames make 4704 x 3 x 5 = 70,560
// bytes of sound.
kit::DsdAudio audio(std::uint32_t channels, std::uint64_t bytes_per_channel) {
  kit::SignalOptions o;
  o.kind = kit::SignalKind::Noise;
  return kit::generate_dsd(channels, bytes_per_channel, o);
}

// Only the path is escaped; key and lang go in as they are, so they must need no escaping. The key
// differs by command: "path" for a probe or an import, "dir" for a scan.
std::string path_args(const char* key, const std::string& path, const char* lang = "en") {
  return std::string(R"({")") + key + R"(":)" + json_string(path).text + R"(,"lang":")" + lang + "\"}";
}

// The answer is compared as text, so the order of the keys and the lack of spaces count. pad_ms is
// ready JSON, "null" when the last frame is whole, and the one frame count fills both frames and
// durationFrames.
std::string probe_record(const char* container, std::uint32_t rate, int channels, const char* coding,
                         std::uint64_t dsd_len, std::uint64_t frames, const std::string& pad_ms,
                         std::uint32_t pause = 0) {
  const std::string f = std::to_string(frames);
  return std::string(R"({"container":")") + container + R"(","sampleRate":)" + std::to_string(rate) +
         R"(,"channels":)" + std::to_string(channels) + R"(,"coding":")" + coding + R"(","dsdLen":)" +
         std::to_string(dsd_len) + R"(,"frames":)" + f + R"(,"durationFrames":)" + f + R"(,"padMs":)" + pad_ms +
         R"(,"pauseInFile":)" + std::to_string(pause) + "}";
}

class AudioFiles : public test::FilesTest {};

TEST_F(AudioFiles, ProbeTellsTheFactsOfEachContainer) {
  const kit::DsdAudio ten_and_two = audio(2, kit::kFrameBytes * 10 + 1);  // 4704 x 2 x 10 + 2 bytes
  const kit::DsdAudio five = audio(5, kit::kFrameBytes * 3);
  kit::DffChunk fast_dff = kit::dff_layout(five);
  // Twice the usual 2,822,400 Hz. The DSF file below gets the same rate, and the table shows that
  // DSDIFF is accepted with it while DSF is refused.
  fast_dff.find("PROP")->find("FS  ")->body = kit::dff_u32_body(5'644'800);
  kit::DsfFields fast_dsf;
  fast_dsf.sampling_frequency = 5'644'800;
  kit::DffChunk many = kit::dff_layout(five);
  // Only the list of channel names grows to 300; the sound itself still has five channels, so the
  // refusal comes from what the header declares.
  many.find("PROP")->find("CHNL")->body = kit::dff_chnl_body(std::vector<std::string>(300, "C000"));
  // Frames of a DST file come from FRTE alone, whatever its frames hold.
  const kit::Bytes dst = kit::dff_dst_bytes(2, std::vector<kit::Bytes>(7, kit::Bytes{0x12, 0x34}));
  // The eleventh frame holds 1 of its 4704 bytes per channel, so 4703 are missing. One channel
  // takes 2,822,400 / 8 = 352,800 bytes a second, which makes about 13.33 ms of pad.
  const std::string pad = json_number(4703.0 * 1000.0 / 352'800.0).text;

  struct Case {
    const char* what;
    std::string path;
    Outcome en, ru;
  };
  const std::string folder = dir_.file("folder.dff");
  std::filesystem::create_directory(folder);
  // An empty second outcome means that the Russian answer is not checked. A partial frame is left
  // out of the frame count, so ten frames and a byte give 10, while the length keeps the byte: 2 x
  // 47,041 = 94,082. The DST length is 18 + 7 x 14 = 116, chunk headers included.
  const Case cases[] = {
      {"plain DSDIFF with a partial frame", write("a.dff", kit::dff_bytes(ten_and_two)),
       {Settled::Resolved, probe_record("DSDIFF", 2'822'400, 2, "DSD", 94'082, 10, pad)}, {}},
      {"DSF in capitals, partial frame", write("b.DSF", kit::dsf_bytes(ten_and_two)),
       {Settled::Resolved, probe_record("DSF", 2'822'400, 2, "DSD", 94'082, 10, pad)}, {}},
      {"whole frames", write("c.dff", kit::dff_bytes(five)),
       {Settled::Resolved, probe_record("DSDIFF", 2'822'400, 5, "DSD", 70'560, 3, "null")}, {}},
      // The DST sound: FRTE (12 + 6 bytes) and seven DSTF chunks of 12 + 2 bytes.
      {"DST", write("d.dff", dst), {Settled::Resolved, probe_record("DSDIFF", 2'822'400, 2, "DST", 116, 7, "null")}, {}},
      {"DSDIFF at DSD128", write("e.dff", kit::dff_write(fast_dff)),
       {Settled::Resolved, probe_record("DSDIFF", 5'644'800, 5, "DSD", 70'560, 3, "null")}, {}},
      {"DSF at DSD128", write("f.dsf", kit::dsf_bytes(five, fast_dsf)), rejected("unsupported sample rate"),
       rejected("неподдерживаемая частота дискретизации")},
      {"300 channels", write("g.dff", kit::dff_write(many)), rejected("the audio file declares too many channels"),
       rejected("звуковой файл заявляет слишком много каналов")},
      {"a WAV file is read as DSDIFF", write("h.wav", kit::Bytes(64, 0x52)), rejected("not a DSDIFF (.dff) DSD file"),
       {}},
      {"a folder is read as DSDIFF", folder, rejected("the file could not be read"), rejected("файл не прочитался")},
      {"no file", dir_.file("none.dff"), rejected("file not found"), rejected("файл не найден")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(h_.call("probe_audio", path_args("path", c.path)), c.en);
    if (!c.ru.json.empty()) {
      EXPECT_EQ(h_.call("probe_audio", path_args("path", c.path, "ru")), c.ru);
    }
  }
}

// The page writes the probe's pause into the project: markers that could not be
// read refuse the file as a header that could not be read does, never answer
// a pause of 0.
TEST_F(AudioFiles, ProbeRefusesAFileWhoseMarkersCannotBeRead) {
  namespace mt = sacd::audio::mark_type;
  kit::DffChunk tree = kit::dff_layout(audio(2, kit::kFrameBytes * 3));
  kit::KitDiin diin;
  // The program starts at 0 and the track at 150, so the expected pause is 150. A pause other than
  // 0 matters here: an answer that had lost the markers could not look right.
  diin.marks = {kit::kit_mark_at(0, mt::ProgramStart), kit::kit_mark_at(150, mt::TrackStart)};
  tree.children.push_back(kit::kit_diin_chunk(diin));
  const std::string file = write("marked.dff", kit::dff_write(tree));
  EXPECT_EQ(h_.call("probe_audio", path_args("path", file)),
            (Outcome{Settled::Resolved, probe_record("DSDIFF", 2'822'400, 2, "DSD", 28'224, 3, "null", 150)}));
  // The reads of the header, then of the markers.
  int header_reads = 0;
  int marker_reads = 0;
  {
    // A counter, not a failure: with the largest possible skip it lets the reads through and only
    // counts them. The block ends its life before the real faults are set.
    const sacd::ScopedIoFault counter(sacd::IoOp::Read, EIO, "marked.dff", std::numeric_limits<int>::max());
    ASSERT_TRUE(sacd::audio::open_dff_file(file).has_value());
    header_reads = static_cast<int>(counter.matched());
    ASSERT_TRUE(sacd::audio::read_dff_markers(file).has_value());
    // The count runs on from the header's reads, so those are taken off.
    marker_reads = static_cast<int>(counter.matched()) - header_reads;
  }
  // With no marker reads the loop below would not run, and the test would pass without checking
  // anything.
  ASSERT_GT(marker_reads, 0);
  // Calls are numbered from 0: with 5 header reads and 3 marker reads, k takes 5, 6 and 7. This
  // relies on the probe reading the file in the same order as the two calls counted above.
  for (int k = header_reads; k < header_reads + marker_reads; ++k) {
    SCOPED_TRACE("read " + std::to_string(k) + " fails");
    const sacd::ScopedIoFault fault(sacd::IoOp::Read, EIO, "marked.dff", sacd::ScopedIoFault::OnlyCall{k});
    EXPECT_EQ(h_.call("probe_audio", path_args("path", file)), rejected("the file could not be read"));
    // Shows that the probe really reached this read, so the refusal comes from the fault set here.
    EXPECT_TRUE(fault.fired());
  }
  // The Russian text is checked on the first marker read alone.
  const sacd::ScopedIoFault fault(sacd::IoOp::Read, EIO, "marked.dff", sacd::ScopedIoFault::OnlyCall{header_reads});
  EXPECT_EQ(h_.call("probe_audio", path_args("path", file, "ru")), rejected("файл не прочитался"));
}

TEST_F(AudioFiles, ScanListsOneLevelSortedByLowerCasedNames) {
  const std::string music = dir_.file("music");
  std::filesystem::create_directories(music + "/sub");
  // Four of these must not be listed: ".dff" has no name before its ending, "x.wav" and
  // "notes.dff.txt" end otherwise, and "sub/inner.dff" lies a level deeper.
  for (const char* name : {"c.dff", "B.dff", "a.dsf", "ÉCHO.dff", "zebra.DSF", "été.dsf", "Été.dff", ".dff", "x.wav",
                           "notes.dff.txt", "sub/inner.dff", "\xFF.dff"}) {
    // The files are empty, so the scan cannot depend on reading any sound from them.
    ts::write_file(music + "/" + name, "");
  }
  std::filesystem::create_directory(music + "/folder.dsf");  // only the name is looked at
  const Outcome out = h_.call("scan_audio_folder", path_args("dir", music));
  ASSERT_EQ(out.how, Settled::Resolved) << out.json;
  // "été.dsf" and "Été.dff" have one key each ("été.dsf" / "été.dff"); "\xFF" reads as U+FFFD, after every letter.
  const std::string m = music + "/";
  // Plain byte order would put "B.dff" before "a.dsf"; lower-cased keys put it after. "ÉCHO.dff"
  // comes ahead of both "été" names because its key is "écho.dff" and c sorts before t.
  EXPECT_EQ(out.json, write_json_text([&](json::CompactWriter& w) {
                        w.begin_array();
                        for (const std::string name : {"a.dsf", "B.dff", "c.dff", "folder.dsf", "zebra.DSF", "ÉCHO.dff",
                                                       "Été.dff", "été.dsf", "\xEF\xBF\xBD.dff"}) {
                          w.element();
                          w.string(m + name);
                        }
                        w.end_array();
                      }).text);
  const std::string empty = dir_.file("empty");
  std::filesystem::create_directory(empty);
  // A folder with nothing to list is an answer, not a refusal.
  EXPECT_EQ(h_.call("scan_audio_folder", path_args("dir", empty)), (Outcome{Settled::Resolved, "[]"}));
}

// The page writes the scan's paths into the project: a folder named relative
// to the working folder gives absolute paths, so the project builds from any folder.
TEST_F(AudioFiles, ScanOfARelativeFolderAnswersAbsolutePaths) {
  std::filesystem::create_directories(dir_.file("music"));
  ts::write_file(dir_.file("music/a.dff"), "");
  const std::filesystem::path before = std::filesystem::current_path();
  // The working folder belongs to the whole process, so both scans run first and it is put back
  // before anything is compared; otherwise later tests would start in this test's folder.
  std::filesystem::current_path(dir_.path());
  const Outcome plain = h_.call("scan_audio_folder", path_args("dir", "music"));
  // The leading "./" and the closing slash must not show in the answer: both spellings have to
  // give the same path.
  const Outcome dotted = h_.call("scan_audio_folder", path_args("dir", "./music/"));
  std::filesystem::current_path(before);
  const std::string want = "[" + json_string(dir_.file("music/a.dff")).text + "]";
  EXPECT_EQ(plain, (Outcome{Settled::Resolved, want}));
  EXPECT_EQ(dotted, (Outcome{Settled::Resolved, want}));
}

TEST_F(AudioFiles, ScanSortsEqualKeysInListingOrder) {
  // Names equal once lower-cased keep the order the system lists them in.
  const std::string d = dir_.file("same");
  std::filesystem::create_directory(d);
  for (const char* name : {"Take.dff", "TAKE.dff", "take.dff"}) ts::write_file(d + "/" + name, "");
  // The expected order is read from the system rather than written down, since it differs between
  // file systems. A sort that is not stable could swap these names, whose keys are all "take.dff".
  const auto listed = sacd::list_folder(d);
  ASSERT_TRUE(listed);
  const Outcome out = h_.call("scan_audio_folder", path_args("dir", d));
  EXPECT_EQ(out.json, write_json_text([&](json::CompactWriter& w) {
                        w.begin_array();
                        for (const std::string& name : *listed) {
                          w.element();
                          w.string(d + "/" + name);
                        }
                        w.end_array();
                      }).text);
}

TEST_F(AudioFiles, ScanRefusals) {
  const std::string file = write("a.dff", {});
  const std::string d = dir_.file("d");
  std::filesystem::create_directory(d);
  ts::write_file(d + "/x.dff", "");
  // A regular file in the folder's place is refused with the cause the system gives for a path
  // that runs through a non-folder.
  EXPECT_EQ(h_.call("scan_audio_folder", path_args("dir", file)),
            rejected("could not read the folder " + file + ": a folder on the way is not a folder"));
  EXPECT_EQ(h_.call("scan_audio_folder", path_args("dir", dir_.file("none"), "ru")),
            rejected("не удалось прочитать папку " + dir_.file("none") + ": файл не найден"));
  // The skip lets the first read of the folder succeed and fails the next, so the message speaks
  // of an entry in the folder and not of the folder itself.
  sacd::ScopedIoFault fault(sacd::IoOp::Read, EIO, d, /*skip=*/1);
  EXPECT_EQ(h_.call("scan_audio_folder", path_args("dir", d)),
            rejected("could not read an entry in " + d + ": the file could not be read"));
  EXPECT_TRUE(fault.fired());
}

TEST_F(AudioFiles, ImportEditMasterRefusals) {
  constexpr std::uint16_t kStart = 0;
  // Builds an Edited Master of 200 two-byte frames with the given channel count and markers, the
  // two things the first two refusals turn on.
  auto em = [](std::uint32_t channels, std::vector<kit::KitMark> marks) {
    kit::KitEditMaster e;
    e.channels = channels;
    e.dst_frames.assign(200, kit::Bytes{0x12, 0x34});
    kit::KitDiin diin;
    diin.marks = std::move(marks);
    e.diins = {diin};
    return kit::kit_edit_master_bytes(e);
  };
  // This file has the same unfinished track as the next one, yet its refusal names the channels:
  // that check comes ahead of the one on the markers.
  const std::string four = write("four.dff", em(4, {kit::kit_mark_at(0, kStart)}));
  // The channel count is allowed here, so the lone start marker is what gets refused.
  const std::string open = write("open.dff", em(2, {kit::kit_mark_at(0, kStart)}));
  EXPECT_EQ(h_.call("import_edit_master", path_args("path", four)),
            rejected("the Edited Master could not be imported: an unsupported channel count (SACD allows 2, 5 or 6)"));
  EXPECT_EQ(h_.call("import_edit_master", path_args("path", open)),
            rejected("the Edited Master could not be imported: track 1 is started and never ended - the last track "
                     "needs a TrackStop marker"));
  // A folder given as the file checks that a read failure also gets the import's own opening
  // words, here in Russian.
  EXPECT_EQ(h_.call("import_edit_master", path_args("path", dir_.path(), "ru")),
            rejected("сведённый мастер загрузить не удалось: файл не прочитался"));
}

}  // namespace
}  // namespace velnomar::gui
