// velnomar-devtool propose-layout [--check COUNT MASK [--map p,p,..]] <file>...
//   The channel layout proposal of each file:
//     file <path> layout <name> source <name> confidence <name> sounding <n> contradict <0|1> tail <name|none>
//     channel <k> role <L|R|C|LFE|Ls|Rs> position <p> declared <ID|-> level_db <x> share <x> low <0|1> silent <0|1>
//     disputed <k,..|->   silent <k,..|->   unavailable <k,..|->   (one line each)
//   or "file <path> no proposal (<n> channels)". With --check, also
//   "finding <kind> <role> <channel>" for each finding of the track check in an
//   area of COUNT channels with mute mask MASK, the channels placed by --map.
//   A file that cannot be measured prints "file <path> error <debug form>" and
//   the command exits 1 after the other files; a wrong command line exits 2.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "devtool.h"
#include "velnomar/audio_source/layout_proposal.h"

namespace velnomar::devtool {
namespace {

namespace as = velnomar::audio_source;
namespace au = sacd::audio;

std::string index_list(const std::vector<std::size_t>& list) {
  if (list.empty()) return "-";
  std::string out;
  for (const std::size_t k : list) {
    if (!out.empty()) out += ',';
    out += std::to_string(k);
  }
  return out;
}

struct Check {
  std::uint8_t count = 0;
  au::MuteMask mask = 0;
  std::optional<std::vector<std::uint8_t>> map;
};

// Prints one file's block; false when it could not be measured.
bool propose(const std::string& path, const std::optional<Check>& check) {
  bool measured = true;
  const auto m = as::measure_channels_file(path);
  if (!m) {
    std::printf("file %s error %s\n", path.c_str(), m.error().debug().c_str());
    measured = false;
  } else {
    const as::LayoutHints hints = as::probe_layout_hints(path);
    const auto p = as::measure_channel_layout(*m, hints.sacd_data, hints.file_mask);
    if (!p) {
      std::printf("file %s no proposal (%zu channels)\n", path.c_str(), m->levels.size());
    } else {
      std::printf("file %s layout %s source %s confidence %s sounding %llu contradict %d tail %s\n", path.c_str(),
                  au::layout_name(p->layout), as::proposal_source_name(p->source),
                  as::proposal_confidence_name(p->confidence), static_cast<unsigned long long>(p->sounding),
                  p->names_contradict ? 1 : 0, p->tail_layout ? au::layout_name(*p->tail_layout) : "none");
      for (std::size_t k = 0; k < p->rows.size(); ++k) {
        const as::ChannelRow& r = p->rows[k];
        const std::string declared = r.declared ? au::channel_id_name(*r.declared) : "-";
        std::printf("channel %zu role %s position %u declared %s level_db %.2f share %.4f low %d silent %d\n", k,
                    au::role_short_name(r.role), static_cast<unsigned>(r.position), declared.c_str(), r.level_db, r.band_share,
                    r.low ? 1 : 0, r.silent ? 1 : 0);
      }
      std::printf("disputed %s\nsilent %s\nunavailable %s\n", index_list(p->disputed).c_str(),
                  index_list(p->silent).c_str(), index_list(p->unavailable).c_str());
    }
  }
  if (check) {
    for (const as::TrackChannelFinding& f : as::check_track_channels(path, check->count, check->mask, check->map)) {
      std::printf("finding %u %s %llu\n", static_cast<unsigned>(f.kind), au::role_short_name(f.role),
                  static_cast<unsigned long long>(f.channel));
    }
  }
  return measured;
}

int propose_layout(const Args& args) {
  const char* name = "propose-layout";
  std::optional<Check> check;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--check") {
      if (check || i + 2 >= args.size()) return usage_error(name, "--check takes COUNT and MASK");
      const auto count = parse_number<std::uint8_t>(args[i + 1]);
      const auto mask = parse_number<std::uint8_t>(args[i + 2]);
      if (!count || !mask) return usage_error(name, "--check takes two numbers from 0 to 255");
      check = Check{*count, *mask, std::nullopt};
      i += 2;
    } else if (a == "--map") {
      if (!check || check->map || i + 1 >= args.size()) return usage_error(name, "--map follows --check and takes p,p,..");
      std::vector<std::uint8_t> map;
      const std::string& list = args[++i];
      for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        const auto p = parse_number<std::uint8_t>(list.substr(at, comma - at));
        if (!p) return usage_error(name, "--map takes positions from 0 to 255 joined by commas");
        map.push_back(*p);
        at = comma + 1;
      }
      check->map = std::move(map);
    } else if (!a.empty() && a[0] != '-') {
      files.push_back(a);
    } else {
      return usage_error(name, "unexpected argument " + a);
    }
  }
  if (files.empty()) return usage_error(name, "at least one DSF or DSDIFF file is required");
  bool all = true;
  for (const std::string& f : files) all = propose(f, check) && all;
  return all ? 0 : 1;
}

VELNOMAR_DEVTOOL_COMMAND("propose-layout", "[--check COUNT MASK [--map p,p,..]] <file>...", propose_layout);

}  // namespace
}  // namespace velnomar::devtool
