// The routine form of the arithmetic coder.
#include "arith_coder.h"
#include "arith.h"

namespace dst {

BitWriter* dst_ac_encode_bits(BitWriter* writer, const std::uint8_t* bits, const std::uint8_t* probabilities,
                              std::int32_t count, std::int32_t leading_probability) {
  // Every argument is checked before the first bit is written.
  if (writer == nullptr || writer->buffer == nullptr || count < 0) return writer;
  if (leading_probability < 1 || leading_probability > 128) return writer;
  if (count == 0) {
    if (writer->overflow) return writer;
  } else {
    if (bits == nullptr || probabilities == nullptr) return writer;
    for (std::int32_t i = 0; i < count; ++i) {
      if (bits[i] > 1 || probabilities[i] == 0 || probabilities[i] > 128) return writer;
    }
  }
  detail::ArithEncoder ac;
  ac.start(static_cast<std::uint32_t>(leading_probability));
  for (std::int32_t i = 0; i < count; ++i) ac.encode(*writer, bits[i], probabilities[i]);
  ac.finish(*writer);
  return writer;
}

}  // namespace dst
