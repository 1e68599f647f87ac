// From outside: ffprobe and python3-mutagen read kit Edited Masters and tagged
// track files, and their readings are compared with what velnomar-devtool
// read-em and probe-audio print.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "container_test_util.h"
#include "velnomar/testkit/edit_master.h"
#include "velnomar/testkit/id3_tags.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

using namespace velnomar::testkit;
using container_test::kit_audio;
namespace ts = velnomar::testsupport;
using container_test::devtool;
using container_test::have_mutagen;
using container_test::kPython;

// "key value" lines; the first line of a key wins.
std::map<std::string, std::string> em_key_values(const std::string& text, char sep = ' ') {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Only the first separator splits the line, so values may contain it: "id3 0 title First
    // track" becomes key "id3" with value "0 title First track". Lines without a separator are
    // dropped.
    const auto at = line.find(sep);
    if (at != std::string::npos) out.emplace(line.substr(0, at), line.substr(at + 1));
  }
  return out;
}

Bytes title_artist_tag(const std::string& title) {
  Id3KitTag t;
  t.frames.push_back(id3_text_frame("TIT2", 0, title));
  t.frames.push_back(id3_text_frame("TPE1", 0, "Kit Artist"));
  return id3_tag_bytes(t);
}

// Both codings carry the same names, marks and tags, so a caller varies only the channels, the
// coding and the length. Marks sit at frames 0, 75 and 150, so a master of a few frames has marks
// beyond its own end.
KitEditMaster master(std::uint32_t channels, bool dst, std::uint32_t frames) {
  KitEditMaster em;
  em.channels = channels;
  if (dst) {
    // Each frame is 40 filler bytes holding its index, not decodable DST. That is enough for
    // readers that look only at the chunk structure.
    for (std::uint32_t i = 0; i < frames; ++i) em.dst_frames.push_back(Bytes(40, std::uint8_t(i)));
  } else {
    // One frame is 1/75 second: 2822400 bits per second / 8 / 75 = 4704 bytes per channel.
    em.audio = kit_audio(channels, 4704 * std::uint64_t{frames});
  }
  KitDiin d;
  d.artist = "Outside Artist";
  d.title = "Outside Title";
  d.emid = Bytes{0x0A, 0xBC};
  d.marks = {kit_mark_at(0, 2), kit_mark_at(75, 0, "t1", 1), kit_mark_at(150, 0, "t2")};
  em.diins.push_back(d);
  em.id3_tags = {title_artist_tag("First track"), title_artist_tag("Second track")};
  return em;
}

TEST(EditMasterOutside, ReadEmPrintsTheRecord) {
  ts::TempDir dir;
  const std::string path = dir.file("m.dff");
  ASSERT_TRUE(write_file_bytes(path, kit_edit_master_bytes(master(2, true, 4))));
  const auto r = devtool({"read-em", path});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The whole output is compared, so a new, missing or reordered line fails here. The empty mark
  // text leaves a trailing space after "marker 2 0 0". The spans are refused because the mark at
  // 75 lies past the 4 frames, yet the exit code stays 0 and the tags still follow.
  EXPECT_EQ(r.out,
            "channels 2\nids SLFT,SRGT\ncoding dst\nframes 4\nframe_rate 75\ndsti 4\nabss none\nlsco none\n"
            "diin_chunks 1\nmark_chunks 3\nmarkers_set_aside 0\nmax_mark_channel 0\nemid 0ABC\n"
            "artist Outside Artist\ntitle Outside Title\nfirst_track_start_offset 75\n"
            "marker 2 0 0 \nmarker 0 75 1 t1\nmarker 0 150 0 t2\n"
            "spans refused: PastEnd { position: 75, total: 4 }\n"
            "id3 0 title First track\nid3 0 artist Kit Artist\nid3 1 title Second track\nid3 1 artist Kit Artist\n");
  // A complete FRM8 header whose size, 4, covers just the form type "DSD ". No chunk follows, so
  // the refusal names the first required chunk, FVER.
  ASSERT_TRUE(write_file_bytes(path, Bytes{'F', 'R', 'M', '8', 0, 0, 0, 0, 0, 0, 0, 4, 'D', 'S', 'D', ' '}));
  const auto bad = devtool({"read-em", path});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.err, "refused: MissingChunk { id: \"FVER\" }; reason 2: the file is missing a required DSDIFF chunk\n");
}

TEST(EditMasterOutside, FfprobeReadsChannelsArtistAndTitle) {
  REQUIRE_CHECKER(ts::have_program("ffprobe"), "ffmpeg");
  ts::TempDir dir;
  for (std::uint32_t channels : {2u, 6u}) {
    SCOPED_TRACE(channels);
    const std::string path = dir.file("m" + std::to_string(channels) + ".dff");
    ASSERT_TRUE(write_file_bytes(path, kit_edit_master_bytes(master(channels, false, 3))));
    // With nw=1 ffprobe leaves out the section wrappers and prints bare key=value lines; format
    // tags get the prefix "TAG:".
    const auto ff = ts::run({"ffprobe", "-v", "error", "-show_entries", "stream=channels:format_tags=artist,title",
                             "-of", "default=nw=1", path});
    ASSERT_EQ(ff.exit_code, 0) << ff.err;
    const auto theirs = em_key_values(ff.out, '=');
    const auto ours = em_key_values(devtool({"read-em", path}).out);
    // at() throws when a key is absent, so a field that either program fails to print ends the
    // test instead of comparing two empty strings.
    EXPECT_EQ(theirs.at("channels"), ours.at("channels"));
    EXPECT_EQ(theirs.at("TAG:artist"), ours.at("artist"));
    EXPECT_EQ(theirs.at("TAG:title"), ours.at("title"));
  }
}

TEST(EditMasterOutside, MutagenLengthAndFirstTag) {
  REQUIRE_CHECKER(have_mutagen(), "python3-mutagen");
  ts::TempDir dir;
  // Mutagen gives the length in seconds. Six frames are 0.08 s, and 0.08 * 75 rounds back to 6
  // whatever the floating-point error.
  const char* script =
      "import sys\n"
      "from mutagen.dsdiff import DSDIFF\n"
      "f = DSDIFF(sys.argv[1])\n"
      "print('frames', round(f.info.length * 75))\n"
      "print('channels', f.info.channels)\n"
      "print('title', f.tags['TIT2'].text[0])\n";
  for (bool dst : {false, true}) {
    SCOPED_TRACE(dst ? "DST" : "DSD");
    const std::string path = dir.file(dst ? "dst.dff" : "dsd.dff");
    ASSERT_TRUE(write_file_bytes(path, kit_edit_master_bytes(master(5, dst, 6))));
    const auto m = ts::run({kPython, "-c", script, path});
    ASSERT_EQ(m.exit_code, 0) << m.err;
    const auto theirs = em_key_values(m.out);
    const auto ours = em_key_values(devtool({"read-em", path}).out);
    EXPECT_EQ(theirs.at("frames"), ours.at("frames"));
    EXPECT_EQ(theirs.at("channels"), ours.at("channels"));
    // Our first tag's title: the first "id3" line.
    EXPECT_EQ("0 title " + theirs.at("title"), ours.at("id3"));
  }
}

TEST(EditMasterOutside, MutagenTaggedDsfThroughProbeAudio) {
  REQUIRE_CHECKER(have_mutagen(), "python3-mutagen");
  ts::TempDir dir;
  const std::string path = dir.file("tagged.dsf");
  ASSERT_TRUE(write_file_bytes(path, dsf_bytes(kit_audio(2, 4704))));
  const char* script =
      "import sys\n"
      "from mutagen.dsf import DSF\n"
      "from mutagen.id3 import TIT2, TPE1, TALB, TRCK, TXXX\n"
      "f = DSF(sys.argv[1])\n"
      "f.add_tags()\n"
      "f.tags.add(TIT2(encoding=3, text='Mutagen title'))\n"
      "f.tags.add(TPE1(encoding=1, text='Mutagen artist \\u00e9'))\n"
      "f.tags.add(TALB(encoding=0, text='Album'))\n"
      "f.tags.add(TRCK(encoding=0, text='3/12'))\n"
      "f.tags.add(TXXX(encoding=3, desc='SACD_AREA', text='stereo'))\n"
      "f.save()\n";
  const auto m = ts::run({kPython, "-c", script, path});
  ASSERT_EQ(m.exit_code, 0) << m.err;
  const auto r = devtool({"probe-audio", path});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // One search string holds all the lines, so they must be adjacent and in this order, while the
  // output around them is free. UTF-16 text comes out as UTF-8 (C3 A9), and "3/12" is split into
  // track and total.
  EXPECT_NE(r.out.find("tag title Mutagen title\ntag artist Mutagen artist \xC3\xA9\ntag album Album\n"
                      "tag track 3\ntag track_total 12\nuser SACD_AREA=stereo\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
