// The desktop's whole-file channel measurement and its audio probe on damaged
// files: small kit DSF, DSDIFF and DSDIFF-DST files whose bytes the input flips
// and cuts short, and raw inputs, each read as a .dsf and as a .dff. Nothing
// may crash or hang; an answer must be sane (one entry per channel, the
// progress within 0..1000, a probe's frames matching its sound length) and a
// failure must carry a text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit_templates.h"
#include "support.h"
#include "velnomar/gui/file_commands.h"

namespace {

namespace gui = velnomar::gui;
namespace kit = velnomar::testkit;
using velnomar::messages::Lang;

struct Templates {
  kit::Bytes dsf, dff, dst;
};

const Templates& templates() {
  static const Templates t = [] {
    const kit::SignalOptions o = fuzz_support::template_sine();
    Templates out;
    // A low rate keeps the meters cheap; a partial last frame and block.
    kit::DsfFields fields;
    fields.sampling_frequency = 352800;
    out.dsf = kit::dsf_bytes(kit::generate_dsd(2, 4096 * 2 + 300, o), fields);
    out.dff = kit::dff_bytes(kit::generate_dsd(3, kit::kFrameBytes * 3 + 7, o));
    out.dst = fuzz_support::dst_template(6);
    return out;
  }();
  return t;
}

void check_whole(const std::expected<std::optional<gui::WholeTrackInfo>, std::string>& r, Lang lang) {
  fuzz_support::check(gui::WHOLE_PROGRESS_PERMILLE.load() <= 1000);
  if (!r) {
    fuzz_support::check(r.error().starts_with(lang == Lang::Russian ? "не удалось измерить каналы файла "
                                                                     : "could not measure the channels of "));
    return;
  }
  fuzz_support::check(r->has_value());  // nothing sets the cancel flag here
  const gui::WholeTrackInfo& w = **r;
  fuzz_support::check(!w.evidence.empty() && w.evidence.size() == w.spec_silence.size());
  fuzz_support::check(gui::WHOLE_PROGRESS_PERMILLE.load() == 1000);
}

void check_probe(const std::expected<gui::ProbeInfo, std::string>& r) {
  if (!r) {
    fuzz_support::check(!r.error().empty());
    return;
  }
  fuzz_support::check(r->frames == r->duration_frames);
  if (r->coding == "DSD" && r->channels > 0) {
    fuzz_support::check(r->frames == r->dsd_len / (std::uint64_t{r->channels} * 4704));
    fuzz_support::check(!r->pad_ms || (*r->pad_ms >= 0 && *r->pad_ms < 14));
  } else {
    fuzz_support::check(!r->pad_ms);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::decode_on_one_processor();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dsf_path = fuzz_support::scratch_file(".dsf");
  static const std::string dff_path = fuzz_support::scratch_file(".dff");
  if (size < 3) return 0;
  const std::uint8_t mode = data[0] % 4;
  const std::uint32_t cut = data[1];
  const Lang lang = data[2] & 1 ? Lang::Russian : Lang::English;
  const std::uint8_t* patch = data + 3;
  const std::size_t patch_size = size - 3;

  kit::Bytes file;
  if (mode < 3) {
    const Templates& t = templates();
    file = fuzz_support::flipped_template(mode == 0 ? t.dsf : mode == 1 ? t.dff : t.dst, patch, patch_size, cut);
  } else {
    file.assign(patch, patch + patch_size);
  }
  for (const std::string* path : {&dsf_path, &dff_path}) {
    if (!fuzz_support::write_scratch(*path, file.data(), file.size())) return 0;
    gui::WHOLE_CANCEL.store(false);
    gui::WHOLE_PROGRESS_PERMILLE.store(0);
    check_whole(gui::measure_channels_whole_body(*path, lang, {}), lang);
    check_probe(gui::probe_audio_info(*path, lang));
  }
  return 0;
}
