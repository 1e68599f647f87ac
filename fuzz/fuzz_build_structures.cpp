// The service-structure steps of the disc build on a project read from
// arbitrary bytes, each area given a synthetic prepared audio that matches
// its declarations (its tracks, channel count, frame format and index marks).
// Besides not crashing:
// - a refusal is a BuildError with a text, and leaves no structure in the work;
// - every structure built is written by the core's emitter and read back by
//   its parser to the same bytes (or the same value);
// - the areas lie one after the other from LSN 544, as the Master TOC says.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "build/build_work.h"
#include "velnomar/project/project_json.h"

namespace {

using namespace velnomar;

void check(bool ok) {
  if (!ok) std::abort();
}

sacd::audio::TimeCode time_code(std::uint32_t frames) {
  return {static_cast<std::uint8_t>(frames / 4500 % 256), static_cast<std::uint8_t>(frames / 75 % 60),
          static_cast<std::uint8_t>(frames % 75)};
}

// One area's prepared audio: ten sectors and one minute per track, the
// project's index marks after each track's start.
build::EncodedArea synthetic_area(const project::Area& area) {
  build::EncodedArea e;
  auto& layout = e.audio.layout;
  const bool dst = area.frame_format == project::FrameFormat::Dst;
  layout.frame_format = dst ? 0 : 2;
  layout.channels = area.channels.count;
  layout.audio_sectors = 10 * area.tracks.size();
  for (std::size_t i = 0; i < area.tracks.size(); ++i) {
    const auto start = time_code(static_cast<std::uint32_t>(i * 4500));
    layout.tracks.push_back({.time_codes = {start},
                             .start_sector = static_cast<std::uint32_t>(10 * i),
                             .length_sectors = 10,
                             .start_time_code = start,
                             .duration_time_code = time_code(4500)});
    build::TrackTimeCodes tc{start, time_code(4500), {start}};
    for (const auto& mark : area.tracks[i].indexes)
      tc.indexes.push_back({mark.minutes, mark.seconds, mark.frames});
    e.time_codes.push_back(std::move(tc));
  }
  if (dst) {
    layout.main_step_size = 10;
    layout.max_byte_rate = 1'000'000;
    for (std::size_t i = 0; i < area.tracks.size(); ++i) {
      sacd::audio::AccessEntry entry{.detailed = static_cast<std::uint16_t>(i % 2 == 0 && i + 1 < area.tracks.size()),
                                     .access_margin = 12,
                                     .entry_sector = static_cast<std::uint32_t>(10 * i)};
      for (std::uint32_t j = 0; j < 9; ++j) entry.detail_sectors[j] = static_cast<std::uint32_t>(10 * i + j);
      layout.access_entries.push_back(entry);
    }
  }
  return e;
}

template <typename T>
void round_trips(const T& value, const sacd::Bytes& bytes, auto parse) {
  const auto again = parse(bytes);
  check(again.has_value());
  check(*again == value);
}

void check_area(const build::AreaStructures& s) {
  const std::size_t n = s.toc.track_count;
  const auto toc = s.toc.emit();
  round_trips(s.toc, sacd::Bytes(toc.begin(), toc.end()), [](const sacd::Bytes& b) { return sacd::AreaToc::parse(b); });
  const auto trl1 = s.trl1.emit();
  check(trl1.has_value());
  check(sacd::Trl1::parse(*trl1, n).value().emit().value() == *trl1);
  const auto trl2 = s.trl2.emit();
  check(trl2.has_value());
  round_trips(s.trl2, *trl2, [n](const sacd::Bytes& b) { return sacd::Trl2::parse(b, n); });
  const auto igl = s.igl.emit();
  check(igl.has_value());
  round_trips(s.igl, *igl, [n](const sacd::Bytes& b) { return sacd::IsrcGenreList::parse(b, n); });
  if (s.track_text) {
    const auto tt = s.track_text->emit();
    check(tt.has_value() && tt->size() == s.track_text->block_len && tt->size() % 2048 == 0);
    const auto again = sacd::TrackText::parse(*tt, s.track_text->n_text_channels, s.track_text->n_tracks,
                                              s.track_text->charsets);
    check(again.has_value() && again->emit().value() == *tt);
  }
  for (const auto* list : {&s.index_list, &s.weblink_list})
    if (*list) check(!(*list)->empty() && (*list)->size() % 2048 == 0);
  if (s.access_list) check(s.access_list->size() == 65'536 && s.toc.access_list_ptr == 5);
  check(s.geometry.track_area_lsn == s.geometry.toc1_lsn + s.toc_length);
  check(s.toc.area_toc_length == s.toc_length && s.toc_length <= 79);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto project = project::project_from_json(text);
  if (!project) return 0;
  for (const auto& area : project->areas)
    if (area.tracks.size() > 300) return 0;  // the steps refuse past 255; keep each run small

  std::atomic<bool> cancel{false};
  const build::BuildObserver observer;
  build::BuildWork work{.project = *project,
                        .output = "fuzz.iso",
                        .cancel = cancel,
                        .observer = observer,
                        .workers = 1,
                        .temp_folder = "."};
  for (const auto& area : project->areas) work.encoded.push_back(synthetic_area(area));

  auto master = build::build_master_structures(work);
  if (!master) {
    check(!master.error().text().empty());
    check(work.master_texts.empty());
    return 0;
  }
  check(work.master_texts.size() == work.master_toc.n_text_channels());
  for (std::size_t k = 0; k < work.master_texts.size(); ++k) {
    const auto bytes = work.master_texts[k].emit();
    check(bytes.has_value());
    const auto again = sacd::MasterText::parse(*bytes, work.master_toc.n_text_channels(), static_cast<std::uint8_t>(k));
    check(again.has_value() && again->emit().value() == *bytes);
  }
  const sacd::MasterToc before = work.master_toc;
  auto areas = build::build_area_structures(work);
  if (!areas) {
    check(!areas.error().text().empty());
    check(work.areas.empty() && work.master_toc == before);
    return 0;
  }
  std::uint64_t next = 544;
  for (const auto& s : work.areas) {
    check_area(s);
    check(s.geometry.toc1_lsn == next);
    next = s.geometry.toc2_lsn + s.toc_length;
  }
  const auto toc = work.master_toc.emit();
  check(sacd::MasterToc::parse(sacd::Bytes(toc.begin(), toc.end())).value() == work.master_toc);
  return 0;
}
