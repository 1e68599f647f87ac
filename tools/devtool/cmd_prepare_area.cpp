// prepare-area <project.json> --area N [--cancel-after-frames K] <out.bin>
//   Prepares the audio of area N (counted from 0) of a project as a disc build
//   does: the pause plan of its tracks, then the area preparation with the
//   folder of out.bin as temporary folder; the area file is renamed to out.bin.
//   Prints "sectors S frames F coded C" (audio sectors, the area's frames,
//   bytes of all coded DST frames or 0). With --cancel-after-frames another
//   thread sets the cancel flag once K frames are done. A build error prints
//   its debug form on standard error and exits 1; an Edited Master area is
//   refused (exit 1); a wrong command line exits 2.
//
// area-frames <area.bin> <channels> <out.dff>
//   Reads a DST area file back, each frame joined from the packet that starts
//   it, and writes the frames as a DSDIFF-DST file. Prints "frames F".
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "devtool.h"
#include "sacd/audio/sector.h"
#include "sacd/base/posix_file.h"
#include "velnomar/audio_source/area_prepare.h"
#include "velnomar/audio_source/pause_plan.h"
#include "velnomar/project/project_json.h"
#include "velnomar/testkit/dsd_files.h"

namespace velnomar::devtool {
namespace {

namespace as = velnomar::audio_source;

std::optional<std::uint64_t> parse_count(const std::string& s) {
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

int prepare_fail(const char* name, const std::string& message) {
  std::fprintf(stderr, "velnomar-devtool %s: %s\n", name, message.c_str());
  return 1;
}


int prepare_area(const Args& args) {
  constexpr const char* kName = "prepare-area";
  std::optional<std::uint64_t> area_index, cancel_after;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--area" || args[i] == "--cancel-after-frames") {
      if (i + 1 >= args.size()) return usage_error(kName, args[i] + " needs a number");
      const auto v = parse_count(args[i + 1]);
      if (!v) return usage_error(kName, args[i] + " takes a number");
      (args[i] == "--area" ? area_index : cancel_after) = v;
      ++i;
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2 || !area_index)
    return usage_error(kName, "expected <project.json> --area N [--cancel-after-frames K] <out.bin>");
  const std::string& out_path = positional[1];

  std::string text;
  if (!read_file(positional[0], text)) return 1;
  const auto project = project::project_from_json(text);
  if (!project) return prepare_fail(kName, project::project_load_error_text(messages::Lang::English, project.error()));
  if (*area_index >= project->areas.size()) return prepare_fail(kName, "the project has no area " + std::to_string(*area_index));
  const project::Area& area = project->areas[*area_index];
  if (area.audio.edit_master) return prepare_fail(kName, "area " + std::to_string(*area_index) + " is an Edited Master area");

  as::AreaAudioInput in = as::area_audio_input(area);
  const auto plan = as::area_pause_plan(area);
  if (!plan) return prepare_fail(kName, plan.error().debug());
  for (const as::TrackPausePlan& p : plan->tracks) {
    in.pause_before.push_back(p.silence);
    in.pause_in_file.push_back(p.lead);
  }
  in.temp_folder = folder_of(out_path);
  std::atomic<std::uint64_t> frames_done{0};
  std::atomic<bool> cancel{false};
  in.frames_counter = &frames_done;
  in.cancel = &cancel;
  in.area = *area_index;

  std::atomic<bool> finished{false};
  std::jthread watcher;
  if (cancel_after) {
    watcher = std::jthread([&] {
      while (!finished.load(std::memory_order_relaxed)) {
        if (frames_done.load(std::memory_order_relaxed) >= *cancel_after) {
          cancel.store(true, std::memory_order_relaxed);
          return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  auto prepared = as::encode_area_audio(in);
  finished.store(true, std::memory_order_relaxed);
  if (watcher.joinable()) watcher.join();
  if (!prepared) {
    std::fprintf(stderr, "%s\n", prepared.error().debug().c_str());
    return 1;
  }
  if (auto r = sacd::rename_noreplace(prepared->path, out_path); !r) {
    (void)sacd::remove_file(prepared->path);
    return prepare_fail(kName, "cannot rename the area file to " + out_path + ": " + r.error().system_text());
  }
  std::printf("sectors %llu frames %llu coded %llu\n", static_cast<unsigned long long>(prepared->layout.audio_sectors),
              static_cast<unsigned long long>(prepared->frames_total),
              static_cast<unsigned long long>(prepared->coded_bytes));
  return 0;
}

int area_frames(const Args& args) {
  constexpr const char* kName = "area-frames";
  if (args.size() != 3) return usage_error(kName, "expected <area.bin> <channels> <out.dff>");
  const auto channels = parse_count(args[1]);
  if (!channels || *channels < 1 || *channels > 6) return usage_error(kName, "<channels> is 1 to 6");
  std::string bytes;
  if (!read_file(args[0], bytes)) return 1;
  if (bytes.size() % sacd::audio::SECTOR_BYTES != 0) return prepare_fail(kName, "the area is not a whole number of sectors");
  std::vector<testkit::Bytes> frames;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (std::size_t at = 0; at < bytes.size(); at += sacd::audio::SECTOR_BYTES) {
    auto sector = sacd::audio::parse_audio_sector(sacd::ByteView(data + at, sacd::audio::SECTOR_BYTES), 0);
    if (!sector) return prepare_fail(kName, "sector " + std::to_string(at / sacd::audio::SECTOR_BYTES) + ": " + sector.error().text());
    for (std::size_t k = 0; k < sector->packets.size(); ++k) {
      const sacd::audio::PacketInfo& p = sector->packets[k];
      if (p.data_type != sacd::audio::DataType::Audio) continue;
      if (p.frame_start) frames.emplace_back();
      if (frames.empty()) return prepare_fail(kName, "audio before the first frame start");
      frames.back().insert(frames.back().end(), sector->payloads[k].begin(), sector->payloads[k].end());
    }
  }
  if (!testkit::write_file_bytes(args[2], testkit::dff_dst_bytes(static_cast<std::uint32_t>(*channels), frames)))
    return prepare_fail(kName, "cannot write " + args[2]);
  std::printf("frames %zu\n", frames.size());
  return 0;
}

}  // namespace

VELNOMAR_DEVTOOL_COMMAND("prepare-area", "<project.json> --area N [--cancel-after-frames K] <out.bin>", prepare_area);
VELNOMAR_DEVTOOL_COMMAND("area-frames", "<area.bin> <channels> <out.dff>", area_frames);

}  // namespace velnomar::devtool
