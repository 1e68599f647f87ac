// When the console says the file and the sound agree, and what it says
// otherwise. Files from the test kit whose channels carry music, a 40 Hz tone
// or silence, named in the usual order, in film order, by a DSF channel type,
// with authoring data, with ids that name no loudspeaker, with three to six
// channels; for each, what `channels` concludes, what `project-from-folder`
// reports and writes, what `author` warns before a build and says in its
// review, and the desktop back end's plan, in English and Russian. A file
// whose names the sound contradicts is never said to agree; names that gave
// the layout, or a low channel the sound placed as the LFE, are never called
// undetermined; a channel whose sound agrees with its name never moves; a
// file's single low channel is its LFE wherever its channel count allows one
// that keeps those channels; and a file author builds is never said to be
// unbuildable.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "velnomar/cli/author.h"
#include "velnomar/json/reader.h"
#include "velnomar/project/project_json.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testkit/edit_master.h"
#include "velnomar/testkit/id3_tags.h"
#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"
#include "author_fixture.h"
#include "console_capture.h"
#include "programs.h"

// Named, not anonymous: the test files of this folder are compiled together.
namespace channel_agreement_test {

namespace cli = velnomar::cli;
namespace kit = velnomar::testkit;
namespace pj = velnomar::project;
namespace ts = velnomar::testsupport;
namespace build = velnomar::build;
using velnomar::cli::testing::decoded_channels;
using velnomar::cli::testing::disc_track_channels;
using velnomar::cli::testing::run_cli;
using velnomar::messages::Lang;

// What the conclusion says decided the layout. FromSound: the sound found the
// LFE and the file names the other channels. Where the usual order placed
// channels: LfeFound, the sound found the LFE and the file names nothing (or
// contradicts itself); LfeFoundUnnamed, the file names some channels; and of a
// file that names nothing, NoLow (no channel holds only low frequencies),
// SeveralLow (more than one does) and LowNoLfe (one does, but the layout has no
// LFE).
enum class Verdict {
  Agrees,
  FromSound,
  Otherwise,
  Unknown,
  NamesOnly,
  NamesKept,
  LfeFound,
  LfeFoundUnnamed,
  NoLow,
  SeveralLow,
  LowNoLfe
};

enum Role { L, R, C, LFE, Ls, Rs };

// A remark under the conclusion: the file calls channel `n` the `named`; the
// proposal makes it the `proposed` (the LFE: the channel holds only low
// frequencies). Where the proposal keeps the name the sound contradicts it: a
// low-only channel named other than the LFE, or a full-band one named the LFE.
struct Remark {
  int n;
  Role named;
  Role proposed;
};

struct Texts {
  // By Verdict; {n} the LFE found (or the low channel), {order} the roles the
  // usual order gave, {list} the low channels, {layout} the layout.
  const char* verdicts[11];
  const char* roles[6];
  const char* layout;         // "most likely this is {layout}."
  const char* quadro;         // the quadro layout's name
  const char* low_named;      // {n}, {role}
  const char* named_proposed; // {n}, {role}, {proposed}
  const char* lfe_full_band;  // {n}
  const char* low_warning;    // author's warning: {n}, {role}
  const char* full_lfe_warning;  // author's warning that a full-band channel is placed on the LFE: {n}
  const char* no_roles;       // author's note that the layout's order placed the channels
  const char* from_names;     // the review's line when the names decided the layout
  const char* names_unfit;    // and when some channel's sound does not fit the role they give it
  const char* by_map;         // and when the channel map placed the channels otherwise
  const char* cannot_build;   // {count}, {sounding}: each a number of channels with its word
  // "{n} channels" as {count} says it, and as {sounding} does ("a layout of ...").
  std::string (*channels)(std::size_t n);
  std::string (*of_channels)(std::size_t n);
  const char* type_names;     // a DSF's channel type in the header: {roles}
  const char* unbuildable;    // the start of every sentence that says the file cannot be built
  const char* silent_last;    // the silent channels are the last ones: {layout}, {roles}
  const char* unlike;         // author's warning that tracks are not built like the first one
  const char* unlike_order;   // and its line per track: {n}, {file}
  const char* no_names;       // the review's line when no file names a channel: {layout}
  const char* not_all_named;  // and when some file's names do not place all its channels: {layout}
};

const Texts kEnglish = {
    {"the file says so and the sound agrees.",
     "channel {n} was found by its sound to be the LFE; the file names the other channels.",
     "the file says otherwise - where exactly is listed below.",
     "this could not be determined from the file or the sound - check it yourself.",
     "the file names the channels this way and nothing in the sound contradicts it - but such names are often "
     "written by the channel count alone, so check it.",
     "the file says so, but the sound does not agree - where exactly is listed below.",
     "channel {n} was found by its sound to be the LFE; the other channels are taken in the usual order ({order}) - "
     "check them by ear.",
     "channel {n} was found by its sound to be the LFE; the channels the file does not name are taken in the usual "
     "order ({order}) - check them by ear.",
     "the file does not name its channels, and none of them holds only low frequencies; they are taken in the usual "
     "order ({order}) - check them by ear.",
     "the file does not name its channels, and channels {list} hold only low frequencies, so the sound does not tell "
     "which one is the LFE; they are taken in the usual order ({order}) - check them by ear.",
     "the file does not name its channels; channel {n} holds only low frequencies, but {layout} has no LFE; they are "
     "taken in the usual order ({order}) - check them by ear."},
    {"Left", "Right", "Center", "LFE", "Left Surround", "Right Surround"},
    "most likely this is {layout}.",
    "quadro 4.0",
    "the file calls channel {n} the {role}, but it holds only low frequencies - it looks like the LFE.",
    "the file calls channel {n} the {role}; it is proposed as the {proposed}.",
    "the file calls channel {n} the LFE, but it sounds full band.",
    "warning - track 1, channel {n}: only low frequencies, but the chosen layout makes it the {role}",
    "warning - track 1, channel {n}: it sounds full band, but the chosen layout makes it the LFE",
    "note - track 1: the file does not record channel roles, so the channels were laid down in the order of the "
    "chosen layout",
    "Channel layout: from the names in the files - exact",
    "Channel layout: from the names in the files - but the sound of some channels does not fit their names, check by "
    "ear",
    "Channel layout: {layout}, placed by the channel map, not by the names in the files - check by ear",
    "this file cannot be built as a layout of {sounding}: it holds {count}.",
    [](std::size_t n) { return std::to_string(n) + (n == 1 ? " channel" : " channels"); },
    [](std::size_t n) { return std::to_string(n) + (n == 1 ? " channel" : " channels"); },
    "channel names:  by its channelType - {roles}",
    "this file cannot be built as",
    "The silent channels are the last ones in the file - as on a {layout} disc ({roles}). Check that this is what the "
    "file holds.",
    "warning - these tracks are not built like the first one. Unless the files name their channels, they will be laid "
    "out like it - and their sound would go to the wrong loudspeakers:",
    "  track {n} ({file}): the channels are in a different order",
    "Channel layout: by the {layout} layout, the files carry no names - check by ear",
    "Channel layout: by the {layout} layout, not every channel is placed by the names in the files - check by ear",
};
const Texts kRussian = {
    {"подписи в файле говорят то же самое, и звук совпадает.",
     "канал {n} по звуку определён как LFE; остальные каналы подписаны в файле.",
     "подписи в файле говорят другое - какие именно, сказано ниже.",
     "ни подписи, ни звук ответа не дали - расставьте каналы сами.",
     "так каналы подписаны в файле, и звук этому не противоречит - но такие подписи часто ставят просто по числу "
     "каналов, так что проверьте.",
     "подписи в файле говорят так, но звук с ними не совпадает - где именно, сказано ниже.",
     "канал {n} по звуку определён как LFE; остальные каналы взяты в обычном порядке ({order}) - проверьте их на "
     "слух.",
     "канал {n} по звуку определён как LFE; не подписанные в файле каналы взяты в обычном порядке ({order}) - "
     "проверьте их на слух.",
     "в файле каналы не подписаны, и ни в одном из них нет только низких частот; они взяты в обычном порядке "
     "({order}) - проверьте их на слух.",
     "в файле каналы не подписаны, а только низкие частоты - сразу в каналах {list}, так что по звуку не понять, "
     "какой из них LFE; каналы взяты в обычном порядке ({order}) - проверьте их на слух.",
     "в файле каналы не подписаны; в канале {n} только низкие частоты, но в {layout} нет LFE; каналы взяты в "
     "обычном порядке ({order}) - проверьте их на слух."},
    {"левый передний", "правый передний", "центральный", "LFE", "левый тыловой", "правый тыловой"},
    "скорее всего это {layout}.",
    "квадро 4.0",
    "канал {n} подписан в файле как {role}, но в нём только низкие частоты - похоже, это LFE.",
    "канал {n} подписан в файле как {role}, а предложен как {proposed}.",
    "канал {n} подписан в файле как LFE, но звучит во всём диапазоне.",
    "внимание - трек 1, канал {n}: только низкие частоты, а по выбранной раскладке это {role}",
    "внимание - трек 1, канал {n}: звучит во всём диапазоне, а по выбранной раскладке это LFE",
    "замечание - трек 1: каналы в файле не подписаны, поэтому они уложены по порядку выбранной раскладки",
    "Раскладка каналов: по подписям в файлах - точно",
    "Раскладка каналов: по подписям в файлах - но звучание некоторых каналов не подходит к их подписям, проверьте на "
    "слух",
    "Раскладка каналов: {layout}, каналы расставлены по карте каналов, а не по подписям в файлах - проверьте на слух",
    "этот файл не собрать как раскладку из {sounding}: в нём {count}.",
    [](std::size_t n) {
      const bool one = n % 10 == 1 && n % 100 != 11;
      const bool few = n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14);
      return std::to_string(n) + (one ? " канал" : few ? " канала" : " каналов");
    },
    [](std::size_t n) { return std::to_string(n) + (n % 10 == 1 && n % 100 != 11 ? " канала" : " каналов"); },
    "подписи каналов: по channelType - {roles}",
    "этот файл не собрать",
    "Молчащие каналы стоят в файле последними - как на диске {layout} ({roles}). Проверьте, что в файле именно это.",
    "внимание - эти треки сделаны не так, как первый. Если каналы в файлах не подписаны, их уложат как первый, и звук "
    "уйдёт не на те колонки:",
    "  трек {n} ({file}): каналы стоят в другом порядке",
    "Раскладка каналов: по раскладке {layout}, подписей в файлах нет - проверьте на слух",
    "Раскладка каналов: по раскладке {layout}, по подписям в файлах расставлены не все каналы - проверьте на слух",
};

std::string fill(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values) {
    const std::string slot = "{" + key + "}";
    for (std::size_t at = text.find(slot); at != std::string::npos; at = text.find(slot)) text.replace(at, slot.size(), value);
  }
  return text;
}

struct FileCase {
  const char* what;
  std::string name;  // the extension picks the container
  std::string sound;
  std::vector<std::string> ids;  // a DSDIFF file's CHNL ids; empty: the kit's own for the count
  bool authoring = false;        // a DIIN chunk, or a DSF file's SACD_ tag item
  Verdict verdict;
  std::vector<Remark> remarks;
  std::string layout;
  std::string map;      // the --channel-map the command proposes
  std::string plan;     // the back end's source and confidence
  std::vector<int> low_warnings;  // the channels author warns about, as the new project places them
  std::optional<std::uint32_t> dsf_type = std::nullopt;  // a DSF file's channelType, when not the kit's own
  std::string tail = "";  // the layout the sounding channels make when every silent one is last ("": no such line)
};

// Test names and failure traces show a case by its name.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.what; }

std::string write_file(const ts::TempDir& dir, const FileCase& c) {
  std::filesystem::create_directories(dir.file("audio"));
  const std::string path = dir.file("audio/" + c.name);
  velnomar::cli::testing::write_channel_file(path, c.sound, {c.ids, c.dsf_type, c.authoring});
  return path;
}

std::vector<std::optional<Role>> file_roles(const FileCase& c);
std::vector<Role> roles_of(const std::string& map);

// The verdict line: the LFE the sound found is the one low channel; the usual
// order placed every other channel, or (LfeFoundUnnamed) every other channel
// the file does not name, and (NoLow, SeveralLow, LowNoLfe) every channel.
std::string verdict_line(const Texts& t, const FileCase& c, const std::string& layout) {
  const std::size_t low = c.sound.find('l');
  const std::vector<Role> proposed = roles_of(c.map);
  const std::vector<std::optional<Role>> named = file_roles(c);
  std::string order;
  std::string lows;
  for (std::size_t k = 0; k < proposed.size(); ++k) {
    if (c.sound[k] == 'l') lows += (lows.empty() ? "" : ", ") + std::to_string(k + 1);
    const bool found = (c.verdict == Verdict::LfeFound || c.verdict == Verdict::LfeFoundUnnamed) && k == low;
    if (found || (c.verdict == Verdict::LfeFoundUnnamed && named[k])) continue;
    order += (order.empty() ? "" : ", ") + std::string(t.roles[proposed[k]]);
  }
  return fill(t.verdicts[static_cast<int>(c.verdict)],
              {{"n", std::to_string(low + 1)}, {"order", order}, {"list", lows}, {"layout", layout}});
}

// The conclusion block as the commands print it.
std::vector<std::string> conclusion(const Texts& t, const FileCase& c) {
  const std::string layout = c.layout == "quadro 4.0" ? t.quadro : c.layout;
  std::vector<std::string> lines = {fill(t.layout, {{"layout", layout}}), verdict_line(t, c, layout)};
  for (const Remark& r : c.remarks) {
    const std::map<std::string, std::string> values = {
        {"n", std::to_string(r.n)}, {"role", t.roles[r.named]}, {"proposed", t.roles[r.proposed]}};
    const bool kept = r.named == r.proposed;
    lines.push_back(fill(kept && r.named == LFE ? t.lfe_full_band
                         : r.proposed == LFE || kept ? t.low_named
                                                     : t.named_proposed,
                         values));
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines, const std::string& indent) {
  std::string out;
  for (const std::string& l : lines) out += indent + l + "\n";
  return out;
}

// The source and confidence of measure_channels, through the desktop back
// end's router, and its role for every channel (as a channel map).
std::pair<std::string, std::string> plan_of(const std::string& path) {
  const ts::RunResult r = velnomar::cli::testing::run_devtool({"desktop-call", "measure_channels", R"({"path":")" + path + "\"}"});
  if (r.exit_code != 0) return {"exit " + std::to_string(r.exit_code) + ": " + r.err, ""};
  const auto v = velnomar::json::parse_json_value(r.out);
  if (!v || v->is_null()) return {"no plan: " + r.out, ""};
  std::string roles;
  for (const auto& row : v->find("rows")->as_array()) roles += (roles.empty() ? "" : ",") + row.find("role")->as_string();
  return {v->find("source")->as_string() + " " + v->find("confidence")->as_string(), roles};
}

std::vector<Role> roles_of(const std::string& map) {
  const std::map<std::string, Role> names = {{"L", L}, {"R", R}, {"C", C}, {"LFE", LFE}, {"Ls", Ls}, {"Rs", Rs}};
  std::vector<Role> out;
  for (std::size_t at = 0; at < map.size();) {
    const std::size_t comma = std::min(map.find(',', at), map.size());
    out.push_back(names.at(map.substr(at, comma - at)));
    at = comma + 1;
  }
  return out;
}

// The area positions of roles: 1 L, 2 R, 3 C, then LFE, Ls, Rs at 4, 5, 6 in
// six channels, Ls and Rs at 4 and 5 in five.
std::vector<std::uint8_t> positions(const std::vector<Role>& roles, int area_count) {
  std::vector<std::uint8_t> out;
  for (const Role r : roles) out.push_back(static_cast<std::uint8_t>(area_count == 5 && r > LFE ? r : r + 1));
  return out;
}

// Author's warnings of one kind (its text with {n}, maybe {role}, and maybe
// {track} before them), in order.
std::string warning_lines(const std::string& pattern, const std::string& notes) {
  const std::string head = pattern.substr(0, pattern.find('{'));
  const std::size_t after_n = pattern.find("{n}") + 3;
  const std::string middle = pattern.substr(after_n, pattern.find("{role}") - after_n);
  std::string found;
  for (std::size_t at = 0; at < notes.size();) {
    const std::size_t end = std::min(notes.find('\n', at), notes.size());
    const std::string line = notes.substr(at, end - at);
    if (line.starts_with(head) && line.find(middle) != std::string::npos) found += line + "\n";
    at = end + 1;
  }
  return found;
}

// Author's warnings that a low-only channel is placed on another role, in order.
std::string low_warning_lines(const Texts& t, const std::string& notes) { return warning_lines(t.low_warning, notes); }

// The roles of a layout as the reports name it.
std::vector<Role> roles_of_layout(const std::string& layout) {
  const std::map<std::string, std::vector<Role>> roles = {{"5.1", {L, R, C, LFE, Ls, Rs}}, {"5.0", {L, R, C, Ls, Rs}},
                                                          {"4.1", {L, R, LFE, Ls, Rs}},    {"quadro 4.0", {L, R, Ls, Rs}},
                                                          {"3.1", {L, R, C, LFE}},         {"3.0", {L, R, C}}};
  return roles.at(layout);
}

// Author run in-process up to the build, which stops at once: the notes
// before a build are what is looked at.
std::string author_notes(const std::string& project, Lang lang, std::optional<std::string> channel_map = std::nullopt) {
  cli::AuthorEnvironment env;
  env.build = [](const pj::Project&, const std::filesystem::path&, const std::atomic<bool>&, const build::BuildObserver&) {
    return build::BuildResult<void>(std::unexpected(build::BuildError(build::build_error::BuildCancelled{})));
  };
  cli::CommandLine line{{"author", project, project + ".iso"}, lang, {}};
  line.author.yes = "--yes";
  line.author.channel_map = std::move(channel_map);
  cli::testing::ConsoleCapture capture;
  (void)cli::run_author(line, env);
  return capture.out() + capture.err();
}

const std::string kInOrder = "L,R,C,LFE,Ls,Rs";
const std::vector<std::string> kNumbered6 = {"C000", "C001", "C002", "C003", "C004", "C005"};
const std::vector<std::string> kNumbered5 = {"C000", "C001", "C002", "C003", "C004"};
const std::vector<std::string> kFilmOrder = {"MLFT", "MRGT", "LFE ", "C   ", "LS  ", "RS  "};
const std::vector<Remark> kLowOn6 = {{4, LFE, Rs}, {6, Rs, LFE}};
const std::vector<Remark> kLowOn1 = {{1, L, LFE}, {4, LFE, L}};
const std::vector<Remark> kFullLfe4 = {{4, LFE, LFE}};

using V = Verdict;
// The kit names a six-channel DSDIFF file MLFT MRGT C LFE LS RS, a
// five-channel one MLFT MRGT C LS RS and smaller ones C000, C001 ...; a DSF
// file of 6, 5, 4 or 3 channels has channelType 7, 6, 4 or 3 (L R C LFE Ls Rs,
// L R C Ls Rs, L R Ls Rs, L R C).
const FileCase kCases[] = {
    {"named_low_lfe", "a.dff", "mmmlmm", {}, false, V::Agrees, {}, "5.1", kInOrder, "fileNames confirmed", {}},
    {"named_low_6", "b.dff", "mmmmml", {}, false, V::Otherwise, kLowOn6, "5.1", "L,R,C,Rs,Ls,LFE",
     "measurement conflict", {}},
    {"named_low_1", "c.dff", "lmmmmm", {}, false, V::Otherwise, kLowOn1, "5.1", "LFE,R,C,L,Ls,Rs",
     "measurement conflict", {}},
    // Two low channels: no single exchange explains them, and the sound
    // contradicts three names.
    {"named_two_low", "d.dff", "lmmmml", {}, false, V::NamesKept, {{1, L, L}, {4, LFE, LFE}, {6, Rs, Rs}}, "5.1",
     kInOrder, "fileNames conflict", {1, 6}},
    {"authoring_low_6", "e.dff", "mmmmml", {}, true, V::Otherwise, kLowOn6, "5.1", "L,R,C,Rs,Ls,LFE",
     "measurement conflict", {}},
    {"type7_low_lfe", "f.dsf", "mmmlmm", {}, false, V::Agrees, {}, "5.1", kInOrder, "fileNames confirmed", {}},
    {"type7_low_6", "g.dsf", "mmmmml", {}, false, V::Otherwise, kLowOn6, "5.1", "L,R,C,Rs,Ls,LFE",
     "measurement conflict", {}},
    {"type7_low_1", "h.dsf", "lmmmmm", {}, false, V::Otherwise, kLowOn1, "5.1", "LFE,R,C,L,Ls,Rs",
     "measurement conflict", {}},
    {"type7_authoring_low_6", "i.dsf", "mmmmml", {}, true, V::Otherwise, kLowOn6, "5.1", "L,R,C,Rs,Ls,LFE",
     "measurement conflict", {}},
    {"five_named_low_3", "m.dff", "mmlmm", {}, false, V::Otherwise, {{3, C, LFE}}, "4.1", "L,R,LFE,Ls,Rs",
     "measurement conflict", {}},
    {"five_type6_low_3", "n.dsf", "mmlmm", {}, false, V::Otherwise, {{3, C, LFE}}, "4.1", "L,R,LFE,Ls,Rs",
     "measurement conflict", {}},
    {"five_named_41_low_5", "o.dff", "mmmml", {"SLFT", "SRGT", "LFE ", "LS  ", "RS  "}, false, V::Otherwise,
     {{3, LFE, Rs}, {5, Rs, LFE}}, "4.1", "L,R,Rs,Ls,LFE", "measurement conflict", {}},
    // Three channels have no layout with an LFE: the low channel stays the
    // centre, which its sound contradicts.
    {"three_type3_low_3", "p.dsf", "mml", {}, false, V::NamesKept, {{3, C, C}}, "3.0", "L,R,C", "fileNames conflict",
     {3}},
    // A channel named LFE that sounds full band: the names stand, the file
    // says so, and the sound does not agree with them.
    {"named_all_full", "r.dff", "mmmmmm", {}, false, V::NamesKept, kFullLfe4, "5.1", kInOrder, "fileNames conflict",
     {}},
    {"type7_all_full", "s.dsf", "mmmmmm", {}, false, V::NamesKept, kFullLfe4, "5.1", kInOrder, "fileNames conflict",
     {}},
    {"film_all_full", "t.dff", "mmmmmm", kFilmOrder, false, V::NamesKept, {{3, LFE, LFE}}, "5.1", "L,R,LFE,C,Ls,Rs",
     "fileNames conflict", {}},
    // Names and sound that agree, in any order and for any count.
    {"four_named_low_4", "u.dff", "mmml", {"MLFT", "MRGT", "C   ", "LFE "}, false, V::Agrees, {}, "3.1", "L,R,C,LFE",
     "fileNames confirmed", {}},
    {"four_type5_low_4", "v.dsf", "mmml", {}, false, V::Agrees, {}, "3.1", "L,R,C,LFE", "fileNames confirmed", {}, 5},
    {"five_named_41_low_3", "w.dff", "mmlmm", {"MLFT", "MRGT", "LFE ", "LS  ", "RS  "}, false, V::Agrees, {}, "4.1",
     "L,R,LFE,Ls,Rs", "fileNames confirmed", {}},
    {"film_low_3", "x.dff", "mmlmmm", kFilmOrder, false, V::Agrees, {}, "5.1", "L,R,LFE,C,Ls,Rs",
     "fileNames confirmed", {}},
    // Names without an LFE and no low channel: nothing contradicts them, but
    // nothing in the sound can back them either.
    {"five_named_none_low", "y.dff", "mmmmm", {}, false, V::NamesOnly, {}, "5.0", "L,R,C,Ls,Rs",
     "fileNames namesOnly", {}},
    {"quadro_named", "z.dff", "mmmm", {"MLFT", "MRGT", "LS  ", "RS  "}, false, V::NamesOnly, {}, "quadro 4.0",
     "L,R,Ls,Rs", "fileNames namesOnly", {}},
    // A channel whose sound agrees with its name keeps its loudspeaker: no
    // layout of five or four channels puts the low one on an LFE while keeping
    // the others, so the names stand, the file says so, and the sound does not
    // agree (author warns of the low channel where the names place it).
    {"five_named_low_5", "fa.dff", "mmmml", {}, false, V::NamesKept, {{5, Rs, Rs}}, "5.0", "L,R,C,Ls,Rs",
     "fileNames conflict", {5}},
    {"five_named_low_1", "fb.dff", "lmmmm", {}, false, V::NamesKept, {{1, L, L}}, "5.0", "L,R,C,Ls,Rs",
     "fileNames conflict", {1}},
    {"five_named_low_4", "fc.dff", "mmmlm", {}, false, V::NamesKept, {{4, Ls, Ls}}, "5.0", "L,R,C,Ls,Rs",
     "fileNames conflict", {4}},
    {"five_type6_low_5", "fd.dsf", "mmmml", {}, false, V::NamesKept, {{5, Rs, Rs}}, "5.0", "L,R,C,Ls,Rs",
     "fileNames conflict", {5}},
    {"quadro_type4_low_1", "fe.dsf", "lmmm", {}, false, V::NamesKept, {{1, L, L}}, "quadro 4.0", "L,R,Ls,Rs",
     "fileNames conflict", {1}},
    {"quadro_named_low_3", "ff.dff", "mmlm", {"MLFT", "MRGT", "LS  ", "RS  "}, false, V::NamesKept, {{3, Ls, Ls}},
     "quadro 4.0", "L,R,Ls,Rs", "fileNames conflict", {3}},
    // Nothing named: the one low channel is the LFE wherever it is, the
    // others keep the usual order of the remaining roles, and the words say
    // that only the LFE was found by its sound.
    {"numbered_low_1", "l1.dff", "lmmmmm", kNumbered6, false, V::LfeFound, {}, "5.1", "LFE,L,R,C,Ls,Rs",
     "measurement lfeOnly", {}},
    {"numbered_low_2", "l2.dff", "mlmmmm", kNumbered6, false, V::LfeFound, {}, "5.1", "L,LFE,R,C,Ls,Rs",
     "measurement lfeOnly", {}},
    {"numbered_low_3", "l3.dff", "mmlmmm", kNumbered6, false, V::LfeFound, {}, "5.1", "L,R,LFE,C,Ls,Rs",
     "measurement lfeOnly", {}},
    {"numbered_low_4", "k.dff", "mmmlmm", kNumbered6, false, V::LfeFound, {}, "5.1", kInOrder,
     "onlyLegalOne lfeOnly", {}},
    {"numbered_low_5", "l5.dff", "mmmmlm", kNumbered6, false, V::LfeFound, {}, "5.1", "L,R,C,Ls,LFE,Rs",
     "measurement lfeOnly", {}},
    // Film order (L C R Ls Rs LFE) is taken as L R C Ls Rs LFE: only the LFE
    // is found.
    {"numbered_low_6", "l.dff", "mmmmml", kNumbered6, false, V::LfeFound, {}, "5.1", "L,R,C,Ls,Rs,LFE",
     "measurement lfeOnly", {}},
    {"five_numbered_low_3", "l53.dff", "mmlmm", kNumbered5, false, V::LfeFound, {}, "4.1", "L,R,LFE,Ls,Rs",
     "measurement lfeOnly", {}},
    {"four_numbered_low_1", "l41.dff", "lmmm", {}, false, V::LfeFound, {}, "3.1", "LFE,L,R,C",
     "measurement lfeOnly", {}},
    // Nothing named and no single low channel: the usual order, and what the
    // sound showed.
    {"numbered", "j.dff", "mmmmmm", kNumbered6, false, V::NoLow, {}, "5.1", kInOrder, "onlyLegalOne unknown", {}},
    {"numbered_two_low", "l46.dff", "mmmlml", kNumbered6, false, V::SeveralLow, {}, "5.1", kInOrder,
     "onlyLegalOne unknown", {6}},
    {"numbered_silent_lfe", "ls4.dff", "mmmsmm", kNumbered6, false, V::NoLow, {}, "5.1", kInOrder,
     "measurement unknown", {}},
    {"five_numbered", "j5.dff", "mmmmm", kNumbered5, false, V::NoLow, {}, "5.0", "L,R,C,Ls,Rs", "assumed unknown", {}},
    {"four_numbered", "j4.dff", "mmmm", {}, false, V::NoLow, {}, "quadro 4.0", "L,R,Ls,Rs", "assumed unknown", {}},
    {"three_numbered", "q.dff", "mmm", {}, false, V::NoLow, {}, "3.0", "L,R,C", "onlyLegalOne unknown", {}},
    {"three_numbered_low_3", "q3.dff", "mml", {}, false, V::LowNoLfe, {}, "3.0", "L,R,C", "onlyLegalOne unknown",
     {3}},
    // Partly named: the file's names place the channels they name.
    {"five_partly_named_low_3", "pn5.dff", "mmlmm", {"MLFT", "MRGT", "C002", "LS  ", "RS  "}, false, V::FromSound, {},
     "4.1", "L,R,LFE,Ls,Rs", "measurement measured", {}},
    {"six_partly_named_low_6", "pn6.dff", "mmmmml", {"MLFT", "MRGT", "C   ", "C003", "C004", "C005"}, false,
     V::LfeFoundUnnamed, {}, "5.1", "L,R,C,Ls,Rs,LFE", "fileNames lfeOnly", {}},
    // A silent channel: the file is built as named, with that loudspeaker
    // silent; what cannot be built is a layout of the sounding channels.
    {"named_silent_3", "sa.dff", "mmslmm", {}, false, V::Agrees, {}, "5.1", kInOrder, "fileNames confirmed", {}},
    {"named_silent_lfe", "sc.dff", "mmmsmm", {}, false, V::NamesOnly, {}, "5.1", kInOrder, "fileNames namesOnly", {}},
    // A silent LFE keeps its name beside one low channel named otherwise: the
    // file says so, the sound does not agree, and that channel looks like the
    // LFE (author warns of it where the names place it).
    {"named_silent_lfe_low_c", "sd.dff", "mmlsmm", {}, false, V::NamesKept, {{3, C, C}}, "5.1", kInOrder,
     "fileNames conflict", {3}},
    {"named_silent_lfe_low_rs", "se.dff", "mmmsml", {}, false, V::NamesKept, {{6, Rs, Rs}}, "5.1", kInOrder,
     "fileNames conflict", {6}},
    {"named_silent_lfe_low_l", "sf.dff", "lmmsmm", {}, false, V::NamesKept, {{1, L, L}}, "5.1", kInOrder,
     "fileNames conflict", {1}},
    {"type7_silent_lfe_low_c", "sg.dsf", "mmlsmm", {}, false, V::NamesKept, {{3, C, C}}, "5.1", kInOrder,
     "fileNames conflict", {3}},
    {"film_silent_lfe_low_c", "sh.dff", "mmslmm", kFilmOrder, false, V::NamesKept, {{4, C, C}}, "5.1",
     "L,R,LFE,C,Ls,Rs", "fileNames conflict", {4}},
    {"authoring_silent_lfe_low_c", "si.dff", "mmlsmm", {}, true, V::NamesKept, {{3, C, C}}, "5.1", kInOrder,
     "discPositions conflict", {3}},
    {"four_named_silent_lfe_low_c", "sj.dff", "mmls", {"MLFT", "MRGT", "C   ", "LFE "}, false, V::NamesKept,
     {{3, C, C}}, "3.1", "L,R,C,LFE", "fileNames conflict", {3}, std::nullopt, "3.0"},
    // Silent channels that are all the last ones: the layout the sounding
    // channels make is named with its roles, those the file gives among them.
    {"quadro_named_silent_last", "sq.dff", "mmmmss", {"MLFT", "MRGT", "LS  ", "RS  ", "C   ", "LFE "}, false,
     V::NamesOnly, {}, "5.1", "L,R,Ls,Rs,C,LFE", "fileNames namesOnly", {}, std::nullopt, "quadro 4.0"},
};

// The roles the file gives its channels (none for a channel it does not name).
std::vector<std::optional<Role>> file_roles(const FileCase& c) {
  const std::map<std::string, Role> by_id = {{"SLFT", L}, {"MLFT", L}, {"SRGT", R}, {"MRGT", R}, {"C", C},
                                             {"LFE", LFE}, {"LS", Ls},  {"RS", Rs}};
  const std::map<std::uint32_t, std::vector<Role>> by_type = {
      {3, {L, R, C}}, {4, {L, R, Ls, Rs}}, {5, {L, R, C, LFE}}, {6, {L, R, C, Ls, Rs}}, {7, {L, R, C, LFE, Ls, Rs}}};
  const std::size_t n = c.sound.size();
  std::vector<std::optional<Role>> out(n);
  if (c.name.ends_with(".dsf")) {
    const std::uint32_t type = c.dsf_type.value_or(n == 6 ? 7 : n == 5 ? 6 : static_cast<std::uint32_t>(n));
    for (std::size_t k = 0; k < n; ++k) out[k] = by_type.at(type)[k];
    return out;
  }
  std::vector<std::string> ids = c.ids;
  if (ids.empty() && n == 6) ids = {"MLFT", "MRGT", "C", "LFE", "LS", "RS"};
  if (ids.empty() && n == 5) ids = {"MLFT", "MRGT", "C", "LS", "RS"};
  for (std::size_t k = 0; k < ids.size() && k < n; ++k) {
    const std::string id = ids[k].substr(0, ids[k].find(' '));
    if (by_id.contains(id)) out[k] = by_id.at(id);
  }
  return out;
}

class ChannelAgreement : public testing::TestWithParam<FileCase> {
 protected:
  ts::TempDir dir_;
};

TEST_P(ChannelAgreement, EveryCommandSaysWhatDecidedTheLayout) {
  const FileCase& c = GetParam();
  const std::string file = write_file(dir_, c);
  const auto [plan, plan_roles] = plan_of(file);
  EXPECT_EQ(plan, c.plan);
  EXPECT_EQ(plan_roles, c.map) << "the window follows the console's proposal";
  const std::string project = dir_.file("project.json");
  const std::vector<Role> proposed = roles_of(c.map);
  const std::vector<std::optional<Role>> named = file_roles(c);
  const bool silent = c.sound.find('s') != std::string::npos;
  const bool named_all = std::all_of(named.begin(), named.end(), [](const auto& r) { return r.has_value(); });
  const bool was_named = std::any_of(named.begin(), named.end(), [](const auto& r) { return r.has_value(); });

  // What the issue's rules ask of every file, whatever the row expects.
  bool contradicted = false;  // a sounding channel's sound contradicts the role the file gives it
  for (std::size_t k = 0; k < named.size(); ++k) {
    if (named[k] && c.sound[k] != 's') contradicted = contradicted || ((c.sound[k] == 'l') != (*named[k] == LFE));
  }
  if (contradicted) {
    EXPECT_NE(c.verdict, V::Agrees);
  }
  if (named_all) {
    EXPECT_NE(c.verdict, V::Unknown);
  }
  // The file says otherwise only where the proposal moves a sounding channel
  // off the role the file gives it; where it keeps them all, the file says so.
  bool moved = false;
  bool unfit = false;  // a sounding channel's sound does not fit its proposed role
  for (std::size_t k = 0; k < named.size(); ++k) {
    if (c.sound[k] == 's') continue;
    moved = moved || (named[k] && *named[k] != proposed[k]);
    unfit = unfit || ((c.sound[k] == 'l') != (proposed[k] == LFE));
  }
  if (c.verdict == V::Otherwise) {
    EXPECT_TRUE(moved);
  }
  if (c.verdict == V::NamesKept) {
    EXPECT_TRUE(!moved && contradicted);
  }
  // A silent LFE says nothing against its name, and one low channel beside it
  // is too little to move two named channels: the channel the file names the
  // LFE gives the role away only where it sounds full band.
  bool silent_lfe_named = false;
  for (std::size_t k = 0; k < named.size(); ++k) {
    if (named[k] != LFE) continue;
    silent_lfe_named = silent_lfe_named || c.sound[k] == 's';
    if (proposed[k] != LFE) {
      EXPECT_EQ(c.sound[k], 'm') << "channel " << k + 1 << " is named the LFE";
    }
  }
  // A channel whose sound agrees with its name never moves, so the one low
  // channel is the LFE only where the layout of its count that has one has
  // every role so named.
  const std::vector<Role> lfe_layout =
      roles_of_layout(c.sound.size() == 4 ? "3.1" : c.sound.size() == 5 ? "4.1" : "5.1");
  bool lfe_layout_keeps = true;
  for (std::size_t k = 0; k < named.size(); ++k) {
    if (!named[k] || c.sound[k] == 's' || (c.sound[k] == 'l') != (*named[k] == LFE)) continue;
    EXPECT_EQ(proposed[k], *named[k]) << "channel " << k + 1 << " sounds as it is named";
    lfe_layout_keeps = lfe_layout_keeps && std::find(lfe_layout.begin(), lfe_layout.end(), *named[k]) != lfe_layout.end();
  }
  if (std::count(c.sound.begin(), c.sound.end(), 'l') == 1 && c.sound.size() >= 4 && !silent_lfe_named &&
      lfe_layout_keeps) {
    EXPECT_EQ(proposed[c.sound.find('l')], LFE) << "the one low channel is the LFE";
    EXPECT_NE(c.verdict, V::Unknown);
  }

  for (const Lang lang : {Lang::English, Lang::Russian}) {
    const Texts& t = lang == Lang::English ? kEnglish : kRussian;
    const std::string lang_word = lang == Lang::English ? "en" : "ru";
    SCOPED_TRACE(lang_word);
    const std::vector<std::string> lines = conclusion(t, c);
    const std::string agrees = t.verdicts[static_cast<int>(V::Agrees)];

    const ts::RunResult channels = run_cli({"--lang", lang_word, "channels", file});
    EXPECT_EQ(channels.exit_code, 0) << channels.err;
    EXPECT_NE(channels.out.find("\n\n" + joined(lines, "") + "\n"), std::string::npos) << channels.out;
    EXPECT_EQ(channels.out.find(agrees) != std::string::npos, c.verdict == V::Agrees) << channels.out;
    if (c.name.ends_with(".dsf")) {
      // The header says what the channel type records.
      std::string roles;
      for (const auto& r : named) roles += (roles.empty() ? "" : ", ") + std::string(t.roles[*r]);
      EXPECT_NE(channels.out.find("\n" + fill(t.type_names, {{"roles", roles}}) + "\n"), std::string::npos)
          << channels.out;
    }
    // Silent channels that are all the last ones: the layout the sounding
    // ones make, with its roles.
    const std::string silent_last_head = std::string(t.silent_last).substr(0, std::string(t.silent_last).find('{'));
    if (c.tail.empty()) {
      EXPECT_EQ(channels.out.find(silent_last_head), std::string::npos) << channels.out;
    } else {
      // The sounding channels' roles as the table gives them, in file order.
      std::string roles;
      for (std::size_t k = 0; k < c.sound.size() && c.sound[k] != 's'; ++k) {
        roles += (roles.empty() ? "" : ", ") + std::string(t.roles[proposed[k]]);
      }
      const std::string tail = fill(t.silent_last, {{"layout", c.tail == "quadro 4.0" ? t.quadro : c.tail}, {"roles", roles}});
      EXPECT_NE(channels.out.find("\n" + tail + "\n"), std::string::npos) << channels.out;
    }
    if (silent) {
      // The file builds as proposed; what cannot be built is named.
      const auto sounding = static_cast<std::size_t>(std::count_if(c.sound.begin(), c.sound.end(), [](char s) { return s != 's'; }));
      const std::string cannot = fill(t.cannot_build, {{"sounding", t.of_channels(sounding)}, {"count", t.channels(c.sound.size())}});
      EXPECT_NE(channels.out.find("\n" + cannot + "\n"), std::string::npos) << channels.out;
      EXPECT_EQ(channels.out.find(t.unbuildable), channels.out.find(cannot)) << channels.out;
    } else {
      // The map is advised alone, or after the layout where it does not fill
      // the channels of the project made for the file.
      EXPECT_NE(channels.out.find(" --channel-map " + c.map + "\n"), std::string::npos) << channels.out;
      EXPECT_EQ(channels.out.find(t.unbuildable), std::string::npos) << channels.out;
    }

    std::filesystem::remove(project);
    const ts::RunResult made =
        run_cli({"--lang", lang_word, "project-from-folder", dir_.file("audio"), project, "--album-title", "T"});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    EXPECT_NE(made.out.find(joined(lines, "  ")), std::string::npos) << made.out;
    EXPECT_EQ(made.out.find(agrees) != std::string::npos, c.verdict == V::Agrees) << made.out;

    const std::string notes = author_notes(project, lang);
    EXPECT_EQ(notes.find(agrees), std::string::npos) << notes;
    // The new project's channel map places the channels, whatever the file records.
    EXPECT_EQ(notes.find(t.no_roles), std::string::npos) << notes;
    // The review (author without an output) says the names decided only where
    // the new project follows them, and that the map placed the channels
    // where it follows the sound against the names; of a file that names only
    // some channels, that the names did not place them all.
    const ts::RunResult review = run_cli({"--lang", lang_word, "author", project});
    EXPECT_EQ(review.exit_code, 0) << review.err;
    const bool by_names = named_all && (c.plan.starts_with("fileNames") || c.plan.starts_with("discPositions"));
    EXPECT_EQ(review.out.find(t.from_names) != std::string::npos, by_names && !unfit) << review.out;
    EXPECT_EQ(review.out.find(t.names_unfit) != std::string::npos, by_names && unfit) << review.out;
    EXPECT_EQ(review.out.find(fill(t.by_map, {{"layout", c.layout}})) != std::string::npos,
              named_all && c.plan.starts_with("measurement")) << review.out;
    EXPECT_EQ(review.out.find(fill(t.not_all_named, {{"layout", c.layout}})) != std::string::npos,
              was_named && !named_all) << review.out;
    // The new project places each channel by its proposed role.
    std::string warnings;
    for (const int n : c.low_warnings) {
      warnings += fill(t.low_warning, {{"n", std::to_string(n)}, {"role", t.roles[proposed[static_cast<std::size_t>(n - 1)]]}}) + "\n";
    }
    EXPECT_EQ(low_warning_lines(t, notes), warnings) << notes;
    // And a channel that sounds full band placed on the LFE.
    std::string full_lfe;
    for (std::size_t k = 0; k < proposed.size(); ++k) {
      if (proposed[k] == LFE && c.sound[k] == 'm') full_lfe += fill(t.full_lfe_warning, {{"n", std::to_string(k + 1)}}) + "\n";
    }
    EXPECT_EQ(warning_lines(t.full_lfe_warning, notes), full_lfe) << notes;
  }
  const auto written = pj::project_from_json(ts::read_file(project));
  ASSERT_TRUE(written.has_value());
  const pj::Area& area = written->areas.front();
  ASSERT_EQ(area.tracks.size(), 1u);
  EXPECT_EQ(area.tracks[0].channel_map, positions(proposed, area.channels.count));
  if (silent) {
    const ts::RunResult built = run_cli({"author", project, dir_.file("disc.iso"), "--yes"});
    EXPECT_EQ(built.exit_code, 0) << built.out << built.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ChannelAgreement, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FileCase>& param) { return std::string(param.param.what); });

const FileCase& case_named(const std::string& what) {
  return *std::find_if(std::begin(kCases), std::end(kCases), [&](const FileCase& c) { return what == c.what; });
}

// Files whose bass is in channel 6, built into a disc from the project
// project-from-folder proposes: the one that calls its channel 4 the LFE, and
// one that names nothing. The disc's LFE carries channel 6 sample for sample,
// as ffmpeg decodes the source and the track taken back out of the image, and
// author warns about nothing it proposed itself. A map of the person's own
// that follows the names is built as asked, with the warning.
TEST(ChannelAgreementBuild, TheDiscFollowsTheSoundAndTheNamesStillWarnWhenChosen) {
  if (!ts::have_program("python3")) VN_SKIP_MISSING("python3 is not installed (scripts/setup.sh installs it)");
  if (!ts::have_program("ffmpeg")) VN_SKIP_MISSING("ffmpeg is not installed (scripts/setup.sh installs it)");
  struct Built {
    const char* what;
    std::array<std::size_t, 6> from;  // the source channel each disc channel carries
  };
  for (const Built& b : {Built{"named_low_6", {0, 1, 2, 5, 4, 3}}, Built{"numbered_low_6", {0, 1, 2, 5, 3, 4}}}) {
    SCOPED_TRACE(b.what);
    ts::TempDir dir;
    const FileCase& c = case_named(b.what);
    const std::string file = write_file(dir, c);
    const std::string project = dir.file("project.json");
    ASSERT_EQ(run_cli({"project-from-folder", dir.file("audio"), project, "--album-title", "T"}).exit_code, 0);

    const std::string image = dir.file("disc.iso");
    const ts::RunResult built = run_cli({"author", project, image, "--yes"});
    ASSERT_EQ(built.exit_code, 0) << built.out << built.err;
    EXPECT_EQ(low_warning_lines(kEnglish, built.err), "") << built.err;
    const std::vector<std::string> source = decoded_channels(file, 6);
    const std::vector<std::string> disc = disc_track_channels(image, 1, 6, dir.file("back.dff"));
    ASSERT_EQ(disc.size(), 6u);
    ASSERT_FALSE(source[0].empty());
    for (std::size_t k = 0; k < 6; ++k) EXPECT_TRUE(disc[k] == source[b.from[k]]) << "disc channel " << k + 1;

    if (std::string(b.what) != "named_low_6") continue;
    for (const Lang lang : {Lang::English, Lang::Russian}) {
      const Texts& t = lang == Lang::English ? kEnglish : kRussian;
      EXPECT_EQ(low_warning_lines(t, author_notes(project, lang, kInOrder)),
                fill(t.low_warning, {{"n", "6"}, {"role", t.roles[Rs]}}) + "\n");
    }
  }
}

// The positions of an area that no channel of `roles` takes carry silence:
// ffmpeg decodes a channel of repeated 0x69 bytes as one value over and over
// once its filter has settled.
bool decoded_silence(const std::string& samples) {
  const std::size_t settled = samples.size() / 2 / 4 * 4;
  if (samples.size() < 8) return false;
  const std::string last = samples.substr(samples.size() - 4);
  for (std::size_t at = settled; at + 4 <= samples.size(); at += 4) {
    if (samples.compare(at, 4, last) != 0) return false;
  }
  return true;
}

// Albums of named files, each track's one low-only channel in another place,
// taken the default road: project-from-folder, then author. On the disc, as
// ffmpeg decodes the source and each track taken back out of the image, every
// channel whose sound agrees with its name is on that name's loudspeaker; the
// low channel changes places with a full-band channel named the LFE, and
// stays on its name's loudspeaker where no layout of its count puts it on an
// LFE while keeping the others (author warns of it). One disc per kind of file.
TEST(ChannelAgreementBuild, ChannelsWhoseSoundAgreesWithTheirNamesKeepTheirLoudspeakers) {
  if (!ts::have_program("python3")) VN_SKIP_MISSING("python3 is not installed (scripts/setup.sh installs it)");
  if (!ts::have_program("ffmpeg")) VN_SKIP_MISSING("ffmpeg is not installed (scripts/setup.sh installs it)");
  struct Album {
    const char* what;
    const char* extension;
    std::vector<std::string> ids;           // a DSDIFF file's CHNL ids
    std::optional<std::uint32_t> dsf_type;  // a DSF file's channelType
    std::vector<Role> named;                // the roles the file gives its channels
    std::vector<std::size_t> lows;          // each track's low channel (0-based)
  };
  const std::vector<Album> albums = {
      {"five named for 5.0", ".dff", {"MLFT", "MRGT", "C   ", "LS  ", "RS  "}, std::nullopt, {L, R, C, Ls, Rs},
       {0, 1, 3, 4}},
      {"four named for quadro", ".dff", {"MLFT", "MRGT", "LS  ", "RS  "}, std::nullopt, {L, R, Ls, Rs}, {0, 1, 2, 3}},
      {"DSF type 4", ".dsf", {}, 4, {L, R, Ls, Rs}, {0, 1, 2, 3}},
      {"DSF type 6", ".dsf", {}, 6, {L, R, C, Ls, Rs}, {0, 1, 3, 4}},
      // Names with an LFE: the low channel changes places with it, wherever
      // it is (the proposal's table has every place; a front and a surround
      // channel here).
      {"six named for 5.1", ".dff", {"MLFT", "MRGT", "C   ", "LFE ", "LS  ", "RS  "}, std::nullopt,
       {L, R, C, LFE, Ls, Rs}, {0, 5}},
      {"DSF type 5", ".dsf", {}, 5, {L, R, C, LFE}, {0, 2}},
      {"DSF type 7", ".dsf", {}, 7, {L, R, C, LFE, Ls, Rs}, {2, 4}},
  };
  for (const Album& a : albums) {
    SCOPED_TRACE(a.what);
    ts::TempDir dir;
    std::filesystem::create_directories(dir.file("audio"));
    std::vector<std::string> files;
    for (std::size_t t = 0; t < a.lows.size(); ++t) {
      std::string sound(a.named.size(), 'm');
      sound[a.lows[t]] = 'l';
      files.push_back(dir.file("audio/" + std::to_string(t + 1) + a.extension));
      velnomar::cli::testing::write_channel_file(files.back(), sound, {a.ids, a.dsf_type, false});
    }
    const std::string project = dir.file("project.json");
    ASSERT_EQ(run_cli({"project-from-folder", dir.file("audio"), project, "--album-title", "T"}).exit_code, 0);
    auto fast = pj::project_from_json(ts::read_file(project));
    ASSERT_TRUE(fast.has_value());
    // The quickest DST coding: the placement is what is looked at.
    fast->areas.front().compression = pj::CompressionLevel::Turbo;
    ts::write_file(project, pj::serialize_project_pretty(*fast).value());
    const std::size_t area_count = fast->areas.front().channels.count;
    const std::string image = dir.file("disc.iso");
    const ts::RunResult built = run_cli({"author", project, image, "--yes"});
    ASSERT_EQ(built.exit_code, 0) << built.out << built.err;
    // Author's warnings that a low-only channel is placed off the LFE, any track.
    std::string low_template = kEnglish.low_warning;
    low_template.replace(low_template.find("track 1,"), 8, "track {track},");
    std::string warnings;
    for (std::size_t t = 0; t < files.size(); ++t) {
      SCOPED_TRACE("track " + std::to_string(t + 1));
      const std::size_t low = a.lows[t];
      // The low channel changes roles with a full-band LFE; every other
      // channel keeps its name.
      std::vector<Role> placed = a.named;
      const auto lfe = std::find(placed.begin(), placed.end(), LFE);
      if (lfe != placed.end()) std::swap(placed[low], *lfe);
      if (placed[low] != LFE) {
        warnings += fill(low_template, {{"track", std::to_string(t + 1)},
                                        {"n", std::to_string(low + 1)},
                                        {"role", kEnglish.roles[placed[low]]}}) +
                    "\n";
      }
      const std::vector<std::uint8_t> at = positions(placed, static_cast<int>(area_count));
      const std::string back = dir.file("back" + std::to_string(t + 1) + ".dff");
      const ts::RunResult demux = ts::run(
          {"python3", velnomar::cli::testing::kScripts + "sacd_demux.py", image, "mc", std::to_string(t + 1), back});
      ASSERT_EQ(demux.exit_code, 0) << demux.err;
      const std::vector<std::string> source = decoded_channels(files[t], a.named.size());
      const std::vector<std::string> disc = decoded_channels(back, area_count);
      ASSERT_FALSE(source[0].empty());
      for (std::size_t p = 1; p <= area_count; ++p) {
        const auto from = std::find(at.begin(), at.end(), p);
        if (from == at.end()) {
          EXPECT_TRUE(decoded_silence(disc[p - 1])) << "disc channel " << p << " carries no file channel";
        } else {
          // ffmpeg's filter starts otherwise on a four-channel DSF file than on
          // the DSDIFF taken back out, though their DSD bytes agree: its first
          // samples are left out.
          EXPECT_TRUE(disc[p - 1].substr(256) == source[static_cast<std::size_t>(from - at.begin())].substr(256))
              << "disc channel " << p << " carries file channel " << from - at.begin() + 1;
        }
      }
    }
    EXPECT_EQ(warning_lines(low_template, built.err), warnings) << built.err;
  }
}

// One file of an album: its name (which sets its place in the folder), its
// sound and its DSDIFF channel ids (empty: the kit's MLFT MRGT C LFE LS RS).
struct AlbumFile {
  std::string name;
  std::string sound;
  std::vector<std::string> ids;
};

std::string write_album_file(const ts::TempDir& dir, const AlbumFile& f) {
  FileCase c = case_named("numbered");
  c.name = f.name;
  c.sound = f.sound;
  c.ids = f.ids;
  return write_file(dir, c);
}

// Author's warning that tracks are not built like the first one, and its
// track lines, in order.
std::string unlike_lines(const Texts& t, const std::string& notes) {
  const std::string order = t.unlike_order;
  const std::string head = order.substr(0, order.find("{n}"));
  const std::string tail = order.substr(order.find("{file}") + 6);
  std::string found;
  for (std::size_t at = 0; at < notes.size();) {
    const std::size_t end = std::min(notes.find('\n', at), notes.size());
    const std::string line = notes.substr(at, end - at);
    if (line == t.unlike || (line.starts_with(head) && line.ends_with(tail))) found += line + "\n";
    at = end + 1;
  }
  return found;
}

const std::vector<std::string> kPartlyNamed = {"MLFT", "MRGT", "C   ", "LFE ", "C004", "C005"};

// An album of four 5.1 files made into a project by project-from-folder, in
// several orders: two that name nothing (the low channel first in one, last in
// the other), one named in the usual order whose low channel is the one named
// the Center, and one named in film order. Each track carries the map its own
// file calls for, so author warns of no track as built unlike the first, and
// the disc's LFE carries each file's low channel, as ffmpeg decodes the
// source and the track taken back out of the image, track by track.
TEST(ChannelAgreementAlbum, TracksWithMapsOfTheirOwnAreNotSaidToFollowTheFirst) {
  if (!ts::have_program("python3")) VN_SKIP_MISSING("python3 is not installed (scripts/setup.sh installs it)");
  if (!ts::have_program("ffmpeg")) VN_SKIP_MISSING("ffmpeg is not installed (scripts/setup.sh installs it)");
  struct Member {
    AlbumFile file;
    std::array<std::size_t, 6> from;  // the source channel each disc channel carries
  };
  const Member low_first{{"", "lmmmmm", kNumbered6}, {1, 2, 3, 0, 4, 5}};
  const Member low_last{{"", "mmmmml", kNumbered6}, {0, 1, 2, 5, 3, 4}};
  const Member low_named_center{{"", "mmlmmm", {}}, {0, 1, 3, 2, 4, 5}};
  const Member film{{"", "mmlmmm", kFilmOrder}, {0, 1, 3, 2, 4, 5}};
  const std::vector<std::vector<Member>> orders = {{low_first, low_last, low_named_center, film},
                                                   {film, low_named_center, low_last, low_first},
                                                   {low_named_center, low_first, film, low_last}};
  for (std::size_t o = 0; o < orders.size(); ++o) {
    SCOPED_TRACE("order " + std::to_string(o + 1));
    ts::TempDir dir;
    std::vector<std::string> files;
    for (std::size_t t = 0; t < orders[o].size(); ++t) {
      AlbumFile f = orders[o][t].file;
      f.name = std::to_string(t + 1) + ".dff";
      files.push_back(write_album_file(dir, f));
    }
    const std::string project = dir.file("project.json");
    ASSERT_EQ(run_cli({"project-from-folder", dir.file("audio"), project, "--album-title", "T"}).exit_code, 0);
    for (const Lang lang : {Lang::English, Lang::Russian}) {
      const Texts& t = lang == Lang::English ? kEnglish : kRussian;
      const std::string notes = author_notes(project, lang);
      EXPECT_EQ(notes.find(t.unlike), std::string::npos) << notes;
      EXPECT_EQ(low_warning_lines(t, notes), "") << notes;
    }

    const std::string image = dir.file("disc.iso");
    // The quickest DST coding: the placement is what is looked at.
    auto fast = pj::project_from_json(ts::read_file(project));
    ASSERT_TRUE(fast.has_value());
    fast->areas.front().compression = pj::CompressionLevel::Turbo;
    ts::write_file(project, pj::serialize_project_pretty(*fast).value());
    const ts::RunResult built = run_cli({"author", project, image, "--yes"});
    ASSERT_EQ(built.exit_code, 0) << built.out << built.err;
    EXPECT_EQ(built.err.find(kEnglish.unlike), std::string::npos) << built.err;
    for (std::size_t t = 0; t < files.size(); ++t) {
      SCOPED_TRACE("track " + std::to_string(t + 1));
      const std::vector<std::string> source = decoded_channels(files[t], 6);
      const std::vector<std::string> disc =
          disc_track_channels(image, t + 1, 6, dir.file("back" + std::to_string(t + 1) + ".dff"));
      ASSERT_EQ(disc.size(), 6u);
      ASSERT_FALSE(source[0].empty());
      EXPECT_TRUE(disc[3] == source[orders[o][t].file.sound.find('l')]) << "the LFE carries the low channel";
      for (std::size_t k = 0; k < 6; ++k) EXPECT_TRUE(disc[k] == source[orders[o][t].from[k]]) << "disc channel " << k + 1;
    }
  }
}

// An album of files that name nothing, but for the last, whose low channel is
// the one it names the Right Surround. The area's channel map lays out every
// track that has no map of its own: a track is listed as built unlike the
// first only when that map lays it out exactly as the first and its low
// channel then lands off the LFE. A track with its own map, one placed by its
// own names, and one laid out by an area map that is not the first's are not
// listed; a track that nothing places is refused before any build.
TEST(ChannelAgreementAlbum, OnlyATrackTheAreasMapLaysOutLikeTheFirstIsListed) {
  ts::TempDir dir;
  const std::vector<AlbumFile> album = {{"1.dff", "mmmlmm", kNumbered6},
                                        {"2.dff", "mmmlmm", kNumbered6},
                                        {"3.dff", "mmmmml", kNumbered6},
                                        {"4.dff", "mmmmml", {}}};
  for (const AlbumFile& f : album) write_album_file(dir, f);
  const std::string made = dir.file("made.json");
  ASSERT_EQ(run_cli({"project-from-folder", dir.file("audio"), made, "--album-title", "T"}).exit_code, 0);
  const std::string made_text = ts::read_file(made);

  using Map = std::optional<std::vector<std::uint8_t>>;
  const Map in_order = std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6};
  const Map low_first = std::vector<std::uint8_t>{4, 1, 2, 3, 5, 6};
  struct Case {
    const char* what;
    std::optional<std::string> channel_map;  // author's --channel-map
    Map area_map;
    std::vector<std::size_t> without_map;  // tracks (0-based) whose own map is taken away
    std::vector<int> listed;
  };
  const std::vector<Case> cases = {
      {"as project-from-folder made it", std::nullopt, std::nullopt, {}, {}},
      // The option clears every track's map and sets the area's. Track 4's
      // names place it all the same.
      {"--channel-map for the whole area", kInOrder, std::nullopt, {}, {3}},
      {"track 3 without its map, the area's as track 1's", std::nullopt, in_order, {2}, {3}},
      {"tracks 2 and 3 without their maps, the area's as track 1's", std::nullopt, in_order, {1, 2}, {3}},
      {"track 3 without its map, an area map that is not track 1's", std::nullopt, low_first, {2}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = pj::project_from_json(made_text);
    ASSERT_TRUE(p.has_value());
    pj::Area& area = p->areas.front();
    ASSERT_EQ(area.tracks[0].channel_map, in_order);
    area.channel_map = c.area_map;
    for (const std::size_t t : c.without_map) area.tracks[t].channel_map.reset();
    const std::string project = dir.file("project.json");
    ts::write_file(project, pj::serialize_project_pretty(*p).value());
    for (const Lang lang : {Lang::English, Lang::Russian}) {
      const Texts& t = lang == Lang::English ? kEnglish : kRussian;
      std::string want;
      if (!c.listed.empty()) want = std::string(t.unlike) + "\n";
      for (const int n : c.listed) want += fill(t.unlike_order, {{"n", std::to_string(n)}, {"file", std::to_string(n) + ".dff"}}) + "\n";
      const std::string notes = author_notes(project, lang, c.channel_map);
      EXPECT_EQ(unlike_lines(t, notes), want) << notes;
    }
  }

  // Track 3 with no map at all: its file places nothing, so the project is
  // refused and nothing is said of it as a track laid out like the first.
  auto p = pj::project_from_json(made_text);
  ASSERT_TRUE(p.has_value());
  p->areas.front().tracks[2].channel_map.reset();
  const std::string project = dir.file("unplaced.json");
  ts::write_file(project, pj::serialize_project_pretty(*p).value());
  const std::string refused = author_notes(project, Lang::English);
  EXPECT_NE(refused.find("project is not valid:"), std::string::npos) << refused;
  EXPECT_EQ(refused.find(kEnglish.unlike), std::string::npos) << refused;
}

// The review's layout line (author's check) says what placed the channels:
// where no file names a channel it says so; where some file names some but
// not every file's names place all its channels (the others, or a file that
// names four of six), it says that, never that the files carry no names.
TEST(ChannelAgreementAlbum, TheReviewSaysWhetherTheNamesPlacedEveryChannel) {
  struct Album {
    const char* what;
    std::vector<AlbumFile> files;
    const char* Texts::*line;  // nullptr: the names placed every channel
  };
  const std::vector<Album> albums = {
      {"nothing named", {{"1.dff", "mmmlmm", kNumbered6}, {"2.dff", "lmmmmm", kNumbered6}}, &Texts::no_names},
      {"named and unnamed", {{"1.dff", "mmmlmm", kNumbered6}, {"2.dff", "mmmlmm", {}}}, &Texts::not_all_named},
      {"named first, then unnamed", {{"1.dff", "mmmlmm", {}}, {"2.dff", "mmmlmm", kNumbered6}}, &Texts::not_all_named},
      {"partly named", {{"1.dff", "mmmlmm", kPartlyNamed}}, &Texts::not_all_named},
      {"partly named and named", {{"1.dff", "mmmlmm", {}}, {"2.dff", "mmmlmm", kPartlyNamed}}, &Texts::not_all_named},
      {"a DSF's channel type and an unnamed DSDIFF", {{"1.dsf", "mmmlmm", {}}, {"2.dff", "mmmlmm", kNumbered6}},
       &Texts::not_all_named},
      {"every file named", {{"1.dff", "mmmlmm", {}}, {"2.dff", "mmlmmm", kFilmOrder}}, &Texts::from_names},
  };
  for (const Album& a : albums) {
    SCOPED_TRACE(a.what);
    ts::TempDir dir;
    for (const AlbumFile& f : a.files) write_album_file(dir, f);
    const std::string project = dir.file("project.json");
    ASSERT_EQ(run_cli({"project-from-folder", dir.file("audio"), project, "--album-title", "T"}).exit_code, 0);
    for (const Lang lang : {Lang::English, Lang::Russian}) {
      const Texts& t = lang == Lang::English ? kEnglish : kRussian;
      const ts::RunResult review = run_cli({"--lang", lang == Lang::English ? "en" : "ru", "author", project});
      EXPECT_EQ(review.exit_code, 0) << review.err;
      const std::string line = fill(t.*a.line, {{"layout", "5.1"}});
      EXPECT_NE(review.out.find("\n  " + line + "\n"), std::string::npos) << review.out;
      for (const char* other : {t.no_names, t.not_all_named}) {
        if (other != t.*a.line) {
          EXPECT_EQ(review.out.find(fill(other, {{"layout", "5.1"}})), std::string::npos) << review.out;
        }
      }
    }
  }
}

// The sentences of a refusal, in order: the console's items ("  1. ...") under
// its heading, or the window's ("- ...").
std::vector<std::string> refused_items(const std::string& text, bool console) {
  std::vector<std::string> items;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::size_t dot = line.find(". ");
    if (!console && line.starts_with("- ")) items.push_back(line.substr(2));
    if (console && line.starts_with("  ") && dot != std::string::npos && dot > 2 &&
        line.find_first_not_of("0123456789", 2) == dot)
      items.push_back(line.substr(dot + 2));
  }
  return items;
}

// The back end's answer to `command` for the project file, in a language.
velnomar::json::JsonValue desktop_answer(const ts::TempDir& dir, const std::string& command, const std::string& project,
                                        const std::string& more) {
  const std::string args = dir.file(command + ".args.json");
  ts::write_file(args, "{\"project\":" + ts::read_file(project) + more + "}");
  const ts::RunResult r = velnomar::cli::testing::run_devtool({"desktop-call", command, "@" + args});
  auto v = velnomar::json::parse_json_value(r.out);
  EXPECT_TRUE(v.has_value()) << command << ": " << r.out << r.err;
  return v ? std::move(*v) : velnomar::json::JsonValue{};
}

// A multichannel area declared with 5 channels over named files, one of them
// of six channels whose LFE the names and the sound show, each track with a
// channel map of the project's own. Where the count the files call for would
// place a track otherwise than its map says (a swapped surround pair, a map of
// five entries, a position 0, on one track or two), author changes nothing and
// refuses the project, when it checks it and when it builds it, in the very
// sentences the window's review and its Build refuse it with, the back end's
// placement refusing it too, in English and Russian, leaving no image. Where every map agrees with the count the files
// call for (the six-channel file's own order, or a five-channel file's map
// whose loudspeakers six positions keep), the disc is built with 6 channels as
// before, each track taken back out of the image and decoded by ffmpeg channel
// by channel against its file.
TEST(ChannelAgreementCount, TheCountTheFilesCallForNeverReplacesAProjectsOwnMap) {
  if (!ts::have_program("python3")) VN_SKIP_MISSING("python3 is not installed (scripts/setup.sh installs it)");
  if (!ts::have_program("ffmpeg")) VN_SKIP_MISSING("ffmpeg is not installed (scripts/setup.sh installs it)");
  using Map = std::vector<std::uint8_t>;
  const std::string six = "music,noise,sine:1000,sine:40,sine:300,sine:500";
  const std::string five = "music,noise,sine:1000,sine:300,sine:500";
  struct Track {
    std::string signals;  // the file's channels, as --channel-signals gives them
    Map map;
    std::array<int, 6> from;  // built: the file channel (0-based) each disc channel carries, -1 silence
  };
  struct Case {
    const char* what;
    std::vector<Track> tracks;
    bool built;
  };
  const std::array<int, 6> none = {};
  const std::vector<Case> cases = {
      {"surrounds swapped", {{six, {1, 2, 3, 4, 6, 5}, none}}, false},
      {"five entries for six channels", {{six, {1, 2, 3, 6, 5}, none}}, false},
      {"a position 0", {{six, {1, 2, 3, 0, 4, 5}, none}}, false},
      {"a position 0 on two tracks", {{six, {1, 2, 3, 0, 4, 5}, none}, {six, {1, 2, 3, 0, 5, 4}, none}}, false},
      {"the six-channel file's own order, and a five-channel file's map kept in six positions",
       {{six, {1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5}}, {five, {2, 1, 3, 4, 5}, {1, 0, 2, -1, 3, 4}}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ts::TempDir dir;
    std::filesystem::create_directories(dir.file("audio"));
    std::vector<std::string> files;
    for (std::size_t t = 0; t < c.tracks.size(); ++t) {
      const Track& track = c.tracks[t];
      files.push_back(dir.file("audio/" + std::to_string(t + 1) + ".dff"));
      const std::size_t channels = static_cast<std::size_t>(std::count(track.signals.begin(), track.signals.end(), ',')) + 1;
      const ts::RunResult made = velnomar::cli::testing::run_devtool(
          {"dsd-gen", "--channels", std::to_string(channels), "--seconds", "1", "--channel-signals", track.signals,
           files.back()});
      ASSERT_EQ(made.exit_code, 0) << made.err;
    }
    const std::string project = dir.file("project.json");
    ASSERT_EQ(run_cli({"project-from-folder", dir.file("audio"), project, "--album-title", "T"}).exit_code, 0);
    auto p = pj::project_from_json(ts::read_file(project));
    ASSERT_TRUE(p.has_value());
    pj::Area& area = p->areas.front();
    ASSERT_EQ(area.tracks.size(), c.tracks.size());
    area.channels.count = 5;
    // The quickest DST coding: the placement is what is looked at.
    area.compression = pj::CompressionLevel::Turbo;
    for (std::size_t t = 0; t < c.tracks.size(); ++t) area.tracks[t].channel_map = c.tracks[t].map;
    ts::write_file(project, pj::serialize_project_pretty(*p).value());
    const std::string image = dir.file("disc.iso");

    if (!c.built) {
      const velnomar::json::JsonValue placement = desktop_answer(dir, "channel_placement", project, R"(,"lang":"en")");
      ASSERT_EQ(placement.as_array().size(), 1u);
      EXPECT_FALSE(placement.as_array()[0].find("refusal")->is_null()) << "the back end places nothing";
      const velnomar::json::JsonValue window = desktop_answer(
          dir, "author", project, ",\"outPath\":\"" + image + R"(","overwrite":false,"outFormat":"iso2048")");
      for (const Lang lang : {Lang::English, Lang::Russian}) {
        const std::string code = lang == Lang::English ? "en" : "ru";
        SCOPED_TRACE(code);
        const velnomar::json::JsonValue problems =
            desktop_answer(dir, "validate_project", project, ",\"lang\":\"" + code + "\"");
        std::vector<std::string> review;
        for (const auto& problem : problems.as_array()) review.push_back(problem.find("detail")->as_string());
        ASSERT_EQ(review.size(), c.tracks.size());
        EXPECT_EQ(refused_items(window.find(code)->as_string(), false), review);
        // The check without an output, and the build.
        for (const std::vector<std::string>& out : {std::vector<std::string>{}, {image, "--yes"}}) {
          std::vector<std::string> args = {"--lang", code, "author", project};
          args.insert(args.end(), out.begin(), out.end());
          const ts::RunResult r = run_cli(args);
          EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
          EXPECT_EQ(r.out, "") << "no note of another count";
          EXPECT_EQ(refused_items(r.err, true), review) << r.err;
          EXPECT_FALSE(std::filesystem::exists(image));
        }
      }
      continue;
    }

    const ts::RunResult r = run_cli({"author", project, image, "--yes"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Multichannel area: the project declares 5 channels, the files call for 6 (the file of "
                         "track 1 has LFE). The disc is built with 6."),
              std::string::npos)
        << r.out;
    for (std::size_t t = 0; t < c.tracks.size(); ++t) {
      SCOPED_TRACE("track " + std::to_string(t + 1));
      const std::vector<std::string> source = decoded_channels(files[t], c.tracks[t].map.size());
      const std::vector<std::string> disc =
          disc_track_channels(image, t + 1, 6, dir.file("back" + std::to_string(t + 1) + ".dff"));
      ASSERT_EQ(disc.size(), 6u);
      ASSERT_FALSE(source[0].empty());
      for (std::size_t k = 0; k < 6; ++k) {
        const int from = c.tracks[t].from[k];
        if (from < 0) {
          EXPECT_TRUE(decoded_silence(disc[k])) << "disc channel " << k + 1 << " carries no file channel";
        } else {
          EXPECT_TRUE(disc[k] == source[static_cast<std::size_t>(from)])
              << "disc channel " << k + 1 << " carries file channel " << from + 1;
        }
      }
    }
  }
}

}  // namespace channel_agreement_test
