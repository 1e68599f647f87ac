// From outside: ffprobe and ffmpeg, and python3-mutagen, judge what the
// container readers make of kit files (through velnomar-devtool probe-audio,
// id3-parse and id3-write), and the devtool's refusal lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "container_test_util.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

using namespace velnomar::testkit;
namespace ts = velnomar::testsupport;
using container_test::devtool;
using container_test::have_mutagen;
using container_test::kPython;

// Splits at the first space or equals sign, which serves both the devtool's "key value" lines and
// ffprobe's "key=value" lines. Later separators stay in the value, a line without one is dropped,
// and a repeated key keeps its last value.
std::map<std::string, std::string> chunk_key_values(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto sep = line.find_first_of(" =");
    if (sep != std::string::npos) out[line.substr(0, sep)] = line.substr(sep + 1);
  }
  return out;
}

std::map<std::string, std::string> probe(const std::string& path) {
  const auto r = devtool({"probe-audio", path});
  // A function that returns a value can't use ASSERT, so a failed run is recorded and the caller
  // goes on with whatever was printed.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return chunk_key_values(r.out);
}

std::map<std::string, std::string> ffprobe(const std::string& path) {
  // Counting packets makes ffprobe read the whole stream, which nb_read_packets needs. The nw=1
  // option leaves out the section lines, so that plain key=value lines remain.
  const auto r = ts::run({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "a:0", "-show_entries",
                          "stream=codec_name,channels,sample_rate,nb_read_packets", "-of", "default=nw=1", path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return chunk_key_values(r.out);
}

TEST(ContainerOutside, FfprobeAgreesWithProbeAudio) {
  REQUIRE_CHECKER(ts::have_program("ffprobe") && ts::have_program("ffmpeg"), "ffmpeg");
  ts::TempDir dir;
  SignalOptions o;
  o.seed = 3;
  const DsdAudio stereo = generate_dsd_frames(2, 20, o);
  const DsdAudio six = generate_dsd_frames(6, 8, o);
  ASSERT_TRUE(write_file_bytes(dir.file("s.dff"), dff_bytes(stereo)));
  ASSERT_TRUE(write_file_bytes(dir.file("m.dff"), dff_bytes(six)));
  ASSERT_TRUE(write_file_bytes(dir.file("s.dsf"), dsf_bytes(stereo)));
  // The upper-case extension is deliberate: the rows below expect it to be read like the
  // lower-case one.
  ASSERT_TRUE(write_file_bytes(dir.file("m.DSF"), dsf_bytes(six)));
  // The DST row is made from the six-channel file, so its frame count has to come out as the 8
  // frames generated above.
  const auto enc = devtool({"dst-encode", "--level", "turbo", dir.file("m.dff"), dir.file("m-dst.dff")});
  ASSERT_EQ(enc.exit_code, 0) << enc.err;

  const struct {
    const char* file;
    const char* codec;
    const char* coding;
    int channels;
  } rows[] = {
      {"s.dff", "dsd_msbf", "dsd", 2},
      {"m.dff", "dsd_msbf", "dsd", 6},
      {"s.dsf", "dsd_lsbf_planar", "dsd", 2},
      {"m.DSF", "dsd_lsbf_planar", "dsd", 6},
      {"m-dst.dff", "dst", "dst", 6},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    const std::string path = dir.file(r.file);
    // The maps are not const because operator[] is used on them; a missing key then reads as an
    // empty string and fails its comparison, or makes stoull throw.
    auto ours = probe(path);
    auto theirs = ffprobe(path);
    EXPECT_EQ(theirs["codec_name"], r.codec);
    EXPECT_EQ(ours["coding"], r.coding);
    EXPECT_EQ(ours["channels"], std::to_string(r.channels));
    EXPECT_EQ(theirs["channels"], ours["channels"]);
    // For DSD, ffprobe counts bytes per channel and second while the devtool counts bits: 352,800
    // against 2,822,400.
    EXPECT_EQ(std::stoull(ours["rate"]), 8 * std::stoull(theirs["sample_rate"]));
    if (std::string(r.coding) == "dst") {
      // A DST frame is one packet, so ffprobe's packet count checks the frame count independently.
      EXPECT_EQ(theirs["nb_read_packets"], ours["frames"]);
      EXPECT_EQ(ours["frames"], "8");
      EXPECT_EQ(ours["dstf"], "8");
      EXPECT_EQ(ours["ids"], "MLFT,MRGT,C,LFE,LS,RS");
    }
  }
  EXPECT_EQ(probe(dir.file("s.dff"))["ids"], "SLFT,SRGT");
  EXPECT_EQ(probe(dir.file("m.DSF"))["ids"], "MLFT,MRGT,C,LFE,LS,RS");
  EXPECT_EQ(probe(dir.file("s.dsf"))["ids"], "none");  // channel type 2 names no identifiers
  EXPECT_EQ(probe(dir.file("m.DSF"))["channel_type"], "7");

  // The sound bytes ffmpeg copies out are the bytes at sound_offset.
  for (const char* f : {"s.dff", "m.dff"}) {
    SCOPED_TRACE(f);
    auto ours = probe(dir.file(f));
    // Stream copy into the raw data format writes the packets to standard output without decoding
    // or a container, so they can be compared with the bytes in the file.
    const auto copy = ts::run({"ffmpeg", "-nostdin", "-v", "error", "-i", dir.file(f), "-map", "0:a", "-c", "copy",
                               "-f", "data", "-"});
    ASSERT_EQ(copy.exit_code, 0) << copy.err;
    const std::string file = ts::read_file(dir.file(f));
    const auto at = std::stoull(ours["sound_offset"]);
    const auto len = std::stoull(ours["sound_bytes"]);
    // Checked first because substr throws when it starts past the end and silently shortens a
    // length that runs over it.
    ASSERT_LE(at + len, file.size());
    EXPECT_EQ(copy.out.size(), len);
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print the binary sound data.
    EXPECT_TRUE(copy.out == file.substr(at, len));
  }
}

TEST(ContainerOutside, ProbeAudioRefusals) {
  ts::TempDir dir;
  SignalOptions o;
  const DsdAudio stereo = generate_dsd_frames(2, 1, o);
  DsfFields f;
  // Channel type 5 doesn't go with the two channels of the audio; the rest of the header stays as
  // generated.
  f.channel_type = 5;
  ASSERT_TRUE(write_file_bytes(dir.file("bad.dsf"), dsf_bytes(stereo, f)));
  auto r = devtool({"probe-audio", dir.file("bad.dsf")});
  EXPECT_EQ(r.exit_code, 1);
  // A refusal leaves standard output empty and puts one line on standard error, so scripts never
  // see half a result.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "refused: ChannelLayoutMismatch { channel_type: 5, channel_num: 2 }; reason 24: the file declares an "
            "inconsistent channel layout (channelType vs channelNum)\n");

  const auto enc_in = dir.file("p.dff");
  // The two frames are filler bytes, not real DST data. The probe still succeeds, since it reports
  // the structure of the container and doesn't depend on decoding the frames.
  ASSERT_TRUE(write_file_bytes(enc_in, dff_dst_bytes(2, {Bytes(30, 1), Bytes(31, 2)})));
  EXPECT_EQ(devtool({"probe-audio", enc_in}).out,
            "container dff\nchannels 2\nids SLFT,SRGT\nrate 2822400\ncoding dst\nframes 2\ndstf 2\n");
  // The file just accepted is refused under --strict, which insists on a "DSD " chunk where this
  // one carries DST sound.
  r = devtool({"probe-audio", "--strict", enc_in});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "refused: MissingChunk { id: \"DSD \" }; reason 2: the file is missing a required DSDIFF chunk\n");

  r = devtool({"probe-audio", dir.file("absent.dff")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "refused: Io { class: NotFound }; reason 13: file not found\n");

  // One frame is 2,822,400 / 75 / 8 = 4704 bytes a channel, which needs two of DSF's 4096-byte
  // blocks. The sound starts at 92, after the 28-byte DSD chunk, the 52-byte fmt chunk and the
  // 12-byte header of the data chunk.
  ASSERT_TRUE(write_file_bytes(dir.file("s.dsf"), dsf_bytes(stereo)));
  EXPECT_EQ(devtool({"probe-audio", dir.file("s.dsf")}).out,
            "container dsf\nchannels 2\nids none\nrate 2822400\ncoding dsd\nchannel_type 2\nbytes_per_channel 4704\n"
            "blocks 2\nsound_offset 92\n");
}

// Mutagen's reading of the facts of a DSF file.
TEST(ContainerOutside, MutagenReadsTheDsfFacts) {
  REQUIRE_CHECKER(have_mutagen(), "python3-mutagen");
  ts::TempDir dir;
  SignalOptions o;
  const DsdAudio five = generate_dsd(5, 5000, o);
  ASSERT_TRUE(write_file_bytes(dir.file("f.dsf"), dsf_bytes(five)));
  const auto m = ts::run({kPython, "-c",
                          "import sys, mutagen.dsf as d\n"
                          "f = d.DSF(sys.argv[1]).info.fmt_chunk\n"
                          "print('samples', f.sample_count)\nprint('type', f.channel_type)\n"
                          "print('channels', f.channel_num)\n",
                          dir.file("f.dsf")});
  ASSERT_EQ(m.exit_code, 0) << m.err;
  auto theirs = chunk_key_values(m.out);
  auto ours = probe(dir.file("f.dsf"));
  // Mutagen gives one-bit samples per channel and the devtool bytes, hence the factor of 8: 4704
  // bytes would be 37,632 samples.
  EXPECT_EQ(std::stoull(theirs["samples"]), 8 * std::stoull(ours["bytes_per_channel"]));
  EXPECT_EQ(theirs["type"], ours["channel_type"]);
  EXPECT_EQ(theirs["channels"], ours["channels"]);
}

// Tags that mutagen writes, in v2.3 and v2.4, read as mutagen reads them; tags
// id3-write makes, read by mutagen with the right encodings.
TEST(ContainerOutside, MutagenAndOurId3AgreeBothWays) {
  REQUIRE_CHECKER(have_mutagen(), "python3-mutagen");
  ts::TempDir dir;
  // Takes the path, the tag version and the album's encoding number as arguments. The doubled
  // backslashes leave the escapes for Python to read. U+1D11E lies outside the BMP, so in UTF-16
  // it tests that a surrogate pair is joined into one character.
  const char* writer =
      "import sys\n"
      "from mutagen.id3 import ID3, TIT2, TPE1, TALB, TRCK, TPOS, TYER, TXXX, Encoding\n"
      "t = ID3()\n"
      "t.add(TIT2(encoding=Encoding.UTF16, text='\\u041c\\u0438\\u0440 \\U0001d11e'))\n"
      "t.add(TPE1(encoding=Encoding.LATIN1, text='Caf\\u00e9'))\n"
      "t.add(TALB(encoding=int(sys.argv[3]), text='Line one\\nline two'))\n"
      "t.add(TRCK(encoding=Encoding.LATIN1, text='3/12'))\n"
      "t.add(TPOS(encoding=Encoding.LATIN1, text='1/2'))\n"
      "t.add(TXXX(encoding=Encoding.UTF16, desc='SACD_ALBUM_TITLE', text='\\u00c9t\\u00e9'))\n"
      "t.add(TXXX(encoding=Encoding.LATIN1, desc='PERFORMER', text='Someone'))\n"
      "open(sys.argv[1], 'wb').close()\n"
      "t.save(sys.argv[1], v2_version=int(sys.argv[2]))\n";
  for (const char* version : {"3", "4"}) {
    SCOPED_TRACE(std::string("v2.") + version);
    const std::string path = dir.file(std::string("m") + version + ".id3");
    // v2.4 may carry UTF-8 (encoding 3); v2.3 UTF-16 big-endian has no place, so UTF-16.
    const auto w = ts::run({kPython, "-c", writer, path, version, std::string(version) == "4" ? "3" : "1"});
    ASSERT_EQ(w.exit_code, 0) << w.err;
    const auto ours = devtool({"id3-parse", path});
    ASSERT_EQ(ours.exit_code, 0) << ours.err;
    // The line break in the album is printed as a backslash and n, which keeps each tag on one
    // line. "3/12" and "1/2" are split into number and total. The TXXX frame described as
    // PERFORMER becomes a tag of its own, while the other one is listed under user.
    EXPECT_EQ(ours.out,
              "tag title \xD0\x9C\xD0\xB8\xD1\x80 \xF0\x9D\x84\x9E\n"
              "tag artist Caf\xC3\xA9\n"
              "tag album Line one\\nline two\n"
              "tag performer Someone\n"
              "tag track 3\ntag track_total 12\ntag disc 1\ntag disc_total 2\n"
              "user SACD_ALBUM_TITLE=\xC3\x89t\xC3\xA9\n");
  }

  const std::string ours = dir.file("ours.id3");
  const auto w = devtool({"id3-write", ours, "TIT2=Caf\xC3\xA9", "TPE1=\xD0\x9C\xD0\xB8\xD1\x80", "TRCK=7",
                          "TYER=1999"});
  ASSERT_EQ(w.exit_code, 0) << w.err;
  // Without translate=False mutagen would turn TYER into its v2.4 counterpart and the lookup of
  // TYER would fail. Printing with ascii() keeps the output the same under any locale.
  const auto m = ts::run({kPython, "-c",
                          "import sys\nfrom mutagen.id3 import ID3\n"
                          "t = ID3(sys.argv[1], translate=False)\n"
                          "print('version', '%d.%d' % t.version[:2])\n"
                          "for k in ('TIT2', 'TPE1', 'TRCK', 'TYER'):\n"
                          "    f = t[k]\n"
                          "    print(k, int(f.encoding), ascii(f.text[0]))\n",
                          ours});
  ASSERT_EQ(m.exit_code, 0) << m.err;
  // Text that fits Latin-1 is written with encoding 0, even with an accent; the Cyrillic artist
  // needs UTF-16, encoding 1.
  EXPECT_EQ(m.out,
            "version 2.3\n"
            "TIT2 0 'Caf\\xe9'\n"
            "TPE1 1 '\\u041c\\u0438\\u0440'\n"
            "TRCK 0 '7'\n"
            "TYER 0 '1999'\n");

  // A DSF's trailing tag read by mutagen through the metadata pointer, and by us at that offset.
  SignalOptions o;
  DsfFields f;
  const std::string tag = ts::read_file(ours);
  f.trailing_tag = Bytes(tag.begin(), tag.end());
  const std::string dsf = dir.file("tagged.dsf");
  const Bytes bytes = dsf_bytes(generate_dsd(2, 100, o), f);
  ASSERT_TRUE(write_file_bytes(dsf, bytes));
  const auto mt = ts::run({kPython, "-c",
                           "import sys, mutagen.dsf as d\nprint(d.DSF(sys.argv[1]).tags['TIT2'].text[0])\n", dsf});
  ASSERT_EQ(mt.exit_code, 0) << mt.err;
  EXPECT_EQ(mt.out, "Caf\xC3\xA9\n");
  // The tag is the last thing in the DSF, so its offset is the full size less its own length.
  const auto at = std::to_string(bytes.size() - f.trailing_tag.size());
  EXPECT_EQ(devtool({"id3-parse", dsf, at}).out,
            "tag title Caf\xC3\xA9\ntag artist \xD0\x9C\xD0\xB8\xD1\x80\ntag track 7\ntag year 1999\n");
  // With no offset given, parsing meets the DSF's own header instead of a tag; the metadata
  // pointer isn't followed.
  const auto refused = devtool({"id3-parse", dsf});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "refused: NotId3\n");
}

}  // namespace
