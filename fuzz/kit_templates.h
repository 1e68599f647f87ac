// Small kit files the audio fuzz targets flip and cut: their shared pieces.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testkit/dst_frames.h"

namespace fuzz_support {

// The 3 kHz sine every template carries.
inline velnomar::testkit::SignalOptions template_sine() {
  velnomar::testkit::SignalOptions o;
  o.kind = velnomar::testkit::SignalKind::Sine;
  o.frequency_hz = 3000;
  return o;
}

// A DSDIFF-DST file of two channels and `frames` frames of that sine, coded
// with fixed order-8 filters (cheap to make, still a real DST stream).
inline velnomar::testkit::Bytes dst_template(std::uint32_t frames) {
  namespace kit = velnomar::testkit;
  const kit::DsdAudio two = kit::generate_dsd_frames(2, frames, template_sine());
  std::vector<kit::CodedFrame> coded;
  kit::encode_frames_with_filters(two, kit::design_fixed_filters(two, 1, 8), coded);
  std::vector<kit::Bytes> bytes;
  for (auto& f : coded) bytes.push_back(std::move(f.bytes));
  return kit::dff_dst_bytes(2, bytes);
}

// A template with the input's bytes xor-ed over it from the start (its header,
// then its sound), shortened by `cut` 16-byte steps when that is not zero.
inline velnomar::testkit::Bytes flipped_template(velnomar::testkit::Bytes file, const std::uint8_t* patch,
                                                 std::size_t patch_size, std::uint32_t cut) {
  for (std::size_t i = 0; i < patch_size && i < file.size(); ++i) file[i] ^= patch[i];
  if (cut != 0) file.resize(file.size() - std::min<std::size_t>(file.size(), std::size_t{cut} * 16));
  return file;
}

}  // namespace fuzz_support
