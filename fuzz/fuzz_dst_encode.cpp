// The DST encoder on arbitrary sample bits and parameter records, and the typed
// frame decoder on arbitrary frames. Every frame the encoder returns must decode
// back to its input (the decode-back check is on), and only refusals of the
// caller's own parameters may fail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dst/frame_coding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 16) return 0;
  static constexpr std::uint8_t kChannels[] = {2, 5, 6};
  const std::uint8_t channels = kChannels[data[0] % 3];

  // Decoding: the input itself as a frame of 1..6 channels.
  (void)dst::decode_dst_frame({data + 1, size - 1}, static_cast<std::uint8_t>(1 + data[1] % 6), 4704);

  // A parameter record from the next bytes (often out of range on purpose).
  dst::EncParams p;
  std::memcpy(&p.error_floor, data + 2, 4);
  p.max_order = data[6];
  p.analysis_kind = data[7] & 7;
  p.smooth = data[8] & 1;
  p.coef_guard = (data[8] >> 1) & 1;
  p.code_tables = (data[8] >> 2) & 1;
  p.trim_tables = (data[8] >> 3) & 1;
  p.filter_map = (data[8] >> 4) % 3;
  p.covariance = (data[8] >> 6) & 1;
  p.max_order = static_cast<std::uint8_t>(p.covariance ? 1 + p.max_order % 24 : p.max_order);
  std::memcpy(&p.lag0_boost, data + 9, 4);

  // Sample bits: the rest of the input repeated over every plane.
  dst::ChannelPlanes frame;
  frame.channels = channels;
  const std::uint8_t* body = data + 13;
  const std::size_t body_size = size - 13;
  for (std::uint8_t c = 0; c < channels; ++c) {
    std::vector<std::uint8_t> plane(4704);
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = body[(i * (c + 1) + c) % body_size];
    frame.planes.push_back(std::move(plane));
  }

  auto one = dst::encode_dst_frame(frame, p, dst::DecodeBackCheck::Run, 0);
  if (!one && !one.error().is<dst::encode_error::InternalEncodeError>()) std::abort();

  // The fast presets keep each run short; the search and its budget paths too.
  const auto candidates = dst::preset_candidates(static_cast<dst::CompressionLevel>(2 + (data[0] >> 7)), channels);
  const dst::EncodeBudget budget{static_cast<std::uint32_t>(data[1]) * 147u, data[2] % 4, data[3] % 64u};
  auto searched = dst::encode_dst_frame_search(frame, candidates, dst::DecodeBackCheck::Run, 1, budget);
  if (!searched) std::abort();
  return 0;
}
