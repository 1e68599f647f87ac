// validate_project and review_summary: the project's problems first and its
// audio's after them, each audio problem placed by area and track (two tracks
// for overlapping Edited Master windows) with no route, in both languages; the
// review summary line for line as velnomar-devtool review gives it, with the
// window's flags absent, null and all false alike; channel_placement: where
// the build puts every channel of every multichannel track, and what decided it;
// channel_warnings: the warnings author prints before it builds the project;
// channel_count: the area's count by author's count rule, as the window asks it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../../../velnomar/tests/audio_source/audio_fixtures.h"
#include "../../../velnomar/tests/project/validate_fixture.h"
#include "command_harness.h"
#include "desktop_call_support.h"
#include "velnomar/gui/json_text.h"
#include "velnomar/json/reader.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testkit/edit_master.h"
#include "velnomar/testsupport/non_files.h"
#include "velnomar/testsupport/testsupport.h"

namespace velnomar::gui {
namespace {

namespace fx = project::fixture;
namespace kit = velnomar::testkit;
namespace ts = velnomar::testsupport;
using json::JsonValue;

std::string project_args(const project::Project& p, const char* lang, const std::string& more = "") {
  return R"({"project":)" + test::project_json(p) + R"(,"lang":")" + lang + "\"" + more + "}";
}

using test::scalar_text;

// Per problem "<kind> | <field> | <route>".
std::vector<std::string> problem_lines(const test::Outcome& out) {
  EXPECT_EQ(out.how, Settled::Resolved) << out.json;
  const auto v = json::parse_json_value(out.json);
  std::vector<std::string> lines;
  if (!v) return {"not JSON: " + out.json};
  for (const JsonValue& p : v->as_array()) {
    lines.push_back(scalar_text(p.find("kind")) + " | " + scalar_text(p.find("field")) + " | " +
                    scalar_text(p.find("route")));
  }
  return lines;
}

// The detail text of the last problem of an answer.
std::string last_detail(const test::Outcome& out) {
  const auto v = json::parse_json_value(out.json);
  if (!v || v->as_array().empty()) return "<none>";
  return scalar_text(v->as_array().back().find("detail"));
}

TEST(ValidateProject, ProjectProblemsFirstThenAudioProblemsInPlace) {
  ts::TempDir dir;
  // A stereo Edited Master of 300 frames whose two track windows overlap.
  kit::KitEditMaster em;
  kit::SignalOptions silence;
  silence.kind = kit::SignalKind::Silence;
  em.audio = kit::generate_dsd(2, kit::kFrameBytes * 300, silence);
  const std::string em_path = dir.file("em.dff");
  ASSERT_TRUE(kit::write_file_bytes(em_path, kit::kit_edit_master_bytes(em)));

  project::Project no_area = fx::valid_project();
  no_area.areas.clear();
  project::Project refused = fx::valid_project(2);
  refused.spec_version = {9, 9};
  refused.areas[0].audio.tracks[0].dff_path = dir.file("missing.dff");
  refused.areas[0].audio.tracks[1].dff_path = em_path;
  project::Project overlap = fx::valid_project(2);
  overlap.areas[0].audio.tracks.clear();
  overlap.areas[0].audio.edit_master = project::EditMasterSource{em_path, {{0, 100}, {50, 100}}};

  struct Case {
    const char* name;
    const project::Project& project;
    std::vector<std::string> en, ru;
    const char* last_en;  // the detail of the last problem, English
  };
  const Case cases[] = {
      {"no area", no_area, {"NoAreas | null | null"}, {"NoAreas | null | null"}, nullptr},
      {"a refused version, then a missing file",
       refused,
       {"UnsupportedSpecVersion | null | null", "DffUnreadable | area 1 track 1 | null"},
       {"UnsupportedSpecVersion | null | null", "DffUnreadable | область 1, трек 1 | null"},
       nullptr},
      {"overlapping windows",
       overlap,
       {"EditMasterWindowsOverlap | area 1 tracks 1 and 2 | null"},
       {"EditMasterWindowsOverlap | область 1, треки 1 и 2 | null"},
       nullptr},
  };
  test::CommandHarness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(problem_lines(h.call("validate_project", project_args(c.project, "en"))), c.en);
    EXPECT_EQ(problem_lines(h.call("validate_project", project_args(c.project, "ru"))), c.ru);
  }
  // The detail is the audio issue's own text in the language.
  EXPECT_NE(last_detail(h.call("validate_project", project_args(refused, "en"))).find("missing.dff"), std::string::npos);
  EXPECT_EQ(h.call("validate_project", project_args(fx::valid_project(), "en")).how, Settled::Resolved);
  EXPECT_EQ(h.call("validate_project", project_args(fx::valid_project(), "ru")).json.front(), '[');
}

// A multichannel area that names a layout (a non-zero trackMuteFlags) its
// files' channels do not give is a problem before the build, the detail naming
// both layouts in the language; a zero mask, or the mask the files give, none.
TEST(ValidateProject, ALayoutTheProjectNamesThatItsFilesDoNotGiveIsAProblem) {
  ts::TempDir dir;
  const std::string six = dir.file("six.dff");  // named MLFT MRGT C LFE LS RS by the kit
  ASSERT_TRUE(kit::write_file_bytes(six, kit::dff_bytes(kit::generate_dsd(6, kit::kFrameBytes * 75, {}))));
  project::Project p = fx::valid_project();
  p.areas = {fx::multichannel_area(1, 6)};
  p.areas[0].audio.tracks[0].dff_path = six;
  test::CommandHarness h;
  for (const std::uint8_t mask : {std::uint8_t{0}, std::uint8_t{4}, std::uint8_t{8}}) {
    SCOPED_TRACE("trackMuteFlags " + std::to_string(mask));
    p.areas[0].channels.track_mute_flags = mask;
    const std::vector<std::string> en = problem_lines(h.call("validate_project", project_args(p, "en")));
    if (mask == 0) {
      EXPECT_TRUE(en.empty()) << en.front();
      continue;
    }
    EXPECT_EQ(en, std::vector<std::string>{"McNamedLayoutNotGiven | area 1 | null"});
    const std::string named = mask == 4 ? "4.1" : "5.0";
    EXPECT_EQ(last_detail(h.call("validate_project", project_args(p, "en"))),
              "The multichannel area names the layout " + named + " (trackMuteFlags " + std::to_string(mask) +
                  "), but the channels of its files make 5.1: the disc would not be what the project says. Place the "
                  "channels so that they make " + named + ", or name 5.1 as the layout (trackMuteFlags 0).");
    EXPECT_EQ(last_detail(h.call("validate_project", project_args(p, "ru"))),
              "В мультиканальной области задана раскладка " + named + " (trackMuteFlags " + std::to_string(mask) +
                  "), но по каналам её файлов получается 5.1: диск вышел бы не таким, как сказано в проекте. "
                  "Расставьте каналы так, чтобы получилась " + named + ", или задайте раскладку 5.1 (trackMuteFlags 0).");
  }
}

// The output path the page would build to: a name longer than the file system
// takes is a problem of its own after the project's, in the build's own words;
// a name that fits, or no path, adds none.
TEST(ValidateProject, AnOutputNameTooLongIsSaidBeforeTheBuild) {
  ts::TempDir dir;
  const project::Project p = fx::valid_project();
  test::CommandHarness h;
  const auto with_out = [&](const std::string& member, const char* lang) {
    return h.call("validate_project", project_args(p, lang, ",\"outPath\":" + member));
  };
  const std::vector<std::string> plain = problem_lines(h.call("validate_project", project_args(p, "en")));
  const std::string fits = dir.file(std::string(251, 'n') + ".iso");
  const std::string too_long = dir.file(std::string(252, 'n') + ".iso");
  for (const std::string& member : {std::string("null"), std::string("\"\""), json_string(fits).text}) {
    SCOPED_TRACE(member);
    EXPECT_EQ(problem_lines(with_out(member, "en")), plain);
  }
  std::vector<std::string> refused = plain;
  refused.push_back("OutputPathUnusable | null | null");
  EXPECT_EQ(problem_lines(with_out(json_string(too_long).text, "en")), refused);
  EXPECT_EQ(last_detail(with_out(json_string(too_long).text, "en")),
            "the output path " + too_long + " cannot be used: the name is too long");
  EXPECT_EQ(last_detail(with_out(json_string(too_long).text, "ru")),
            "выходной путь " + too_long + " использовать нельзя: имя слишком длинное");
  // A folder on the way whose name is too long is the same refusal.
  const std::string folder_too_long = dir.file(std::string(256, 'f') + "/disc.iso");
  EXPECT_EQ(last_detail(with_out(json_string(folder_too_long).text, "en")),
            "the output path " + folder_too_long + " cannot be used: the name is too long");
}

// An output the build would refuse whatever is answered to replacing a file
// there is said by the check before Build, in the build's own words, as the
// last problem: one of the project's own audio files however its path is
// spelled (the file itself, a symbolic link, a hard link, a way through
// ".."), the project file the page holds the project from, a folder that is
// not there and a folder that is a regular file, and a folder, a FIFO, a
// socket or a device where the image is to go. The window's author, asked
// with the same output and the overwrite confirmed, refuses in the same words.
TEST(ValidateProject, AnOutputTheBuildRefusesIsSaidInTheBuildsWordsBeforeTheBuild) {
  ts::TempDir dir;
  project::Project p = fx::valid_project(2);
  const std::string one = dir.file("one.dff");
  const std::string two = dir.file("two.dff");
  ts::write_file(one, "the first track's file");
  ts::write_file(two, "the second track's file");
  p.areas[0].audio.tracks[0].dff_path = one;
  p.areas[0].audio.tracks[1].dff_path = two;
  const std::string project_file = dir.file("p.json");
  ts::write_file(project_file, *project::serialize_project_pretty(p));
  std::filesystem::create_directory(dir.file("sub"));
  std::filesystem::create_symlink(two, dir.file("link.iso"));
  std::filesystem::create_hard_link(one, dir.file("hard.iso"));

  const auto track = [](const std::string& out, const char* n, const std::string& input) {
    return std::pair{"the output path " + out + " is the audio file of track " + n + " in the stereo area (" + input +
                         ") - the image would destroy it; choose another output path",
                     "выходной путь " + out + " - это звуковой файл трека " + n + " в стереообласти (" + input +
                         ") - образ уничтожил бы его; выберите другой выходной путь"};
  };
  const auto project_is = [](const std::string& out, const std::string& input) {
    return std::pair{"the output path " + out + " is the project file (" + input +
                         ") - the image would destroy it; choose another output path",
                     "выходной путь " + out + " - это файл проекта (" + input +
                         ") - образ уничтожил бы его; выберите другой выходной путь"};
  };
  const auto not_a_file = [](const std::string& out, const char* en, const char* ru) {
    return std::pair{"the output path " + out + " cannot be used: " + en,
                     "выходной путь " + out + " использовать нельзя: " + ru};
  };
  std::filesystem::create_directory_symlink(dir.file("sub"), dir.file("to-sub.iso"));
  ASSERT_TRUE(ts::make_non_file(ts::NonFileKind::Pipe, dir.file("fifo.iso")));
  ASSERT_TRUE(ts::make_non_file(ts::NonFileKind::Socket, dir.file("s.iso")));
  const std::string gone = dir.file("gone");
  const std::string spelled = dir.file("sub/../p.json");
  struct Case {
    const char* name;
    std::string out, project_path;
    const char* kind;  // nullptr: no problem of the output
    std::pair<std::string, std::string> said;  // English, Russian
  };
  const Case cases[] = {
      {"a track's file", one, "", "OutputIsInput", track(one, "1", one)},
      {"a symbolic link to a track's file", dir.file("link.iso"), "", "OutputIsInput", track(dir.file("link.iso"), "2", two)},
      {"a hard link to a track's file", dir.file("hard.iso"), "", "OutputIsInput", track(dir.file("hard.iso"), "1", one)},
      {"a track's file by way of ..", dir.file("sub/../two.dff"), "", "OutputIsInput",
       track(dir.file("sub/../two.dff"), "2", two)},
      {"the project file the page holds", project_file, project_file, "OutputIsInput",
       project_is(project_file, project_file)},
      {"the project file, held by another spelling", project_file, spelled, "OutputIsInput",
       project_is(project_file, spelled)},
      {"a folder that does not exist", gone + "/disc.iso", "", "OutputFolderMissing",
       {"the folder " + gone + " for the output does not exist - create it or choose another output path",
        "папки " + gone + " для выходного файла нет - создайте её или выберите другой выходной путь"}},
      {"a folder that is a regular file", project_file + "/disc.iso", project_file, "OutputFolderNotAFolder",
       {project_file + ", where the output is to go, is not a folder - choose another output path",
        project_file + ", куда должен лечь выходной файл, - не папка - выберите другой выходной путь"}},
      // Nothing but a regular file is replaced by an image: the check says so
      // before the question whose answer could not change it.
      {"a folder", dir.file("sub"), "", "OutputNotAFile", not_a_file(dir.file("sub"), "it is a folder", "это папка")},
      {"a link to a folder", dir.file("to-sub.iso"), "", "OutputNotAFile",
       not_a_file(dir.file("to-sub.iso"), "it is a folder", "это папка")},
      {"a FIFO", dir.file("fifo.iso"), "", "OutputNotAFile", not_a_file(dir.file("fifo.iso"), "it is a pipe", "это канал (pipe)")},
      {"a socket", dir.file("s.iso"), "", "OutputNotAFile", not_a_file(dir.file("s.iso"), "it is a socket", "это сокет")},
      {"a device", "/dev/null", "", "OutputNotAFile", not_a_file("/dev/null", "it is a device", "это устройство")},
      {"the project file when the page holds none", project_file, "", nullptr, {}},
      {"a new name beside the project's files", dir.file("disc.iso"), project_file, nullptr, {}},
  };
  test::CommandHarness h;
  const std::vector<std::string> plain = problem_lines(h.call("validate_project", project_args(p, "en")));
  ASSERT_FALSE(plain.empty()) << "the files are no audio: the audio check has its say first";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string more = ",\"outPath\":" + json_string(c.out).text;
    if (!c.project_path.empty()) more += ",\"projectPath\":" + json_string(c.project_path).text;
    std::vector<std::string> expected = plain;
    if (c.kind != nullptr) expected.push_back(std::string(c.kind) + " | null | null");
    EXPECT_EQ(problem_lines(h.call("validate_project", project_args(p, "en", more))), expected);
    if (c.kind == nullptr) continue;
    const std::string en = last_detail(h.call("validate_project", project_args(p, "en", more)));
    const std::string ru = last_detail(h.call("validate_project", project_args(p, "ru", more)));
    EXPECT_EQ(en, c.said.first);
    EXPECT_EQ(ru, c.said.second);
    // The build's refusal, asked as Build asks once replacing is confirmed.
    const std::string author = R"({"project":)" + test::project_json(p) + R"(,"outPath":)" + json_string(c.out).text +
                               R"(,"overwrite":true,"outFormat":"iso2048","projectPath":)" +
                               json_string(c.project_path).text + "}";
    const test::Outcome built = h.call("author", author);
    EXPECT_EQ(built.how, Settled::Rejected);
    EXPECT_EQ(built.json, R"({"en":)" + json_string(en).text + R"(,"ru":)" + json_string(ru).text + "}");
  }
  EXPECT_EQ(ts::read_file(one), "the first track's file");
  EXPECT_EQ(ts::read_file(two), "the second track's file");
  EXPECT_FALSE(std::filesystem::exists(gone));
}

// "Checked", its lines, "Filled in", its lines, as the devtool prints them.
std::string review_text(const test::Outcome& out, const char* lang) {
  EXPECT_EQ(out.how, Settled::Resolved) << out.json;
  const auto v = json::parse_json_value(out.json);
  if (!v) return "not JSON: " + out.json;
  const bool ru = std::string(lang) == "ru";
  std::string text = ru ? "Проверено\n" : "Checked\n";
  for (const JsonValue& line : v->find("checked")->as_array()) text += "  " + line.as_string() + "\n";
  text += ru ? "Заполнено\n" : "Filled in\n";
  for (const JsonValue& line : v->find("filled")->as_array()) text += "  " + line.as_string() + "\n";
  return text;
}

TEST(ReviewSummary, AsTheDevtoolReviewsTheSameProjectAndFlags) {
  ts::TempDir dir;
  project::Project p = fx::valid_project(2);
  p.areas[0].audio.tracks[0].dff_path = dir.file("missing.dff");
  const std::string file = dir.file("p.json");
  ts::write_file(file, *project::serialize_project_pretty(p));
  struct Case {
    const char* flags_json;  // the windowFlags member, or "" for none
    const char* flags_arg;   // the devtool's --flags, or "" for none
  };
  const Case cases[] = {
      {"", ""},
      {R"(,"windowFlags":null)", ""},
      {R"(,"windowFlags":{"pauses":false,"set":false,"date":false})", ""},
      {R"(,"windowFlags":{"pauses":true,"set":false,"date":true})", "pauses,date"},
      {R"(,"windowFlags":{"pauses":false,"set":true,"date":false})", "set"},
  };
  test::CommandHarness h;
  for (const char* lang : {"en", "ru"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(lang) + c.flags_json);
      std::vector<std::string> argv = {VELNOMAR_DEVTOOL, "review", "--lang", lang};
      if (*c.flags_arg != '\0') argv.insert(argv.end(), {"--flags", c.flags_arg});
      argv.push_back(file);
      const auto devtool = ts::run(argv);
      ASSERT_EQ(devtool.exit_code, 0) << devtool.err;
      EXPECT_EQ(review_text(h.call("review_summary", project_args(p, lang, c.flags_json)), lang), devtool.out);
    }
  }
}


// The build's own placement, as the window's review and channel editor read
// it: per multichannel area the channel count and the Area_Mute_Flags the
// disc gets, per track the file it plays, what placed its channels, the
// position of each file channel, the loudspeaker it is heard on (none where
// the track switches the position off) and the track's mask; a stereo area
// is null, and an area the build cannot place carries the build's refusal.
// Per track, what refuses its placement, as the console says it: every track
// whose map does not fit its file (of another length, with a position the
// area does not have, twice the same), not only the first.
TEST(ChannelPlacement, WhereTheBuildPutsEachChannelOfEachTrack) {
  namespace ta = velnomar::test_audio;
  ts::TempDir dir;
  const std::vector<std::string> named = {"MLFT", "MRGT", "C   ", "LFE ", "LS  ", "RS  "};
  const std::string plain = ta::dff_file(dir, "plain.dff", ta::DffSpec{named, 75 * ta::kPlane});
  const std::string lfe_off =
      ta::dff_file(dir, "lfe-off.dff", ta::DffSpec{named, 75 * ta::kPlane, {ta::track_start(0, 0x01)}});
  const std::string five =
      ta::dff_file(dir, "five.dff", ta::DffSpec{{"SLFT", "SRGT", "C   ", "LS  ", "RS  "}, 75 * ta::kPlane});
  const std::string em = ta::save(dir, "em.dff", ta::edit_master_of(ta::silence(6, 150 * ta::kPlane), false));

  using Map = std::optional<std::vector<std::uint8_t>>;
  const std::string all = R"("positions":[1,2,3,4,5,6],"roles":["L","R","C","LFE","Ls","Rs"])";
  // A track as the answer gives it, and its placement on its own (what
  // decided it and the positions, without the roles and mask).
  struct Placed {
    std::string track, alone;
  };
  const auto track = [](const std::string& path, const char* by, const std::string& where, int mask) {
    return Placed{R"({"path":)" + json_string(path).text + R"(,"placedBy":")" + by + "\"," + where +
                      ",\"muteMask\":" + std::to_string(mask) + "}",
                  std::string(R"({"placedBy":")") + by + "\"," + where.substr(0, where.find(",\"roles\"")) + "}"};
  };
  const auto joined = [](const std::vector<std::string>& items) {
    std::string list;
    for (const std::string& i : items) list += (list.empty() ? "" : ",") + i;
    return list;
  };
  const auto area = [&](int mute, const std::vector<Placed>& tracks) {
    std::vector<std::string> list, faults, alone;
    for (const Placed& t : tracks) {
      list.push_back(t.track);
      faults.push_back("[]");
      alone.push_back(t.alone);
    }
    return R"({"count":6,"areaMuteFlags":)" + std::to_string(mute) + R"(,"tracks":[)" + joined(list) +
           R"(],"refusal":null,"trackFaults":[)" + joined(faults) + R"(],"areaFaults":[],"trackPlacements":[)" +
           joined(alone) + "]}";
  };
  // An area the build refuses: its refusal, per track what the console says
  // of it and its placement on its own ("null" where there is none), and what
  // it says of the area's own map.
  const auto refused = [&](const std::string& refusal, const std::vector<std::string>& faults,
                           const std::vector<std::string>& alone, const std::string& area_fault = "") {
    std::vector<std::string> list;
    for (const std::string& f : faults) list.push_back(f.empty() ? "[]" : "[\"" + f + "\"]");
    return R"({"count":6,"areaMuteFlags":null,"tracks":[],"refusal":")" + refusal + R"(","trackFaults":[)" +
           joined(list) + R"(],"areaFaults":[)" + (area_fault.empty() ? "" : "\"" + area_fault + "\"") +
           R"(],"trackPlacements":[)" + joined(alone) + "]}";
  };
  const auto own = [](const char* positions) { return std::string(R"({"placedBy":"ownMap","positions":)") + positions + "}"; };
  const std::string by_names = R"({"placedBy":"fileNames","positions":[1,2,3,4,5,6]})";
  const std::string by_area = R"({"placedBy":"areaMap","positions":[1,2,3,4,5,5]})";
  struct Case {
    const char* name;
    std::vector<std::string> files;  // one per track; empty: the Edited Master's two windows
    std::vector<Map> track_maps;
    Map area_map;
    std::string en, ru;  // the answer's multichannel entry
  };
  // A map of `map` entries on track `n`, as the console's check says it, and
  // as the build's refusal does.
  const auto length_en = [](int n, int map) {
    return "Track " + std::to_string(n) + " in the multichannel area: the channel placement names " +
           std::to_string(map) + " channels, but this file has 6. Say where each of the 6 channels goes.";
  };
  const auto build_length_en = [&](int n, int map) { return "t" + length_en(n, map).substr(1); };
  const auto length_ru = [](int n, const std::string& map) {
    return "Трек " + std::to_string(n) + " в мультиканальной области: в расстановке каналов " + map +
           ", а в файле их 6. Укажите, куда идёт каждый из 6 каналов.";
  };
  const auto build_length_ru = [](int n, int map) {
    return "трек " + std::to_string(n) + " в мультиканальной области: в расстановке каналов названо " +
           std::to_string(map) + ", а в файле их 6. Укажите, куда идёт каждый из 6 каналов.";
  };
  const auto layout_en = [](const char* heard) {
    return std::string("Track 1 in the multichannel area: SACD has no such channel layout. This file sounds only ") +
           heard + ". Check this track's channel layout.";
  };
  // The build's refusal and the console's check word it apart in Russian.
  const auto layout_ru = [](const char* heard) {
    return std::string("Трек 1 в мультиканальной области: в SACD нет такой раскладки каналов. Звук в этом файле есть "
                       "только в каналах: ") +
           heard + ". Проверьте раскладку каналов этого трека.";
  };
  const auto build_layout_ru = [](const char* heard) {
    return std::string("Трек 1 в мультиканальной области: такой раскладки каналов в SACD нет. В этом файле звук есть "
                       "только у динамиков: ") +
           heard + ". Проверьте раскладку каналов этого трека.";
  };
  // A map entry with no loudspeaker in six channels, named alike by the
  // console's check and the build's refusal.
  const auto entry_en = [](int channel, int position) {
    return "Track 1 in the multichannel area: the channel placement sends channel " + std::to_string(channel) +
           " to position " + std::to_string(position) +
           " - a 6-channel SACD area has no loudspeaker there. Give the channel the position of its loudspeaker, "
           "from 1 to 6.";
  };
  const auto entry_ru = [](int channel, int position) {
    return "Трек 1 в мультиканальной области: в расстановке каналов канал " + std::to_string(channel) +
           " идёт на позицию " + std::to_string(position) +
           " - в 6-канальной области SACD там нет громкоговорителя. Дайте каналу позицию его громкоговорителя, от 1 "
           "до 6.";
  };
  const std::vector<Case> cases = {
      {"the file's names", {plain}, {}, {}, area(0, {track(plain, "fileNames", all, 0)}), ""},
      {"the track's own map moves the centre onto the LFE",
       {plain},
       {std::vector<std::uint8_t>{1, 2, 4, 3, 5, 6}},
       {},
       area(0, {track(plain, "ownMap", R"("positions":[1,2,4,3,5,6],"roles":["L","R","LFE","C","Ls","Rs"])", 0)}),
       ""},
      {"the area's map where the track has none",
       {plain},
       {},
       std::vector<std::uint8_t>{2, 1, 3, 4, 5, 6},
       area(0, {track(plain, "areaMap", R"("positions":[2,1,3,4,5,6],"roles":["R","L","C","LFE","Ls","Rs"])", 0)}),
       ""},
      {"an LFE the file switches off is heard on no loudspeaker; the area keeps what every track keeps",
       {lfe_off, plain},
       {},
       {},
       area(0, {track(lfe_off, "fileNames", R"("positions":[1,2,3,4,5,6],"roles":["L","R","C",null,"Ls","Rs"])", 8),
                track(plain, "fileNames", all, 0)}),
       ""},
      {"one track alone switching the LFE off switches it off on the disc",
       {lfe_off},
       {},
       {},
       area(8, {track(lfe_off, "fileNames", R"("positions":[1,2,3,4,5,6],"roles":["L","R","C",null,"Ls","Rs"])", 8)}),
       ""},
      {"five named channels in six: the surrounds on 5 and 6, the LFE off",
       {five},
       {},
       {},
       area(8, {track(five, "fileNames", R"("positions":[1,2,3,5,6],"roles":["L","R","C","Ls","Rs"])", 8)}),
       ""},
      {"an Edited Master: every window plays the master, each by its own map or the names",
       {},
       {std::nullopt, std::vector<std::uint8_t>{1, 2, 4, 3, 5, 6}},
       {},
       area(0, {track(em, "fileNames", all, 0),
                track(em, "ownMap", R"("positions":[1,2,4,3,5,6],"roles":["L","R","LFE","C","Ls","Rs"])", 0)}),
       ""},
      {"a map the file does not fit: the build's refusal",
       {plain},
       {std::vector<std::uint8_t>{1, 2, 3}},
       {},
       refused(build_length_en(1, 3), {length_en(1, 3)}, {"null"}),
       refused(build_length_ru(1, 3), {length_ru(1, "3 канала")}, {"null"})},
      {"too many entries", {plain}, {std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 6}}, {},
       refused(build_length_en(1, 7), {length_en(1, 7)}, {"null"}),
       refused(build_length_ru(1, 7), {length_ru(1, "7 каналов")}, {"null"})},
      {"no entry at all", {plain}, {std::vector<std::uint8_t>{}}, {},
       refused(build_length_en(1, 0), {length_en(1, 0)}, {"null"}),
       refused(build_length_ru(1, 0), {length_ru(1, "0 каналов")}, {"null"})},
      {"a position the area does not have",
       {plain},
       {std::vector<std::uint8_t>{1, 2, 3, 4, 5, 7}},
       {},
       refused(entry_en(6, 7), {entry_en(6, 7)}, {own("[1,2,3,4,5,7]")}),
       refused(entry_ru(6, 7), {entry_ru(6, 7)}, {own("[1,2,3,4,5,7]")})},
      {"position zero",
       {plain},
       {std::vector<std::uint8_t>{0, 2, 3, 4, 5, 6}},
       {},
       refused(entry_en(1, 0), {entry_en(1, 0)}, {own("[0,2,3,4,5,6]")}),
       refused(entry_ru(1, 0), {entry_ru(1, 0)}, {own("[0,2,3,4,5,6]")})},
      {"one position twice",
       {plain},
       {std::vector<std::uint8_t>{1, 1, 3, 4, 5, 6}},
       {},
       refused(layout_en("Left, Left, Center, LFE, Left Surround, Right Surround"),
               {layout_en("Left, Left, Center, LFE, Left Surround, Right Surround")}, {own("[1,1,3,4,5,6]")}),
       refused(build_layout_ru("левый передний, левый передний, центральный, LFE, левый тыловой, правый тыловой"),
               {layout_ru("левый передний, левый передний, центральный, LFE, левый тыловой, правый тыловой")},
               {own("[1,1,3,4,5,6]")})},
      {"every track whose map does not fit is named, not only the first",
       {plain, plain, plain},
       {std::vector<std::uint8_t>{2, 1, 3, 4, 5}, std::nullopt, std::vector<std::uint8_t>{1, 2, 3, 4}},
       {},
       refused(build_length_en(1, 5), {length_en(1, 5), "", length_en(3, 4)}, {"null", by_names, "null"}),
       refused(build_length_ru(1, 5), {length_ru(1, "5 каналов"), "", length_ru(3, "4 канала")}, {"null", by_names, "null"})},
      {"the area's own map with a position twice: the console's sentence for the area, beside each track's",
       {plain},
       {},
       std::vector<std::uint8_t>{1, 2, 3, 4, 5, 5},
       refused(layout_en("Left, Right, Center, LFE, Left Surround, Left Surround"),
               {layout_en("Left, Right, Center, LFE, Left Surround, Left Surround")}, {by_area},
               "In the multichannel area the channel map is 1,2,3,4,5,5, but this layout has the positions 1,2,3,4,5,6, "
               "each once. The exception: if the file has no front left or front right, or only one surround, the "
               "program writes silence into the missing front or the second surround itself."),
       refused(build_layout_ru("левый передний, правый передний, центральный, LFE, левый тыловой, левый тыловой"),
               {layout_ru("левый передний, правый передний, центральный, LFE, левый тыловой, левый тыловой")}, {by_area},
               "В мультиканальной области карта каналов 1,2,3,4,5,5, а в этой раскладке позиции 1,2,3,4,5,6, каждая по "
               "одному разу. Исключение: если в файле нет левого или правого переднего канала или есть только один "
               "тыловой, программа сама запишет тишину в недостающий передний или во второй тыловой.")},
      {"an Edited Master's second window by a map of five",
       {},
       {std::nullopt, std::vector<std::uint8_t>{2, 1, 3, 4, 5}},
       {},
       refused(build_length_en(2, 5), {"", length_en(2, 5)}, {by_names, "null"}),
       refused(build_length_ru(2, 5), {"", length_ru(2, "5 каналов")}, {by_names, "null"})},
      {"one file listed twice, a map on the first track and none on the second: each is placed, the second by the names",
       {plain, plain},
       {std::vector<std::uint8_t>{2, 1, 3, 4, 5, 6}, std::nullopt},
       {},
       area(0, {track(plain, "ownMap", R"("positions":[2,1,3,4,5,6],"roles":["R","L","C","LFE","Ls","Rs"])", 0),
                track(plain, "fileNames", all, 0)}),
       ""},
      {"each track is placed on its own where another track's refusal ends the area's placement",
       {plain, plain, plain},
       {std::nullopt, std::vector<std::uint8_t>{2, 1, 3, 4, 5}, std::vector<std::uint8_t>{2, 1, 3, 4, 5, 6}},
       {},
       refused(build_length_en(2, 5), {"", length_en(2, 5), ""}, {by_names, "null", own("[2,1,3,4,5,6]")}),
       refused(build_length_ru(2, 5), {"", length_ru(2, "5 каналов"), ""}, {by_names, "null", own("[2,1,3,4,5,6]")})},
  };
  test::CommandHarness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    project::Project p = fx::valid_project();
    project::Area mch = fx::multichannel_area(c.files.empty() ? 2 : c.files.size(), 6);
    for (std::size_t k = 0; k < c.files.size(); ++k) mch.audio.tracks[k].dff_path = c.files[k];
    if (c.files.empty()) {
      mch.audio.tracks.clear();
      mch.audio.edit_master = project::EditMasterSource{em, {{0, 75}, {75, 75}}};
    }
    for (std::size_t k = 0; k < c.track_maps.size(); ++k) mch.tracks[k].channel_map = c.track_maps[k];
    mch.channel_map = c.area_map;
    p.areas.push_back(mch);
    for (const char* lang : {"en", "ru"}) {
      SCOPED_TRACE(lang);
      const test::Outcome out = h.call("channel_placement", project_args(p, lang));
      EXPECT_EQ(out.how, Settled::Resolved);
      EXPECT_EQ(out.json, "[null," + (std::string(lang) == "ru" && !c.ru.empty() ? c.ru : c.en) + "]");
    }
  }
}

// Six channels in an area of five: no placement of the file is looked at, so
// each track's placement is refused in the console's own words (the reason
// the build refuses it, not a fault of the map), while each track's own
// positions are still answered; tracks of one file with equal maps are placed
// alike.
TEST(ChannelPlacement, SixChannelsInAnAreaOfFiveRefuseEachTracksPlacement) {
  namespace ta = velnomar::test_audio;
  ts::TempDir dir;
  const std::string plain =
      ta::dff_file(dir, "plain.dff", ta::DffSpec{{"MLFT", "MRGT", "C   ", "LFE ", "LS  ", "RS  "}, 75 * ta::kPlane});
  project::Project p = fx::valid_project();
  project::Area mch = fx::multichannel_area(2, 5);
  for (std::size_t k = 0; k < 2; ++k) {
    mch.audio.tracks[k].dff_path = plain;
    mch.tracks[k].channel_map = std::vector<std::uint8_t>{1, 2, 3, 4, 6, 5};
  }
  p.areas.push_back(mch);
  test::CommandHarness h;
  for (const char* lang : {"en", "ru"}) {
    SCOPED_TRACE(lang);
    const bool ru = std::string(lang) == "ru";
    const test::Outcome out = h.call("channel_placement", project_args(p, lang));
    ASSERT_EQ(out.how, Settled::Resolved) << out.json;
    const auto v = json::parse_json_value(out.json);
    ASSERT_TRUE(v) << out.json;
    const JsonValue& entry = v->as_array()[1];
    std::vector<std::string> faults;
    for (const JsonValue& track : entry.find("trackFaults")->as_array()) {
      for (const JsonValue& line : track.as_array()) faults.push_back(scalar_text(&line));
    }
    std::vector<std::string> said;
    for (int n : {1, 2}) {
      const std::string k = std::to_string(n);
      said.push_back(ru ? "Трек " + k + ": в файле 6 каналов, а в мультиканальной области их 5. Сделайте область "
                                        "шестиканальной или уберите из неё файл."
                        : "Track " + k + ": the file has 6 channels, but the multichannel area has 5. Make the area "
                                         "six-channel or remove the file from it.");
    }
    EXPECT_EQ(faults, said);
    const std::string placed = R"({"placedBy":"ownMap","positions":[1,2,3,4,6,5]})";
    EXPECT_NE(out.json.find(R"("trackPlacements":[)" + placed + "," + placed + "]"), std::string::npos) << out.json;
  }
}


// The lines velnomar-cli author prints on standard error that begin with
// `lead`, for the project file `file`, in `lang` (no output path: the check).
std::vector<std::string> author_lines(const std::string& file, const char* lang, const std::string& lead) {
  const ts::RunResult r = ts::run({VELNOMAR_CLI, "author", file, "--lang", lang});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < r.err.size()) {
    std::size_t end = r.err.find('\n', at);
    if (end == std::string::npos) end = r.err.size();
    const std::string line = r.err.substr(at, end - at);
    if (line.starts_with(lead)) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// The window's review gets the channel warnings the console's author prints
// for the same project, in both languages: a six-channel file whose channels
// come as C LFE MLFT MRGT LS RS (a 50 Hz tone on its LFE, music elsewhere),
// placed by a map made for a file in the usual order, puts the tone on the
// Left and full-band music on the LFE; a map that follows the sound gives no
// warning.
// channel_count: the count rule author applies, asked with the roles the
// window shows for the files whose maps it writes; every other file keeps its
// maps byte for byte, and the count changes only where each of them places its
// channels at the new count as at the declared one. No file's sound is read
// (nor, here, any names: the files do not exist).
TEST(ChannelCount, TheCountChangesOnlyWhereEveryKeptMapMeansWhatItMeant) {
  using Maps = std::vector<std::optional<std::vector<std::uint8_t>>>;
  const std::vector<std::uint8_t> swapped5 = {2, 1, 3, 4, 5}, plain5 = {1, 2, 3, 4, 5};
  const std::string six = R"(["L","R","C","LFE","Ls","Rs"])", five = R"(["L","R","C","Ls","Rs"])";
  struct Case {
    const char* name;
    std::uint8_t count;
    std::uint8_t flags;
    std::vector<std::string> files;  // per track
    Maps maps;                       // per track
    std::string roles;               // the roles argument, or "" for none
    std::string answer;              // the multichannel area's entry
  };
  const Case cases[] = {
      {"a file listed twice by two maps keeps five beside a file with an LFE", 5, 0, {"/m/B.dff", "/m/B.dff", "/m/A.dff"},
       {swapped5, plain5, std::nullopt}, R"({"/m/A.dff":)" + six + "}",
       R"({"count":5,"byFiles":false,"heldBy":["/m/B.dff"]})"},
      {"so does one map that means another placement at six", 5, 0, {"/m/B.dff", "/m/A.dff"}, {swapped5, std::nullopt},
       R"({"/m/A.dff":)" + six + "}", R"({"count":5,"byFiles":false,"heldBy":["/m/B.dff"]})"},
      {"and a map one entry short", 5, 0, {"/m/B.dff", "/m/A.dff"}, {std::vector<std::uint8_t>{2, 1, 3, 4}, std::nullopt},
       R"({"/m/A.dff":)" + six + "}", R"({"count":5,"byFiles":false,"heldBy":["/m/B.dff"]})"},
      {"the same maps shown by the window are written anew: six", 5, 0, {"/m/B.dff", "/m/B.dff", "/m/A.dff"},
       {swapped5, plain5, std::nullopt}, R"({"/m/A.dff":)" + six + R"(,"/m/B.dff":)" + five + "}",
       R"({"count":6,"byFiles":true,"heldBy":[]})"},
      {"a kept map of three channels means the same at six", 5, 0, {"/m/T.dff", "/m/A.dff"},
       {std::vector<std::uint8_t>{1, 2, 3}, std::nullopt}, R"({"/m/A.dff":)" + six + "}",
       R"({"count":6,"byFiles":true,"heldBy":[]})"},
      {"a kept track with no map is placed by the file's names at any count", 5, 0, {"/m/N.dff", "/m/A.dff"}, {},
       R"({"/m/A.dff":)" + six + "}", R"({"count":6,"byFiles":true,"heldBy":[]})"},
      {"a file not known beside a kept map without an LFE: nothing decides", 5, 0, {"/m/B.dff", "/m/X.dff"},
       {plain5, std::nullopt}, "", R"({"count":5,"byFiles":false,"heldBy":[]})"},
      {"kept maps alone call for five, but mean another placement there", 6, 0, {"/m/B.dff", "/m/B.dff"},
       {std::vector<std::uint8_t>{1, 2, 3, 5, 6}, std::vector<std::uint8_t>{1, 2, 3, 5, 6}}, "",
       R"({"count":6,"byFiles":false,"heldBy":["/m/B.dff"]})"},
      {"every file shown without an LFE", 6, 0, {"/m/B.dff"}, {plain5}, R"({"/m/B.dff":)" + five + "}",
       R"({"count":5,"byFiles":true,"heldBy":[]})"},
      // A file of five channels without an LFE played by three tracks: its
      // first kept map read at six puts a channel on the LFE. The kept map
      // holds six, not the file.
      {"a kept map read at six names an LFE: six by the kept map", 6, 0, {"/m/B.dff", "/m/B.dff", "/m/B.dff"},
       {swapped5, std::nullopt, plain5}, "", R"({"count":6,"byFiles":false,"heldBy":["/m/B.dff"]})"},
      {"kept maps read at five keep five beside a file shown without an LFE", 5, 0, {"/m/B.dff", "/m/A.dff"},
       {swapped5, std::nullopt}, R"({"/m/A.dff":)" + five + "}", R"({"count":5,"byFiles":false,"heldBy":["/m/B.dff"]})"},
      {"a kept map of the fronts alone calls for five and holds neither count", 6, 0, {"/m/T.dff"},
       {std::vector<std::uint8_t>{1, 2, 3}}, "", R"({"count":5,"byFiles":false,"heldBy":[]})"},
      {"a named layout keeps its count", 5, 4, {"/m/A.dff"}, {}, R"({"/m/A.dff":)" + six + "}",
       R"({"count":5,"byFiles":false,"heldBy":[]})"},
  };
  test::CommandHarness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    project::Project p = fx::valid_project();
    project::Area mch = fx::multichannel_area(c.files.size(), c.count);
    mch.channels.track_mute_flags = c.flags;
    for (std::size_t k = 0; k < c.files.size(); ++k) mch.audio.tracks[k].dff_path = c.files[k];
    for (std::size_t k = 0; k < c.maps.size(); ++k) mch.tracks[k].channel_map = c.maps[k];
    p.areas.push_back(mch);
    const std::string args =
        R"({"project":)" + test::project_json(p) + (c.roles.empty() ? "" : R"(,"roles":)" + c.roles) + "}";
    const test::Outcome out = h.call("channel_count", args);
    EXPECT_EQ(out.how, Settled::Resolved) << out.json;
    EXPECT_EQ(out.json, "[null," + c.answer + "]");
  }
  // Roles of another shape are refused, naming the argument.
  project::Project p = fx::valid_project();
  p.areas.push_back(fx::multichannel_area(1, 5));
  for (const char* roles : {R"([])", R"({"/m/A.dff":"L"})", R"({"/m/A.dff":["L","X"]})", R"({"/m/A.dff":[1]})"}) {
    SCOPED_TRACE(roles);
    const test::Outcome out =
        h.call("channel_count", R"({"project":)" + test::project_json(p) + R"(,"roles":)" + roles + "}");
    EXPECT_EQ(out.how, Settled::Rejected);
    EXPECT_EQ(out.json,
              "\"invalid args `roles` for command `channel_count`: expected an object of lists of L, R, C, LFE, Ls, "
              "Rs\"");
  }
}

// A file whose kept maps are read for the count is looked at for its names:
// where they name every channel, they are the file's own roles, and the files
// call for the count where those roles do. A five-channel file named MLFT
// MRGT C LS RS played by three tracks whose first kept map read at six puts
// its left surround on the LFE: the kept map holds six, not the file. A
// six-channel file named with its LFE: six by the files, its maps as they are.
TEST(ChannelCount, AKeptFilesNamesAreItsOwnRoles) {
  ts::TempDir dir;
  const auto named_file = [&](const std::string& name, std::string_view letters, const std::vector<std::string>& ids) {
    kit::DffChunk tree = kit::dff_layout(kit::generate_dsd_by_letters(letters, 75 * kit::kFrameBytes, 50.0));
    tree.find("PROP")->find("CHNL")->body = kit::dff_chnl_body(ids);
    const std::string file = dir.path() + "/" + name;
    const kit::Bytes bytes = kit::dff_write(tree);
    ts::write_file(file, std::string(bytes.begin(), bytes.end()));
    return file;
  };
  const std::string five = named_file("five.dff", "mmmmm", {"MLFT", "MRGT", "C   ", "LS  ", "RS  "});
  const std::string six = named_file("six.dff", "mmmlmm", {"MLFT", "MRGT", "C   ", "LFE ", "LS  ", "RS  "});
  using Map = std::optional<std::vector<std::uint8_t>>;
  struct Case {
    const char* name;
    std::string file;
    std::vector<Map> maps;
    std::string answer;
  };
  const Case cases[] = {
      {"five named channels, a kept map read at six", five,
       {std::vector<std::uint8_t>{2, 1, 3, 4, 5}, std::nullopt, std::vector<std::uint8_t>{1, 2, 3, 4, 5}},
       R"({"count":6,"byFiles":false,"heldBy":[)" + json_string(five).text + "]}"},
      {"six named channels with the LFE", six, {std::vector<std::uint8_t>{2, 1, 3, 4, 5, 6}, std::nullopt},
       R"({"count":6,"byFiles":true,"heldBy":[]})"},
  };
  test::CommandHarness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    project::Project p = fx::valid_project();
    project::Area mch = fx::multichannel_area(c.maps.size(), 6);
    for (std::size_t k = 0; k < c.maps.size(); ++k) {
      mch.audio.tracks[k].dff_path = c.file;
      mch.tracks[k].channel_map = c.maps[k];
    }
    p.areas.push_back(mch);
    const test::Outcome out = h.call("channel_count", R"({"project":)" + test::project_json(p) + "}");
    EXPECT_EQ(out.how, Settled::Resolved) << out.json;
    EXPECT_EQ(out.json, "[null," + c.answer + "]");
  }
}

TEST(ChannelWarnings, WhatAuthorWarnsBeforeItBuildsTheProject) {
  ts::TempDir dir;
  kit::DffChunk tree = kit::dff_layout(kit::generate_dsd_by_letters("mlmmmm", 75 * kit::kFrameBytes, 50.0));
  tree.find("PROP")->find("CHNL")->body = kit::dff_chnl_body({"C   ", "LFE ", "MLFT", "MRGT", "LS  ", "RS  "});
  const std::string file = dir.path() + "/six.dff";
  const kit::Bytes bytes = kit::dff_write(tree);
  ts::write_file(file, std::string(bytes.begin(), bytes.end()));

  struct Case {
    const char* name;
    std::vector<std::uint8_t> map;
    std::vector<std::string> en, ru;
  };
  const std::vector<Case> cases = {
      {"a map made for the usual order",
       {2, 1, 3, 4, 5, 6},
       {"warning - track 1, channel 2: only low frequencies, but the chosen layout makes it the Left",
        "warning - track 1, channel 4: it sounds full band, but the chosen layout makes it the LFE"},
       {"внимание - трек 1, канал 2: только низкие частоты, а по выбранной раскладке это левый передний",
        "внимание - трек 1, канал 4: звучит во всём диапазоне, а по выбранной раскладке это LFE"}},
      {"a map that follows the sound", {3, 4, 1, 2, 5, 6}, {}, {}},
  };
  test::CommandHarness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    project::Project p = fx::valid_project();
    p.areas.clear();
    project::Area mch = fx::multichannel_area(1, 6);
    mch.audio.tracks[0].dff_path = file;
    mch.tracks[0].channel_map = c.map;
    p.areas.push_back(mch);
    const std::string project_file = dir.path() + "/p.json";
    ts::write_file(project_file, test::project_json(p));
    for (const char* lang : {"en", "ru"}) {
      SCOPED_TRACE(lang);
      const bool ru = std::string(lang) == "ru";
      const std::vector<std::string>& expected = ru ? c.ru : c.en;
      const test::Outcome out = h.call("channel_warnings", project_args(p, lang));
      ASSERT_EQ(out.how, Settled::Resolved) << out.json;
      const auto v = json::parse_json_value(out.json);
      ASSERT_TRUE(v) << out.json;
      std::vector<std::string> said;
      for (const JsonValue& line : v->as_array()) said.push_back(scalar_text(&line));
      EXPECT_EQ(said, expected);
      EXPECT_EQ(author_lines(project_file, lang, ru ? "внимание - " : "warning - "), expected);
    }
  }
}

// The answers of channel_warnings, one text a line.
std::vector<std::string> said_warnings(test::CommandHarness& h, const project::Project& p, const char* lang) {
  const test::Outcome out = h.call("channel_warnings", project_args(p, lang));
  EXPECT_EQ(out.how, Settled::Resolved) << out.json;
  const auto v = json::parse_json_value(out.json);
  if (!v) return {"not JSON: " + out.json};
  std::vector<std::string> said;
  for (const JsonValue& line : v->as_array()) said.push_back(scalar_text(&line));
  return said;
}

// An Edited Master's tracks get the channel check a track file gets, each
// over its window of the master, from author and from channel_warnings alike:
// a master named MLFT MRGT C LFE LS RS (a 40 Hz tone on its LFE, music whose
// energy falls 12 dB an octave above 200 Hz on the others) of three windows,
// each with its own map: the first placed by [1,2,3,5,4,6] puts the tone on the
// Left Surround and full-band music on the LFE, the second as named, the third
// as named but silent on its Right Surround. The same windows as three track
// files with the same maps get the same words. Plain and DST-coded masters.
// A master's build writes no silence into its empty channels, so the silent
// channel is said even where the area asks for that silence.
TEST(ChannelWarnings, AnEditedMastersTracksAreCheckedAsTrackFilesAre) {
  ts::TempDir dir;
  constexpr std::uint32_t kWindow = 80;  // frames
  const std::vector<std::string> sounds = {"mmmlmm", "mmmlmm", "mmmlms"};
  const std::vector<std::vector<std::uint8_t>> maps = {{1, 2, 3, 5, 4, 6}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}};
  kit::DsdAudio master;
  master.channels = 6;
  master.planes.resize(6);
  project::Project files = fx::valid_project();
  files.areas = {fx::multichannel_area(sounds.size(), 6)};
  for (std::size_t t = 0; t < sounds.size(); ++t) {
    std::vector<kit::SignalOptions> signals;
    for (std::size_t c = 0; c < 6; ++c) {
      kit::SignalOptions o{.kind = kit::SignalKind::Falling, .seed = 40 + 6 * t + c, .frequency_hz = 200, .rms = 0.1,
                           .slope_db_per_octave = 12};
      if (sounds[t][c] == 'l') o = {.kind = kit::SignalKind::Sine, .frequency_hz = 40};
      if (sounds[t][c] == 's') o = {.kind = kit::SignalKind::Silence};
      signals.push_back(o);
    }
    const kit::DsdAudio window = kit::generate_dsd_per_channel(signals, kWindow * kit::kFrameBytes);
    for (std::size_t c = 0; c < 6; ++c)
      master.planes[c].insert(master.planes[c].end(), window.planes[c].begin(), window.planes[c].end());
    const std::string file = test_audio::save(dir, "track" + std::to_string(t + 1) + ".dff", kit::dff_write(kit::dff_layout(window)));
    files.areas[0].audio.tracks[t].dff_path = file;
    files.areas[0].tracks[t].channel_map = maps[t];
  }
  const std::vector<kit::KitMark> marks = {kit::kit_mark_at(0, 2), test_audio::track_start(0),
                                           test_audio::track_start(kWindow), test_audio::track_start(2 * kWindow),
                                           kit::kit_mark_at(3 * kWindow - 1, 1)};

  const std::vector<std::string> en = {
      "warning - track 1, channel 4: only low frequencies, but the chosen layout makes it the Left Surround",
      "warning - track 1, channel 5: it sounds full band, but the chosen layout makes it the LFE",
      "warning - track 3, channel 6: no music at all, but the chosen layout makes it the Right Surround - that "
      "loudspeaker will play nothing"};
  const std::vector<std::string> ru = {
      "внимание - трек 1, канал 4: только низкие частоты, а по выбранной раскладке это левый тыловой",
      "внимание - трек 1, канал 5: звучит во всём диапазоне, а по выбранной раскладке это LFE",
      "внимание - трек 3, канал 6: музыки в нём нет, а по выбранной раскладке это правый тыловой - колонка будет "
      "молчать"};
  test::CommandHarness h;
  EXPECT_EQ(said_warnings(h, files, "en"), en);
  EXPECT_EQ(said_warnings(h, files, "ru"), ru);
  for (const bool dst : {false, true}) {
    SCOPED_TRACE(dst ? "DST-coded" : "plain DSD");
    project::Project p = files;
    project::Area& area = p.areas[0];
    area.audio.tracks.clear();
    area.audio.edit_master = project::EditMasterSource{
        test_audio::save(dir, dst ? "dst.dff" : "em.dff", test_audio::edit_master_of(master, dst, marks)),
        {{0, kWindow}, {kWindow, kWindow}, {2 * kWindow, kWindow}}};
    const std::string project_file = dir.file("em.json");
    ts::write_file(project_file, test::project_json(p));
    EXPECT_EQ(said_warnings(h, p, "en"), en);
    EXPECT_EQ(said_warnings(h, p, "ru"), ru);
    EXPECT_EQ(author_lines(project_file, "en", "warning - "), en);
    EXPECT_EQ(author_lines(project_file, "ru", "внимание - "), ru);
    if (dst) continue;
    // A master's windows go to the disc as they are: asked to write silence
    // into empty channels, the build still leaves the Right Surround of
    // track 3 as the master holds it, and author says so, not that it wrote
    // the spec's silence there.
    area.compression = project::CompressionLevel::Turbo;
    ts::write_file(project_file, test::project_json(p));
    const ts::RunResult built =
        ts::run({VELNOMAR_CLI, "author", project_file, dir.file("em.iso"), "--yes", "--silence-empty-channels"});
    ASSERT_EQ(built.exit_code, 0) << built.err;
    EXPECT_NE(built.err.find(en.back() + "\n"), std::string::npos) << built.err;
    EXPECT_EQ(built.out.find("0x69"), std::string::npos) << built.out;
  }
}

}  // namespace
}  // namespace velnomar::gui
