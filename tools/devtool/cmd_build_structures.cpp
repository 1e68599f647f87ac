// build-structures <project.json> <outdir> [--threads N]
//   Prepares every area's audio and builds the disc's service structures as a
//   disc build does, without the project checks (so the structures' own
//   refusals show), with the area audio temps in <outdir>, removed at the end.
//   Writes master_toc.bin, master_text_K.bin per declared text channel K, and
//   per area A area_A_toc.bin, area_A_trl1.bin, area_A_trl2.bin, area_A_igl.bin
//   and, when the area has them, area_A_access.bin, area_A_track_text.bin,
//   area_A_index.bin, area_A_weblink.bin (A and K from 0), then prints per area
//   "area A toc_1_start L1 audio_start L2 toc_2_start L3 toc_length N" and
//   exits 0. A build error prints its English text on stderr, leaves <outdir>
//   as it was and exits 1; a wrong command line exits 2.
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "build/build_work.h"
#include "devtool.h"

namespace velnomar::devtool {
namespace {

constexpr const char* kBuildStructuresName = "build-structures";

struct OutFile {
  std::string name;
  sacd::Bytes bytes;
};

template <typename T>
build::BuildResult<sacd::Bytes> bytes_of(std::expected<T, sacd::ImageReadError> emitted, const char* what) {
  if (!emitted) return std::unexpected(build::build_error::BlockBuild{emitted.error().text(), what});
  return sacd::Bytes(emitted->begin(), emitted->end());
}

// Every structure the steps left in the work, as files to write.
build::BuildResult<std::vector<OutFile>> structure_files(const build::BuildWork& work) {
  std::vector<OutFile> out;
  const auto toc = work.master_toc.emit();
  out.push_back({"master_toc.bin", sacd::Bytes(toc.begin(), toc.end())});
  for (std::size_t k = 0; k < work.master_texts.size(); ++k) {
    VN_TRY_ASSIGN(auto b, bytes_of(work.master_texts[k].emit(), "Master_Text"));
    out.push_back({fmt::format("master_text_{}.bin", k), std::move(b)});
  }
  for (std::size_t a = 0; a < work.areas.size(); ++a) {
    const build::AreaStructures& s = work.areas[a];
    const auto name = [a](const char* part) { return fmt::format("area_{}_{}.bin", a, part); };
    const auto area_toc = s.toc.emit();
    out.push_back({name("toc"), sacd::Bytes(area_toc.begin(), area_toc.end())});
    VN_TRY_ASSIGN(auto trl1, bytes_of(s.trl1.emit(), "Trl1"));
    out.push_back({name("trl1"), std::move(trl1)});
    VN_TRY_ASSIGN(auto trl2, bytes_of(s.trl2.emit(), "Trl2"));
    out.push_back({name("trl2"), std::move(trl2)});
    VN_TRY_ASSIGN(auto igl, bytes_of(s.igl.emit(), "SACD_IGL"));
    out.push_back({name("igl"), std::move(igl)});
    if (s.access_list) out.push_back({name("access"), *s.access_list});
    if (s.track_text) {
      VN_TRY_ASSIGN(auto tt, bytes_of(s.track_text->emit(), "Track_Text"));
      out.push_back({name("track_text"), std::move(tt)});
    }
    if (s.index_list) out.push_back({name("index"), *s.index_list});
    if (s.weblink_list) out.push_back({name("weblink"), *s.weblink_list});
  }
  return out;
}

build::BuildResult<void> run_steps(build::BuildWork& work) {
  if (work.project.areas.empty()) return std::unexpected(build::BuildError(build::build_error::NoAudioArea{}));
  VN_TRY(build::prepare_area_audio(work));
  if (work.project.areas.size() >= 2) VN_TRY(build::combine_audio_temps(work));
  VN_TRY(build::build_master_structures(work));
  return build::build_area_structures(work);
}

// Removes the prepared areas' audio; after combining several areas name one file.
void remove_area_audio(build::BuildWork& work) {
  for (auto& guard : work.area_temps) guard.release();
  for (const auto& area : work.encoded) (void)sacd::remove_file(area.audio.path);
}

int run_build_structures(const Args& args) {
  std::vector<std::string> files;
  std::uint32_t threads = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--threads") {
      const std::string n = i + 1 < args.size() ? args[++i] : "";
      if (n.empty() || n.size() > 4 || n.find_first_not_of("0123456789") != std::string::npos || std::stoul(n) == 0 ||
          std::stoul(n) > 1024)
        return usage_error(kBuildStructuresName, "--threads takes a count from 1 to 1024");
      threads = static_cast<std::uint32_t>(std::stoul(n));
    } else if (args[i].starts_with("--")) {
      return usage_error(kBuildStructuresName, "unknown option " + args[i]);
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 2) return usage_error(kBuildStructuresName, "expected <project.json> <outdir>");
  const auto project = load_project_file(files[0]);
  if (!project) return 2;
  const std::string& outdir = files[1];

  std::atomic<bool> cancel{false};
  const build::BuildObserver observer;
  build::BuildWork work{.project = *project,
                        .output = outdir + "/structures",
                        .cancel = cancel,
                        .observer = observer,
                        .workers = build::build_workers(threads),
                        .temp_folder = outdir};
  auto built = run_steps(work);
  build::BuildResult<std::vector<OutFile>> out = built ? structure_files(work) : std::unexpected(built.error());
  if (!out) {
    std::fprintf(stderr, "%s\n", out.error().text().c_str());
    return 1;  // dropping the work removes the area audio it still owns
  }
  remove_area_audio(work);
  std::vector<std::string> written;
  for (const OutFile& f : *out) {
    const std::string path = outdir + "/" + f.name;
    if (!write_file(path, std::string_view(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size()))) {
      for (const std::string& w : written) (void)sacd::remove_file(w);
      return 1;
    }
    written.push_back(path);
  }
  for (std::size_t a = 0; a < work.areas.size(); ++a) {
    const build::AreaGeometry& g = work.areas[a].geometry;
    std::printf("area %zu toc_1_start %llu audio_start %llu toc_2_start %llu toc_length %u\n", a,
                static_cast<unsigned long long>(g.toc1_lsn), static_cast<unsigned long long>(g.track_area_lsn),
                static_cast<unsigned long long>(g.toc2_lsn), unsigned{work.areas[a].toc_length});
  }
  return 0;
}

}  // namespace

VELNOMAR_DEVTOOL_COMMAND(kBuildStructuresName, "<project.json> <outdir> [--threads N]", run_build_structures);

}  // namespace velnomar::devtool
