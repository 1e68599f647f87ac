// velnomar-devtool check-project <project.json>
//   Reads a project file as project-read does and validates it. Prints "no
//   issues" and exits 0, or one line per issue in raise order and exits 1: the
//   kind's variant name, then the payload members in their order, one blank
//   apart. A file that cannot be read or does not read as a project: its text
//   on standard error, exit 2.
//
//   Member forms: numbers in decimal; an absent optional "-"; a character
//   "U+" with at least four upper-case hex digits; a text debug-quoted; a list
//   "[1,2,3]"; a measured flag and size "1 <sectors>" or "0 -"; a character
//   set by variant name ("Reserved(9)"); genre lists "AlbumGenres",
//   "DiscGenres", "TrackGenre(a,t)"; owners "disc", "area(a)"; text locations "master(f)", "track(k,a,t,f)", "area(k,a,f)" (k 0 stereo,
//   1 multichannel); advice "FitsSet(Iso8859_1)", "NoSingleSet", "InNoSet",
//   "Cyrillic", "ScriptTable(RisShiftJis,[U+00E9,U+4E00])".
//
// velnomar-devtool check-project --texts en|ru [--audio] <project.json>
//   The same check, but each line is the issue's sentence in that language.
//   With --audio the project's audio is planned too and each audio issue's
//   sentence follows the project issues. "no issues" and exit 0 when neither
//   kind has one, else exit 1.
//
// velnomar-devtool check-project --lines
//   Many projects in one run: standard input holds one project's JSON per
//   line. For each line, the lines the one-file form prints ("no issues" or
//   one line per issue), or "refused " and the reader's text for a line that
//   does not read as a project; then a line "end". Exit 0 once the input is
//   read.
#include <fmt/format.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "devtool.h"
#include "sacd/base/debug_fmt.h"
#include "velnomar/audio_source/audio_plan.h"
#include "velnomar/project/issue_text.h"
#include "velnomar/project/project_json.h"
#include "velnomar/project/validate.h"

namespace velnomar::devtool {
namespace {

using namespace velnomar::project;

std::string form(char32_t c) { return fmt::format("U+{:04X}", static_cast<std::uint32_t>(c)); }
std::string form(const std::string& s) { return sacd::debug_quote(s); }
std::string form(const CharacterSet& cs) {
  if (cs.kind == CharsetKind::Reserved) return fmt::format("Reserved({})", cs.reserved_code);
  return std::string(cs.variant_name());
}
std::string form(const GenreListLocation& l) {
  switch (l.kind) {
    case GenreListLocation::Kind::AlbumGenres: return "AlbumGenres";
    case GenreListLocation::Kind::DiscGenres: return "DiscGenres";
    case GenreListLocation::Kind::TrackGenre: break;
  }
  return fmt::format("TrackGenre({},{})", l.area, l.track);
}
std::string form(const ChannelOrderOwner& o) { return o.is_area ? fmt::format("area({})", o.area) : "disc"; }
std::string form(const TextFieldLocation& l) {
  const unsigned k = static_cast<unsigned>(l.area_kind());
  const unsigned f = l.field();
  switch (l.part()) {
    case TextPart::Master: return fmt::format("master({})", f);
    case TextPart::Track: return fmt::format("track({},{},{},{})", k, l.area_index(), l.track_index(), f);
    case TextPart::Area: break;
  }
  return fmt::format("area({},{},{})", k, l.area_index(), f);
}
std::string form(const CharsetAdvice& advice) {
  return std::visit(common::overloaded{
                        [](const charset_advice::FitsSet& a) { return fmt::format("FitsSet({})", form(a.charset)); },
                        [](const charset_advice::NoSingleSet&) { return std::string("NoSingleSet"); },
                        [](const charset_advice::InNoSet&) { return std::string("InNoSet"); },
                        [](const charset_advice::Cyrillic&) { return std::string("Cyrillic"); },
                        [](const charset_advice::ScriptTable& a) {
                          std::string chars;
                          for (const char32_t c : a.missing) chars += (chars.empty() ? "" : ",") + form(c);
                          return fmt::format("ScriptTable({},[{}])", form(a.charset), chars);
                        },
                    },
                    advice);
}
std::string form(const MeasuredSectors& m) { return m.sectors ? fmt::format("1 {}", *m.sectors) : "0 -"; }
std::string form(const SharedCharsetAdvice& advice) { return form(advice.get()); }
template <typename T>
  requires std::is_integral_v<T> && (!std::is_same_v<T, char32_t>)
std::string form(T v) {
  return std::to_string(v);
}
template <typename E>
  requires std::is_enum_v<E>
std::string form(E v) {
  return std::to_string(static_cast<std::underlying_type_t<E>>(v));
}
template <typename T>
std::string form(const std::vector<T>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) out += (i ? "," : "") + form(list[i]);
  return out + "]";
}
template <typename T>
std::string form(const std::optional<T>& v) {
  return v ? form(*v) : std::string("-");
}

std::string issue_line(const ProjectIssue& issue) {
  std::string line(project_issue_kind_name(issue.kind()));
  std::visit(
      [&](const auto& payload) {
        if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(payload)>, std::monostate>) {
          std::apply([&](const auto&... member) { ((line += ' ' + form(member)), ...); }, payload.members());
        }
      },
      issue.payload());
  return line;
}

// Appends the issue lines of one project, or "no issues"; true when it has none.
bool check_lines(const Project& project, std::string& out) {
  const auto valid = check_project(project);
  if (valid) {
    out += "no issues\n";
    return true;
  }
  for (const ProjectIssue& issue : valid.error().issues()) out += issue_line(issue) + '\n';
  return false;
}

int check_project_lines() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto project = project::project_from_json(line);
    std::string out;
    if (project) {
      check_lines(*project, out);
    } else {
      out = "refused " + project_load_error_text(messages::Lang::English, project.error()) + '\n';
    }
    out += "end\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  return 0;
}

int run_check_project(const Args& args) {
  if (args.size() == 1 && args[0] == "--lines") return check_project_lines();
  std::optional<messages::Lang> lang;
  bool audio = false;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--texts" && i + 1 < args.size()) {
      lang = messages::parse_lang(args[++i]);
      if (!lang) return usage_error("check-project", "--texts takes en or ru");
    } else if (args[i] == "--audio") {
      audio = true;
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 1) return usage_error("check-project", "expected one project file");
  if (audio && !lang) return usage_error("check-project", "--audio goes with --texts");
  const auto project = load_project_file(files[0]);
  if (!project) return 2;
  std::string out;
  if (!lang) {
    const bool clean = check_lines(*project, out);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return clean ? 0 : 1;
  }
  const auto valid = check_project(*project);
  const MessageContext context = message_context_of(*project);
  if (!valid) {
    for (const ProjectIssue& issue : valid.error().issues()) out += issue_message(issue, *lang, context) + '\n';
  }
  if (audio) {
    const auto plan = audio_source::plan_area_audio(project->areas);
    if (plan.issues) {
      for (const AudioIssue& issue : *plan.issues) out += audio_issue_message(issue, *lang, context.area_kinds) + '\n';
    }
  }
  if (out.empty()) {
    std::puts("no issues");
    return 0;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 1;
}

}  // namespace

std::optional<project::Project> load_project_file(const std::string& path, messages::Lang lang) {
  std::string text;
  if (!read_file(path, text)) return std::nullopt;
  auto project = project::project_from_json(text);
  if (!project) {
    const std::string message = project::project_load_error_text(lang, project.error());
    std::fprintf(stderr, "%s\n", message.c_str());
    return std::nullopt;
  }
  return std::move(*project);
}

VELNOMAR_DEVTOOL_COMMAND("check-project", "[--texts en|ru [--audio]] <project.json> | --lines", run_check_project);

}  // namespace velnomar::devtool
