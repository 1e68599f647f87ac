// velnomar-cli disc-doc as a user runs it: its refusals (English whatever
// --lang says), where the report and the JSON line go, and the failures of
// reading the image and writing the report.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "author_fixture.h"
#include "sacd/layout/image_reader.h"
#include "velnomar/testkit/test_disc.h"
#include "velnomar/testsupport/testsupport.h"
#include "programs.h"

namespace {

namespace ts = velnomar::testsupport;
namespace tk = velnomar::testkit;
using velnomar::cli::testing::folder_state;

constexpr std::string_view kDiscDocUsage =
    "usage: velnomar-cli disc-doc <image.iso> [--out <file>] [--from N --to M] [--json]\n";

using velnomar::cli::testing::run_cli;

// A two-area test disc (stereo and multichannel, unwritten audio) in `dir`.
std::string write_disc(const ts::TempDir& dir, const std::string& name = "disc.iso") {
  tk::TestDiscSpec spec;
  spec.spec_major = 2, spec.spec_minor = 0;
  spec.stereo.emplace();
  spec.stereo->hole_sectors = 40;
  spec.mch.emplace();
  spec.mch->channels = 6;
  spec.mch->hole_sectors = 30;
  auto disc = tk::TestDisc::plan(spec);
  EXPECT_TRUE(disc.has_value());
  const std::string path = dir.file(name);
  EXPECT_TRUE(disc->write(path).has_value());
  return path;
}

TEST(CliDiscDoc, RefusedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::string err;  // the refusal line; the usage line follows it
  };
  const Case cases[] = {
      {{}, "disc-doc: name the image to map"},
      {{"i.iso", "--from", "10"}, "disc-doc: a range needs both ends - give --from and --to together"},
      {{"i.iso", "--from", "20", "--to", "10"}, "disc-doc: the range starts after it ends: --from 20, --to 10"},
      {{"i.iso", "--to", "-"}, "disc-doc: --to needs a sector number, and \"-\" is not one"},
      {{"i.iso", "--to", "12a"}, "disc-doc: --to needs a sector number, and \"12a\" is not one"},
      {{"i.iso", "--to", "18446744073709551616"},
       "disc-doc: --to needs a sector number, and \"18446744073709551616\" is not one"},
      {{"i.iso", "--to", "--json"}, "disc-doc: the flag needs a value: --to"},
      {{"i.iso", "--from", "5", "--from", "x"}, "disc-doc: --from needs a sector number, and \"x\" is not one"},
      {{"i.iso", "--from", "5", "--from", "6"}, "disc-doc: --from is given twice - give it once"},
      {{"i.iso", "--out", ""}, "disc-doc: --out has an empty value - give a file"},
      {{"-"}, "disc-doc: unknown flag: -"},
      {{"i.iso", "j.iso"}, "disc-doc: extra argument: j.iso"},
  };
  const ts::TempDir dir;
  const auto before = folder_state(dir.path());
  for (const Case& c : cases) {
    for (const bool russian : {false, true}) {
      std::vector<std::string> args = {"disc-doc"};
      if (russian) args.insert(args.begin(), {"--lang", "ru"});
      for (const std::string& a : c.args) args.push_back(a == "i.iso" ? dir.file("i.iso") : a);
      const ts::RunResult r = run_cli(args);
      EXPECT_EQ(r.exit_code, 2) << c.err;
      EXPECT_EQ(r.err, c.err + "\n" + std::string(kDiscDocUsage));
      EXPECT_EQ(r.out, "");
    }
  }
  EXPECT_EQ(folder_state(dir.path()), before);
  // A value that looks like an option is the entry's refusal, alone.
  const ts::RunResult minus = run_cli({"disc-doc", "i.iso", "--from", "-3"});
  EXPECT_EQ(minus.exit_code, 2);
  EXPECT_EQ(minus.err, "unknown option: -3\n");
}

TEST(CliDiscDoc, WhereTheReportGoes) {
  const ts::TempDir dir;
  const std::string image = write_disc(dir);
  const std::regex json_line(R"(\{"spec_version":"2\.00","blocks_described":\d+,.*,"balances":true\}\n)");

  const auto disc = sacd::read_image(image);
  ASSERT_TRUE(disc.has_value());
  const std::string first_audio = std::to_string(disc->areas[0].audio.offset / 2048);
  const ts::RunResult plain = run_cli({"disc-doc", image, "--from", "+" + first_audio, "--to", first_audio});
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_NE(plain.out.find("As asked by --from " + first_audio + " --to " + first_audio), std::string::npos);
  EXPECT_EQ(plain.err, "");
  EXPECT_TRUE(plain.out.starts_with("SACD IMAGE MAP\n==============\n\nFile:        " + image + "\n"));

  const ts::RunResult json = run_cli({"--lang", "ru", "disc-doc", image, "--json"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  EXPECT_TRUE(std::regex_match(json.out, json_line)) << json.out;

  const std::string map = dir.file("map.txt");
  const ts::RunResult both = run_cli({"disc-doc", image, "--out", map, "--json"});
  ASSERT_EQ(both.exit_code, 0) << both.err;
  EXPECT_EQ(both.out, json.out);
  const ts::RunResult quiet = run_cli({"disc-doc", image, "--out", map});
  ASSERT_EQ(quiet.exit_code, 0) << quiet.err;
  EXPECT_EQ(quiet.out + quiet.err, "");
  const ts::RunResult whole = run_cli({"disc-doc", image});
  EXPECT_EQ(ts::read_file(map), whole.out);
  // An existing --out file is emptied first.
  ts::write_file(map, std::string(1 << 20, 'x'));
  ASSERT_EQ(run_cli({"disc-doc", image, "--out", map}).exit_code, 0);
  EXPECT_EQ(ts::read_file(map), whole.out);
}

TEST(CliDiscDoc, ImagesTheMapRefuses) {
  const ts::TempDir dir;
  const std::string image = write_disc(dir);
  const sacd::Bytes bytes = [&] {
    const std::string s = ts::read_file(image);
    return sacd::Bytes(s.begin(), s.end());
  }();

  // The same disc as 2064-byte frames: refused before anything is written, with --json too.
  std::string frames;
  for (std::size_t at = 0; at < bytes.size(); at += 2048) {
    frames.append(12, '\0');
    frames.append(reinterpret_cast<const char*>(bytes.data() + at), 2048);
    frames.append(4, '\0');
  }
  const std::string plant = dir.file("plant.dat");
  ts::write_file(plant, frames);
  const std::string plant_text =
      "This image has 2064-byte sectors (a master for a pressing plant). The map does not describe it: addresses in "
      "it are counted differently. Use the 2048-byte variant.\n";
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--json"}}) {
    std::vector<std::string> args = {"disc-doc", plant, "--out", dir.file("never.txt")};
    args.insert(args.end(), extra.begin(), extra.end());
    const ts::RunResult r = run_cli(args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, plant_text);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("never.txt")));
  }
  // 1,052,659 bytes are too few to be refused as a plant master.
  const std::string short_plant = dir.file("short.dat");
  ts::write_file(short_plant, frames.substr(0, 1'052'659));
  EXPECT_EQ(run_cli({"disc-doc", short_plant, "--json"}).exit_code, 0);

  // A range in the lead-in of a two-area disc, and a range on a file without audio.
  const auto disc = sacd::read_image(image);
  ASSERT_TRUE(disc.has_value());
  const std::uint64_t s0 = disc->areas[0].audio.offset / 2048, n0 = disc->areas[0].audio.len / 2048;
  const std::uint64_t s1 = disc->areas[1].audio.offset / 2048, n1 = disc->areas[1].audio.len / 2048;
  const ts::RunResult lead_in = run_cli({"disc-doc", image, "--from", "100", "--to", "200", "--json"});
  EXPECT_EQ(lead_in.exit_code, 2);
  EXPECT_EQ(lead_in.err, fmt::format("disc-doc: the range --from 100 --to 200 touches no audio sector, so the map "
                                     "would come out the same as without it. Audio is at LSN {}..{}, {}..{}.\n",
                                     s0, s0 + n0 - 1, s1, s1 + n1 - 1));
  const ts::RunResult none = run_cli({"disc-doc", short_plant, "--from", "1", "--to", "2"});
  EXPECT_EQ(none.exit_code, 2);
  EXPECT_EQ(none.err, "disc-doc: the range --from 1 --to 2 touches no audio sector: this image has none.\n");
}

TEST(CliDiscDoc, FailuresOfReadingAndWriting) {
  const ts::TempDir dir;
  const std::string image = write_disc(dir);
  const ts::RunResult folder = run_cli({"--lang", "ru", "disc-doc", dir.path()});
  EXPECT_EQ(folder.exit_code, 1);
  EXPECT_EQ(folder.err, dir.path() + ": the file could not be read as a SACD image\n");

  const std::string missing = dir.file("no/such/map.txt");
  const ts::RunResult no_folder = run_cli({"disc-doc", image, "--out", missing});
  EXPECT_EQ(no_folder.exit_code, 2);
  EXPECT_EQ(no_folder.err, missing + ": file not found\n");

  const ts::RunResult full = run_cli({"disc-doc", image, "--out", "/dev/full", "--json"});
  EXPECT_EQ(full.exit_code, 1);
  EXPECT_EQ(full.err, image + ": no space left on the disk\n");
  EXPECT_EQ(full.out, "");
}

TEST(CliDiscDoc, OutNamingTheImageIsRefused) {
  const ts::TempDir dir;
  const std::string image = write_disc(dir);
  const std::string before = ts::read_file(image);
  std::filesystem::create_symlink(image, dir.file("link.iso"));
  const std::string relative = std::filesystem::relative(image).string();
  for (const std::string& out : {image, dir.path() + "/./disc.iso", dir.file("link.iso"), relative}) {
    const ts::RunResult r = run_cli({"disc-doc", image, "--out", out});
    EXPECT_EQ(r.exit_code, 2) << out;
    EXPECT_EQ(r.err, "disc-doc: --out names the image being mapped - give another file\n");
  }
  EXPECT_EQ(ts::read_file(image), before);
}

}  // namespace
