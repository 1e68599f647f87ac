// The tag import over 255 tagged DSF files reads only the tags: the time must
// not grow with the length of the audio. Files of 1 second and of 10 minutes
// (sparse: the sound is a hole, the tag sits at the end) are compared.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "velnomar/project/tag_import.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/id3_tags.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

using namespace velnomar::testkit;
namespace pr = velnomar::project;

// A stereo DSD64 DSF of `seconds` whose sound is left as a hole, with its tag.
void write_sparse_dsf(const std::string& path, std::uint64_t seconds, const Bytes& tag) {
  DsdAudio a;
  a.channels = 2;
  a.planes.assign(2, std::vector<std::uint8_t>(4096, 0x69));
  const std::uint64_t per_channel = 2822400 / 8 * seconds;
  const std::uint64_t blocks = (per_channel + 4095) / 4096;
  const std::uint64_t data = blocks * 4096 * 2;
  const std::uint64_t tag_at = 28 + 52 + 12 + data;
  DsfFields f;
  f.sample_count = per_channel * 8;
  f.data_size = 12 + data;
  f.total_file_size = tag_at + tag.size();
  f.metadata_pointer = tag_at;
  const Bytes head = dsf_bytes(a, f);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (::pwrite(fd, head.data(), 92, 0) != 92 || ::ftruncate(fd, static_cast<off_t>(tag_at)) != 0 ||
      ::pwrite(fd, tag.data(), tag.size(), static_cast<off_t>(tag_at)) != static_cast<ssize_t>(tag.size()))
    ::unlink(path.c_str());
  ::close(fd);
}

void BM_ApplyTags255(benchmark::State& state) {
  velnomar::testsupport::TempDir dir;
  pr::Project base;
  base.spec_version = {1, 20};
  base.text_channels.push_back({"en", sacd::CharacterSet::named(sacd::CharsetKind::Iso646)});
  base.master_text.resize(1);
  pr::Area area;
  area.channels.count = 2;
  for (int i = 0; i < 255; ++i) {
    Id3KitTag t;
    t.frames.push_back(id3_text_frame("TIT2", 3, "Title " + std::to_string(i)));
    t.frames.push_back(id3_text_frame("TPE1", 3, "Artist"));
    t.frames.push_back({"TXXX", id3_txxx_body(3, "SACD_DISC_TITLE", "Disc"), std::nullopt});
    const std::string path = dir.file(std::to_string(i) + ".dsf");
    write_sparse_dsf(path, static_cast<std::uint64_t>(state.range(0)), id3_tag_bytes(t));
    area.audio.tracks.push_back({path});
    area.tracks.emplace_back();
  }
  base.areas.push_back(area);
  for (auto _ : state) {
    pr::Project p = base;
    auto r = pr::apply_tags(p, {});
    if (!r) {
      state.SkipWithError(r.error().text().c_str());
      break;
    }
    benchmark::DoNotOptimize(r->filled_fields);
  }
}
BENCHMARK(BM_ApplyTags255)->Arg(1)->Arg(600)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
