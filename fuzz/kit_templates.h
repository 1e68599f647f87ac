// Small kit files the audio fuzz targets flip and cut: their shared pieces.
#pragma once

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

}  // namespace fuzz_support
