// Track files for the role and plan tests, written by the test kit into a
// temporary folder: DSDIFF with any channel identifiers and DIIN markers, DSF
// with any channel type, and DST-coded DSDIFF whose frame bodies are filler
// (nothing here decodes them).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testkit/dst_frames.h"
#include "velnomar/testkit/edit_master.h"
#include "velnomar/testsupport/testsupport.h"

namespace velnomar::test_audio {

namespace kit = velnomar::testkit;

inline constexpr std::uint64_t kPlane = 4704;

inline kit::DsdAudio silence(std::uint32_t channels, std::uint64_t bytes_per_channel) {
  kit::SignalOptions o;
  o.kind = kit::SignalKind::Silence;
  return kit::generate_dsd(channels, bytes_per_channel, o);
}

inline std::string save(const testsupport::TempDir& dir, const std::string& name, const kit::Bytes& bytes) {
  const std::string path = dir.file(name);
  kit::write_file_bytes(path, bytes);
  return path;
}

// A TrackStart marker at `frame` with its TrackFlags, on mark channel 0.
inline kit::KitMark track_start(std::uint32_t frame, std::uint16_t flags = 0) {
  return kit::kit_mark_at(frame, 0, {}, flags);
}

struct DffSpec {
  DffSpec(std::vector<std::string> ids_ = {"SLFT", "SRGT"}, std::uint64_t bytes = 75 * kPlane,
          std::vector<kit::KitMark> marks_ = {}, std::uint32_t rate_ = kit::kDsd64Rate)
      : ids(std::move(ids_)), bytes_per_channel(bytes), marks(std::move(marks_)), rate(rate_) {}
  std::vector<std::string> ids;
  std::uint64_t bytes_per_channel;
  std::vector<kit::KitMark> marks;  // a DIIN chunk after the sound when not empty
  std::uint32_t rate;
};

inline kit::KitDiin diin_of(std::vector<kit::KitMark> marks) {
  kit::KitDiin diin;
  diin.marks = std::move(marks);
  return diin;
}

inline kit::DffChunk dff_tree(const DffSpec& s) {
  kit::DffChunk root = kit::dff_layout(silence(static_cast<std::uint32_t>(s.ids.size()), s.bytes_per_channel));
  kit::DffChunk* prop = root.find("PROP");
  prop->find("CHNL")->body = kit::dff_chnl_body(s.ids);
  prop->find("FS  ")->body = kit::dff_u32_body(s.rate);
  if (!s.marks.empty()) root.children.push_back(kit::kit_diin_chunk(diin_of(s.marks)));
  return root;
}

inline std::string dff_file(const testsupport::TempDir& dir, const std::string& name, const DffSpec& s) {
  return save(dir, name, kit::dff_write(dff_tree(s)));
}

inline std::string dsf_file(const testsupport::TempDir& dir, const std::string& name, std::uint32_t channels,
                            std::uint64_t bytes_per_channel, std::uint32_t channel_type = 0) {
  kit::DsfFields f;
  if (channel_type != 0) f.channel_type = channel_type;
  return save(dir, name, kit::dsf_bytes(silence(channels, bytes_per_channel), f));
}

// DST-coded: `frames` DSTF chunks of filler, FRTE declaring `declared`.
inline kit::DffChunk dst_tree(std::uint32_t channels, std::uint32_t frames, std::uint32_t declared,
                              std::uint64_t body_bytes = 41) {
  std::vector<kit::Bytes> bodies(frames, kit::Bytes(body_bytes, 0x5a));
  kit::DffChunk root = kit::dff_dst_layout(channels, bodies);
  kit::DffChunk* dst = root.find("DST ");
  dst->find("FRTE")->body = kit::dff_frte_body(declared);
  return root;
}

inline std::string dst_file(const testsupport::TempDir& dir, const std::string& name, std::uint32_t channels,
                            std::uint32_t frames, std::uint32_t declared) {
  return save(dir, name, kit::dff_write(dst_tree(channels, frames, declared)));
}

// An Edited Master of `audio`: its frames plain, or DST-coded with the kit's
// fixed filters; with `marks` in one DIIN chunk.
inline kit::Bytes edit_master_of(const kit::DsdAudio& audio, bool dst, std::vector<kit::KitMark> marks = {}) {
  kit::KitEditMaster em;
  em.channels = audio.channels;
  if (dst) {
    std::vector<kit::CodedFrame> coded;
    kit::encode_frames_with_filters(audio, kit::design_fixed_filters(audio, 1, 16), coded);
    for (auto& c : coded) em.dst_frames.push_back(std::move(c.bytes));
  } else {
    em.audio = audio;
  }
  if (!marks.empty()) em.diins.push_back(diin_of(std::move(marks)));
  return kit::kit_edit_master_bytes(em);
}

}  // namespace velnomar::test_audio
