// Fixed-filter DST frames for fixtures.
#include "velnomar/testkit/dst_frames.h"

#include <algorithm>
#include <cmath>

#include "dst/decoder.h"
#include "dst/encoder.h"

namespace velnomar::testkit {

// Fits linear predictors to one frame of audio, codes a whole recording with such a fixed filter
// set, and unpacks coded or plain frames into planes. The filters from design_fixed_filters go to
// encode_frames_with_filters, and the bytes of its frames can be fed to decode_any_frame. The
// design frame must exist in the audio, and its filters are reused unchanged for the other frames.
FixedFilters design_fixed_filters(const DsdAudio& audio, std::uint8_t filter_map, std::int32_t order,
                                  std::uint32_t frame) {
  FixedFilters out;
  out.filter_map = filter_map;
  order = std::clamp(order, 1, 128);
  const auto n_order = static_cast<std::size_t>(order);
  // Holds the filter number for each channel and is indexed by channel, so the audio may have at
  // most six.
  std::uint8_t map[6] = {};
  const std::uint32_t filters = dst::dst_filter_map(filter_map, audio.channels, map);
  for (std::uint32_t f = 0; f < filters; ++f) {
    // Autocorrelation of the +-1 samples over the channels of this filter.
    std::vector<double> r(n_order + 1, 0.0);
    for (std::uint32_t c = 0; c < audio.channels; ++c) {
      if (map[c] != f) continue;
      const std::uint8_t* p = audio.planes[c].data() + static_cast<std::size_t>(frame) * kFrameBytes;
      std::vector<double> s(kFrameBytes * 8);
      // Bits are read top first: sample 10 is bit 5 of byte 1.
      for (std::size_t n = 0; n < s.size(); ++n) s[n] = ((p[n >> 3] >> (7 - (n & 7))) & 1) ? 1.0 : -1.0;
      for (std::size_t k = 0; k <= n_order; ++k) {
        double acc = 0;
        for (std::size_t n = k; n < s.size(); ++n) acc += s[n] * s[n - k];
        r[k] += acc;
      }
    }
    r[0] *= 1.0001;  // a little white noise keeps the recursion well conditioned
    // Levinson-Durbin: s[n] ~ sum a[k] s[n-k], k = 1..order.
    std::vector<double> a(n_order + 1, 0.0), prev;
    double err = r[0];
    for (std::size_t i = 1; i <= n_order && err > 0; ++i) {
      double acc = r[i];
      for (std::size_t j = 1; j < i; ++j) acc -= a[j] * r[i - j];
      const double k = acc / err;
      // The update needs old values from both ends of a, so it reads from a copy.
      prev = a;
      a[i] = k;
      for (std::size_t j = 1; j < i; ++j) a[j] = prev[j] - k * prev[i - j];
      err *= 1 - k * k;
    }
    out.orders[f] = order;
    for (std::size_t k = 0; k < n_order; ++k) {
      // Coefficients are stored in 1/256 units: 0.5 becomes 128, while 1.0 would be 256 and is
      // clamped to 255.
      out.coefficients[f][k] = static_cast<std::int32_t>(std::clamp(std::lround(a[k + 1] * 256.0), -255L, 255L));
    }
  }
  return out;
}

std::int32_t encode_frames_with_filters(const DsdAudio& audio, const FixedFilters& filters,
                                        std::vector<CodedFrame>& out) {
  std::vector<std::uint8_t> buffer(dst::plain_frame_size(audio.channels));
  for (std::uint32_t i = 0; i < audio.frames(); ++i) {
    const std::vector<std::uint8_t> input = audio.frame_planar(i);
    std::uint8_t coded = 0;
    const std::int32_t n = dst::dst_encoder_encode_with_filters(
        input.data(), audio.channels, filters.filter_map, filters.orders, &filters.coefficients[0][0],
        filters.code_tables, filters.trim_tables, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &coded);
    // Frames coded before the failure stay in out, which is appended to and not cleared.
    if (n < 0) return n;
    out.push_back({Bytes(buffer.begin(), buffer.begin() + n), coded != 0});
  }
  return 0;
}

std::int32_t decode_any_frame(const Bytes& frame, std::uint32_t channels,
                              std::vector<std::vector<std::uint8_t>>& planes) {
  planes.assign(channels, std::vector<std::uint8_t>(kFrameBytes));
  // A clear top bit marks a plain frame: one header byte, then interleaved samples. An empty frame
  // goes to the decoder.
  if (!frame.empty() && (frame[0] & 0x80) == 0) {
    // On refusal the planes are already sized and zero-filled.
    if ((frame[0] & 0x3F) != 0 || frame.size() != static_cast<std::size_t>(channels) * kFrameBytes + 1) return kPlainFrameRefused;
    for (std::uint32_t c = 0; c < channels; ++c) {
      for (std::uint32_t i = 0; i < kFrameBytes; ++i) planes[c][i] = frame[1 + i * channels + c];
    }
    return 0;
  }
  std::uint8_t* outs[8] = {};
  for (std::uint32_t c = 0; c < channels && c < 8; ++c) outs[c] = planes[c].data();
  return static_cast<std::int32_t>(dst::dst_decoder_decode_frame(frame.data(), static_cast<std::int32_t>(frame.size()),
                                                                 static_cast<std::int32_t>(channels),
                                                                 static_cast<std::int32_t>(kFrameBytes), outs));
}

}  // namespace velnomar::testkit
