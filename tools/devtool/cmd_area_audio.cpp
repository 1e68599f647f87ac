// area-audio <project.json> <combined.bin> [--threads N] [--lang en|ru]
//   Runs the disc build's area audio step and, with two or more areas, its
//   combine, as a build does but without the project checks, so the step's own
//   refusals show. The temporary files lie in combined.bin's folder; the
//   combined file is renamed (never replacing) to combined.bin and nothing else
//   is left. Prints per area
//     area A frame_format F channels C sectors S offset O [max_byte_rate M access_step K]
//   (the last two for a DST area) and per track
//     track A.T pause SIL/FILE/SKIP start_sector X sectors Y start M:SS:FF length M:SS:FF indexes M:SS:FF[,...]
//   with A and T from 0 and the indexes beginning with the track's start; exits
//   0. A build error prints its message in the language and exits 1, leaving
//   nothing; a wrong command line exits 2.
#include <atomic>
#include <cstdio>
#include <string>

#include "../../velnomar/src/build/build_work.h"
#include "devtool.h"
#include "sacd/base/posix_file.h"
#include "velnomar/project/project_json.h"

namespace velnomar::devtool {
namespace {

std::string time_code_text(sacd::audio::TimeCode t) {
  char out[16];
  std::snprintf(out, sizeof out, "%u:%02u:%02u", unsigned{t.minutes}, unsigned{t.seconds}, unsigned{t.frames});
  return out;
}


std::uint32_t at_or_zero(const std::vector<std::uint32_t>& list, std::size_t i) { return i < list.size() ? list[i] : 0; }

void print_areas(const build::BuildWork& work) {
  for (std::size_t a = 0; a < work.encoded.size(); ++a) {
    const build::EncodedArea& area = work.encoded[a];
    const sacd::audio::PackedArea& layout = area.audio.layout;
    std::printf("area %zu frame_format %u channels %u sectors %llu offset %llu", a, unsigned{layout.frame_format},
                unsigned{layout.channels}, static_cast<unsigned long long>(layout.audio_sectors),
                static_cast<unsigned long long>(area.audio_offset));
    if (layout.frame_format == 0) std::printf(" max_byte_rate %u access_step %u", layout.max_byte_rate, unsigned{layout.main_step_size});
    std::printf("\n");
    const build::PausePlan& plan = work.pause_plans[a];
    for (std::size_t t = 0; t < layout.tracks.size(); ++t) {
      const sacd::audio::TrackPlacement& placed = layout.tracks[t];
      const build::TrackTimeCodes& codes = area.time_codes[t];
      std::string indexes;
      for (const sacd::audio::TimeCode& i : codes.indexes) {
        if (!indexes.empty()) indexes += ',';
        indexes += time_code_text(i);
      }
      std::printf("track %zu.%zu pause %u/%u/%u start_sector %u sectors %u start %s length %s indexes %s\n", a, t,
                  at_or_zero(plan.silence_frames, t), at_or_zero(plan.file_pause_frames, t),
                  at_or_zero(plan.file_skip_frames, t), placed.start_sector, placed.length_sectors,
                  time_code_text(codes.start).c_str(), time_code_text(codes.length).c_str(), indexes.c_str());
    }
  }
}

int area_audio(const Args& args) {
  constexpr const char* kName = "area-audio";
  std::vector<std::string> files;
  std::uint32_t threads = 0;
  messages::Lang lang = messages::Lang::English;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--threads") {
      const std::string v = has_value ? args[++i] : std::string{};
      if (v.empty() || v.size() > 4 || v.find_first_not_of("0123456789") != std::string::npos || std::stoul(v) == 0 ||
          std::stoul(v) > 1024)
        return usage_error(kName, "--threads takes a count from 1 to 1024");
      threads = static_cast<std::uint32_t>(std::stoul(v));
    } else if (a == "--lang") {
      auto l = has_value ? messages::parse_lang(args[++i]) : std::nullopt;
      if (!l) return usage_error(kName, "--lang takes en or ru");
      lang = *l;
    } else if (a.starts_with("--")) {
      return usage_error(kName, "unknown option " + a);
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) return usage_error(kName, "expected <project.json> <combined.bin>");
  const std::string& out_path = files[1];

  const auto project = load_project_file(files[0], lang);
  if (!project) return 1;
  std::vector<project::AreaKind> kinds;
  for (const auto& area : project->areas) kinds.push_back(area.kind);

  const std::atomic<bool> cancel{false};
  const build::BuildObserver observer;
  build::BuildWork work{.project = *project,
                        .output = out_path,
                        .cancel = cancel,
                        .progress = nullptr,
                        .observer = observer,
                        .workers = build::build_workers(threads),
                        .temp_folder = folder_of(out_path)};
  auto prepared = build::prepare_area_audio(work);
  if (prepared && work.encoded.size() >= 2) prepared = build::combine_audio_temps(work);
  if (!prepared) {
    std::fprintf(stderr, "%s\n", prepared.error().message(lang, kinds).c_str());
    return 1;  // dropping the work removes every temp still owned
  }
  if (work.encoded.empty()) {
    std::fprintf(stderr, "the project has no area\n");
    return 1;
  }
  const std::string combined = work.encoded.front().audio.path;
  if (auto r = sacd::rename_noreplace(combined, out_path); !r) {
    std::fprintf(stderr, "cannot rename the combined audio to %s: %s\n", out_path.c_str(), r.error().system_text().c_str());
    return 1;
  }
  for (sacd::TempFileGuard& guard : work.area_temps) guard.release();
  print_areas(work);
  return 0;
}

}  // namespace

VELNOMAR_DEVTOOL_COMMAND("area-audio", "<project.json> <combined.bin> [--threads N] [--lang en|ru]", area_audio);

}  // namespace velnomar::devtool
