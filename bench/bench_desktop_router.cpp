// The desktop page's live calls through the router, as the page makes them
// (argument text in, answer text out), on the event-loop thread:
// - validate_fields on a 15-track stereo project and on the maximal project
//   (2 areas x 255 tracks x 8 text channels, every field filled): reading the
//   project argument, check_project, and writing the problems;
// - output_file_name with its read of the settings file (warm cache), and the
//   same name from an already read project for comparison.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "maximal_project.h"
#include "velnomar/gui/catalogue.h"
#include "velnomar/gui/commands.h"
#include "velnomar/gui/router.h"
#include "velnomar/project/project_json.h"
#include "velnomar/project/validate.h"

namespace {

using namespace velnomar;

struct Bench {
  Bench() : folder(std::filesystem::temp_directory_path() / ("bench_desktop_" + std::to_string(::getpid()))),
            router(context()) {
    gui::register_commands(router);
    gui::Settings s;
    s.image_mask = "%albumartist% - %album% [%catalog%] (%year%) %genre%";
    (void)gui::store_settings(dir(), s);
  }
  ~Bench() { std::filesystem::remove_all(folder); }

  gui::SettingsDir dir() const {
    return [f = folder] { return std::optional<std::filesystem::path>(f); };
  }
  gui::Context context() const {
    gui::Context c;
    c.settings_dir = dir();
    return c;
  }
  std::string call(const std::string& command, const std::string& args) {
    std::string out;
    router.invoke(gui::Call{command, args, "main", gui::Answer([&](gui::Settled, gui::JsonText v) { out = std::move(v.text); })});
    return out;
  }

  std::filesystem::path folder;
  gui::Router router;
};

std::string args_with(const project::Project& p, const std::string& rest) {
  std::string json;
  (void)project::serialize_project(p, json);
  return R"({"project":)" + json + "," + rest + "}";
}

void run_validate(benchmark::State& state, const project::Project& p) {
  Bench b;
  const std::string args = args_with(p, R"("lang":"en")");
  std::size_t answer = 0;
  for (auto _ : state) {
    answer = b.call("validate_fields", args).size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["args_bytes"] = double(args.size());
  state.counters["answer_bytes"] = double(answer);
  auto checked = project::check_project(p);
  state.counters["problems"] = checked ? 0.0 : double(checked.error().issues().size());
}

void BM_ValidateFields15Tracks(benchmark::State& state) {
  project::Project p = project::bench::project_of(2, 1, 15);
  p.areas[0].channels.count = 2;
  run_validate(state, p);
}

void BM_ValidateFieldsMaximal(benchmark::State& state) { run_validate(state, project::bench::project_of(8, 2, 255)); }

void BM_OutputFileNameWithSettingsRead(benchmark::State& state) {
  Bench b;
  project::Project p = project::bench::project_of(2, 1, 15);
  p.album_catalog = "VLN-42";
  p.date = project::DateYmd{2024, 1, 1};
  p.album_genres = {project::Genre{1, 5}};
  const std::string args = args_with(p, R"("format":"iso2048")");
  std::string name;
  for (auto _ : state) {
    name = b.call("output_file_name", args);
    benchmark::DoNotOptimize(name);
  }
  state.SetLabel(name);
}

// The settings read and the router alone: no project to read.
void BM_OutputFileNameWithoutProject(benchmark::State& state) {
  Bench b;
  std::string name;
  for (auto _ : state) {
    name = b.call("output_file_name", R"({"format":"iso2048"})");
    benchmark::DoNotOptimize(name);
  }
}

void BM_OutputNameFromMaskOnly(benchmark::State& state) {
  project::Project p = project::bench::project_of(2, 1, 15);
  for (auto _ : state) {
    std::string name = gui::output_name_from_mask("%albumartist% - %album% (%year%)", p);
    benchmark::DoNotOptimize(name);
  }
}

}  // namespace

BENCHMARK(BM_ValidateFields15Tracks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidateFieldsMaximal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutputFileNameWithSettingsRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OutputFileNameWithoutProject)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OutputNameFromMaskOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
