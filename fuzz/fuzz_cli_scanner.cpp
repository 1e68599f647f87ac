// The console command line on arbitrary argument lists (the input split at NUL
// bytes): the scanner decides without crashing, a command receives a clean
// list, and every refusal renders in both languages without control characters.
// The author options it extracts are then applied to a small fixed project:
// each value either is refused with a text or gives a project that can still be
// written. disc-doc's own argument check runs on the list a disc-doc command
// receives and on the raw list: a refusal has a text, an accepted list a whole
// range. A refusal echoes typed text escaped: it keeps its own lines (two for
// the --lang refusals, one language each; one for the others) and has no tab.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <tuple>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sacd/base/utf8.h"
#include "sacd/disc_doc/disc_doc.h"
#include "sacd/text/text_helpers.h"
#include "velnomar/cli/author_options.h"
#include "velnomar/cli/command_line.h"
#include "velnomar/cli/console.h"
#include "velnomar/project/project_json.h"

namespace {

namespace cli = velnomar::cli;
using velnomar::messages::Lang;

void require(bool ok) {
  if (!ok) std::abort();
}

bool lines_at_most(std::string_view text, std::size_t breaks) {
  return text.find('\t') == std::string_view::npos &&
         static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) <= breaks;
}

// disc-doc's argument check: a refusal says something printable, an accepted
// list names an image and either no range or a whole one in order.
void check_disc_doc_args(std::span<const std::string> args) {
  const auto checked = sacd::disc_doc::check_disc_doc_args(args);
  if (!checked) {
    const std::string text = sacd::disc_doc::disc_doc_arg_error_text(checked.error());
    require(text.starts_with("disc-doc: "));
    require(lines_at_most(text, 0));
    return;
  }
  require(checked->from.has_value() == checked->to.has_value());
  if (checked->from) require(*checked->from <= *checked->to);
  if (checked->out) require(!checked->out->empty());
}

bool safe(std::string_view text) {
  bool ok = sacd::is_valid_utf8(text);
  sacd::for_each_char(text, [&](char32_t c) {
    if (c != 0x09 && c != 0x0A && sacd::is_terminal_escaped(c)) ok = false;
  });
  return ok;
}

// A stereo area of three tracks and a five-channel area of two; the audio is
// never read (the measurer answers that nothing could be measured).
const velnomar::project::Project& fixed_project() {
  namespace project = velnomar::project;
  static const project::Project p = [] {
    project::Project out;
    out.spec_version = {1, 20};
    for (const auto& [kind, count, tracks] :
         {std::tuple{project::AreaKind::Stereo, 2, 3}, std::tuple{project::AreaKind::Multichannel, 5, 2}}) {
      project::Area area;
      area.kind = kind;
      area.channels.count = static_cast<std::uint8_t>(count);
      for (int t = 0; t < tracks; ++t) {
        area.audio.tracks.push_back({"t" + std::to_string(t) + ".dff"});
        area.tracks.emplace_back();
      }
      out.areas.push_back(area);
    }
    return out;
  }();
  return p;
}

void apply_to_fixed_project(const cli::AuthorOptions& options) {
  for (Lang lang : {Lang::English, Lang::Russian}) {
    velnomar::project::Project p = fixed_project();
    std::vector<std::string> notes;
    const auto applied = cli::apply_author_options(p, options, lang, notes,
                                                   [](const std::filesystem::path&) { return std::nullopt; });
    require(notes.empty());
    if (!applied) {
      const std::string text = applied.error().text(lang);
      require(!text.empty());
      require(safe(cli::terminal_safe(text)));
      require(lines_at_most(text, 0));
      continue;
    }
    require(velnomar::project::serialize_project_pretty(p).has_value());
    const auto& stereo = p.areas[0];
    for (const auto& track : stereo.tracks) {
      if (track.stereo_channels) require(options.swap_channels || !options.channel_to_both.empty());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (std::size_t at = 0; at <= input.size();) {
    const std::size_t nul = input.find('\0', at);
    const std::size_t end = nul == std::string_view::npos ? input.size() : nul;
    args.emplace_back(input.substr(at, end - at));
    at = end + 1;
  }
  if (args.size() == 1 && args[0].empty()) args.clear();
  check_disc_doc_args(args);

  const cli::ScanOutcome outcome = cli::scan_command_line(args);
  if (const auto* refused = std::get_if<cli::scan::Refuse>(&outcome)) {
    for (Lang lang : {Lang::English, Lang::Russian}) {
      const std::string text = refused->refusal.text(lang);
      require(!text.empty());
      require(safe(cli::terminal_safe(text)));
      require(lines_at_most(text, 1));
    }
  } else if (const auto* run = std::get_if<cli::scan::Run>(&outcome)) {
    const cli::CommandLine& line = run->command_line;
    require(!line.args.empty());
    for (const std::string& a : line.args) {
      require(sacd::is_valid_utf8(a));
      require(a != "--lang" && !a.starts_with("--lang="));
      require(a != "--yes" && a != "-y" && a != "--file-system" && a != "--replace-unsupported" &&
              a != "--silence-empty-channels");
    }
    if (line.args.front() == "disc-doc") {
      const std::span<const std::string> rest(line.args.begin() + 1, line.args.end());
      check_disc_doc_args(rest);
      if (const auto checked = sacd::disc_doc::check_disc_doc_args(rest); !checked)
        require(safe(cli::terminal_safe(sacd::disc_doc::disc_doc_arg_error_text(checked.error()))));
    }
    require(line.author.lacking_value.empty());
    require(!line.author.compression.invalid && !line.author.stereo_coding.invalid);
    if (line.args.front() != "author") {
      require(!line.author.yes && !line.author.mc_layout && !line.author.channel_map &&
              !line.author.swap_channels && line.author.channel_to_both.empty() &&
              !line.author.compression.given() && !line.author.stereo_coding.given());
    }
    // A command without options or positionals receives its word alone.
    const auto limit = cli::positional_limit(line.args.front());
    if (limit && *limit == 0) require(line.args.size() == 1);
    if (line.args.front() == "author") apply_to_fixed_project(line.author);
  } else if (std::holds_alternative<cli::scan::ShowHelp>(outcome)) {
    // Help: the list was empty or asked for it.
  }
  return 0;
}
