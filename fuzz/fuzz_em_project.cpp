// The project from an Edited Master, on a small generated Edited Master (two
// channels, DST-coded, 2000 filler frames) whose DIIN body is the input: any
// marker set, texts and local chunks. Nothing may crash; an accepted project
// has windows in order inside the audio, sorted index points, the texts of
// DIIN, and survives the project file round trip. A refusal has a text in
// both languages. Every tenth input also goes through a file, with the same
// answer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sacd/audio/container/edit_master_read.h"
#include "support.h"
#include "velnomar/audio_source/em_project.h"
#include "velnomar/project/project_json.h"
#include "velnomar/testkit/edit_master.h"

using fuzz_support::check;

namespace {

namespace as = velnomar::audio_source;
namespace kit = velnomar::testkit;
namespace pj = velnomar::project;

constexpr std::uint32_t kFrames = 2000;

kit::Bytes em_with_diin(const std::uint8_t* data, std::size_t size) {
  static const kit::DffChunk base = [] {
    kit::KitEditMaster em;
    em.channels = 2;
    em.dst_frames.assign(kFrames, kit::Bytes{0x80, 0x00});
    return kit::kit_edit_master_layout(em);
  }();
  kit::DffChunk root = base;
  root.children.push_back(kit::dff_chunk("DIIN", kit::Bytes(data, data + size)));
  return kit::dff_write(root);
}

void check_import(const as::EmImportResult<as::EmImport>& got) {
  if (!got) {
    check(!as::fmt_em_import_error(got.error(), velnomar::messages::Lang::English).empty());
    check(!as::fmt_em_import_error(got.error(), velnomar::messages::Lang::Russian).empty());
    check(!got.error().debug().empty());
    return;
  }
  const pj::Project& p = got->project;
  check(p.areas.size() == 1);
  const pj::Area& area = p.areas[0];
  check(area.audio.edit_master.has_value() && area.audio.tracks.empty());
  const auto& windows = area.audio.edit_master->tracks;
  check(!windows.empty() && windows.size() <= 255 && windows.size() == area.tracks.size());
  std::uint64_t end = 0;
  for (std::size_t k = 0; k < windows.size(); ++k) {
    const std::uint64_t start = windows[k].start_frame;
    check(start >= end && windows[k].frame_count >= 75);
    end = start + windows[k].frame_count;
    check(end <= kFrames);
    check(area.tracks[k].pause_before <= start);
    const auto& idx = area.tracks[k].indexes;
    for (std::size_t i = 0; i < idx.size(); ++i) {
      const std::uint32_t f = idx[i].minutes * 4500u + idx[i].seconds * 75u + idx[i].frames;
      check(f > 0 && f < windows[k].frame_count);
      if (i > 0) check(f > idx[i - 1].minutes * 4500u + idx[i - 1].seconds * 75u + idx[i - 1].frames);
    }
  }
  const auto text = pj::serialize_project_pretty(p);
  check(text.has_value());
  const auto back = pj::project_from_json(*text);
  check(back.has_value() && *back == p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  const kit::Bytes file = em_with_diin(data, size);
  const auto read = sacd::audio::read_edited_master_from(
      sacd::audio::CountingReader::over_bytes(sacd::ByteView(file.data(), file.size())), file.size());
  const auto got = as::em_import_from(read, "em.dff");
  check_import(got);
  if (got) {
    check(got->project.master_text[0].album_title == read->title.value_or(""));
    check(got->project.master_text[0].album_artist == read->artist.value_or(""));
  }
  static std::uint64_t runs = 0;
  if (++runs % 10 == 0) {
    static const std::string path = fuzz_support::scratch_file(".dff");
    if (fuzz_support::write_scratch(path, file.data(), file.size())) {
      const auto from_file = as::import_edit_master(path);
      check(from_file.has_value() == got.has_value());
      if (got) {
        check(from_file->index_marks_outside_tracks == got->index_marks_outside_tracks);
        check(from_file->project.areas[0].tracks == got->project.areas[0].tracks);
      } else {
        check(from_file.error() == got.error());
      }
    }
  }
  return 0;
}
