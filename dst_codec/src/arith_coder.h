// The arithmetic coder's inner step, shared by dst_ac_encode_bits and the frame
// writer so that both produce exactly the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "arith.h"
#include "width_table.h"

namespace dst::detail {

struct ArithEncoder {
  std::uint32_t a;
  std::uint32_t c;
  std::uint32_t pending;

  // State after coding the implicit leading 0 bit of probability p0 from
  // A = 4095: the bit takes the lower part, width 4095 - 15 * p0.
  void start(std::uint32_t p0) {
    a = 4095 - 15 * p0;
    c = 0;
    pending = 0;
  }

  void emit(BitWriter& w, std::uint32_t bit) {
    bitwriter_put(w, bit);
    for (; pending > 0; --pending) bitwriter_put(w, bit ^ 1u);
  }

  void encode(BitWriter& w, std::uint32_t bit, std::uint32_t p) {
    const std::uint32_t ap = ((a >> 8) | ((a >> 7) & 1u)) * p;
    if (bit) {
      c += a - ap;
      a = ap;
    } else {
      a -= ap;
    }
    while (a < 2048) {
      if ((c & 6144u) == 2048u) {
        c &= ~2048u;
        ++pending;
      } else {
        emit(w, (c >> 12) & 1u);
        c &= 4095u;
      }
      a <<= 1;
      c <<= 1;
    }
  }

  // Two final bits (after any pending ones) that pin a value inside the interval.
  void finish(BitWriter& w) {
    const std::uint32_t v = (c <= 4096 && 4096 < c + a) ? 4096u : c + 2047u;
    emit(w, (v >> 12) & 1u);
    bitwriter_put(w, (v >> 11) & 1u);
  }
};

// The same code as ArithEncoder, for the frame writer's long codes: it writes
// whole bytes instead of single bits and has no per-bit renormalisation loop.
//
// Why it gives the same bits: ArithEncoder's output is the binary expansion of
// the code's low end, read from the first code bit down to the current one. Its
// pending bits only stand for bits whose value waits on a carry; writing a bit b
// followed by n pending bits ~b is adding that carry to 0111..1. So this coder
// keeps the low end itself, unreduced, in a 64-bit register (bit 12 being the
// current code position, as bit 12 of C is), shifts it by the whole
// renormalisation count at once, and writes its upper bits out 32 at a time. A
// carry that reaches bits already written is added into the buffer bytes. It can
// never pass the code's first bit: every value the coder reaches stays below the
// final one, whose first bit is 0 (the first interval lies below 4096).
//
// The code starts at the writer's position, possibly inside a byte: the bits of
// that byte before it are loaded into the register above the code and written
// back unchanged. When the code does not fit in the writer's capacity, the
// overflow flag is set and the position left at the capacity, as ArithEncoder
// does, but the buffer contents past the code's start are then unspecified (the
// frame writer replaces the whole frame by its plain form in that case).
class WideArithEncoder {
 public:
  // Begins a code at w's position with the implicit leading 0 bit of
  // probability p0 (as ArithEncoder::start).
  void start(const BitWriter& w, std::uint32_t p0) {
    buf_ = w.buffer;
    first_ = w.position >> 3;
    next_ = first_;
    limit_ = w.capacity >> 3;
    width_ = kWidths.v[4095 - 15 * p0];  // already 2048 or more: no shift
    overflow_ = w.overflow != 0 || w.position >= w.capacity;
    const std::uint32_t before = w.position & 7;  // bits of the first byte ahead of the code
    held_ = before + 1;
    low_ = overflow_ || before == 0 ? 0 : static_cast<std::uint64_t>(buf_[first_] >> (8 - before)) << 13;
  }

  void encode(std::uint32_t bit, std::uint32_t p) {
    step(width_, low_, held_, bit, p);
    if (held_ >= 32) flush32(low_, held_);
  }

  // Codes `streams` interleaved bit sequences of `length` bits each: bit n of
  // every stream in stream order, then bit n + 1, and so on; the probability of
  // bit n of stream c is probabilities[n * streams + c]. Equal to calling encode
  // for each bit in that order; the loop keeps the coder's state in locals.
  void encode_interleaved(const std::uint8_t* const* bits, std::uint32_t streams, std::uint32_t length,
                          const std::uint8_t* probabilities) {
    std::uint32_t width = width_;
    std::uint64_t low = low_;
    std::uint32_t held = held_;
    const std::uint8_t* p = probabilities;
    for (std::uint32_t n = 0; n < length; ++n) {
      for (std::uint32_t c = 0; c < streams; ++c) {
        step(width, low, held, bits[c][n], *p++);
        // At most 31 + 11 bits held after a step: the register never overflows.
        if (held >= 32) flush32(low, held);
      }
    }
    width_ = width;
    low_ = low;
    held_ = held;
  }

  // The channels of one frame as the frame writer codes them: the probability
  // of bit n of stream c is 128 for n below half[c], else tables[c][index[c][n]]
  // (each table padded to 64 entries).
  struct Channels {
    const std::uint8_t* const* bits;
    const std::uint8_t* const* index;
    const std::uint8_t* const* tables;
    const std::uint32_t* half;
  };

  // The frame writer's form of encode_interleaved for kStreams channels.
  template <std::uint32_t kStreams>
  void encode_channels(const Channels& channels, std::uint32_t length) {
    const std::uint8_t* const* bits = channels.bits;
    const std::uint8_t* const* index = channels.index;
    const std::uint8_t* const* tables = channels.tables;
    const std::uint32_t* half = channels.half;
    std::uint32_t width = width_;
    std::uint64_t low = low_;
    std::uint32_t held = held_;
    std::uint32_t head = 0;
    for (std::uint32_t c = 0; c < kStreams; ++c) head = half[c] > head ? half[c] : head;
    head = head < length ? head : length;
    for (std::uint32_t n = 0; n < head; ++n) {
      for (std::uint32_t c = 0; c < kStreams; ++c) {
        step(width, low, held, bits[c][n], n < half[c] ? 128u : tables[c][index[c][n]]);
        if (held >= 32) flush32(low, held);
      }
    }
    for (std::uint32_t n = head; n < length; ++n) {
      for (std::uint32_t c = 0; c < kStreams; ++c) {
        step(width, low, held, bits[c][n], tables[c][index[c][n]]);
        if (held >= 32) flush32(low, held);
      }
    }
    width_ = width;
    low_ = low;
    held_ = held;
  }

  // Codes two or more frames of kStreams channels and `length` bits each,
  // every coder exactly as its own encode_channels would. The coders' serial chains
  // (interval width, table look-up, width) do not depend on each other, so
  // stepping them side by side lets the processor overlap them.
  template <std::uint32_t kStreams, std::uint32_t kCoders>
  static void encode_together(WideArithEncoder* const (&coders)[kCoders], const Channels (&sources)[kCoders],
                              std::uint32_t length) {
    static_assert(kCoders >= 2, "one coder alone runs encode_channels");
    std::uint32_t width[kCoders];
    std::uint64_t low[kCoders];
    std::uint32_t held[kCoders];
    std::uint32_t head = 0;
    for (std::uint32_t k = 0; k < kCoders; ++k) {
      width[k] = coders[k]->width_;
      low[k] = coders[k]->low_;
      held[k] = coders[k]->held_;
      for (std::uint32_t c = 0; c < kStreams; ++c) head = sources[k].half[c] > head ? sources[k].half[c] : head;
    }
    head = head < length ? head : length;
    for (std::uint32_t n = 0; n < head; ++n) {
      for (std::uint32_t c = 0; c < kStreams; ++c) {
        for (std::uint32_t k = 0; k < kCoders; ++k) {
          const Channels& s = sources[k];
          step<true>(width[k], low[k], held[k], s.bits[c][n], n < s.half[c] ? 128u : s.tables[c][s.index[c][n]]);
          if (held[k] >= 32) coders[k]->flush32(low[k], held[k]);
        }
      }
    }
    for (std::uint32_t n = head; n < length; ++n) {
      for (std::uint32_t c = 0; c < kStreams; ++c) {
        for (std::uint32_t k = 0; k < kCoders; ++k) {
          const Channels& s = sources[k];
          step<true>(width[k], low[k], held[k], s.bits[c][n], s.tables[c][s.index[c][n]]);
          if (held[k] >= 32) coders[k]->flush32(low[k], held[k]);
        }
      }
    }
    for (std::uint32_t k = 0; k < kCoders; ++k) {
      coders[k]->width_ = width[k];
      coders[k]->low_ = low[k];
      coders[k]->held_ = held[k];
    }
  }

  // Terminates the code as ArithEncoder::finish does and writes its rest; sets
  // w's position after the code (or its overflow flag).
  void finish(BitWriter& w) {
    // ArithEncoder ends on 4096 (at C's scale) when C <= 4096 < C + A, else on
    // C + 2047, and writes the bits from bit 11 up. C and low agree below bit 12
    // (frac), so its 4096 is the next multiple of 4096 above low, which lies in
    // the interval exactly when frac + A > 4096. (When frac is 0, C is 0 or 4096
    // and either way the written bits are low's own, as low + 2047 gives.)
    const std::uint64_t frac = low_ & 4095u;
    const std::uint64_t a = (width_ >> 8) & 4095u;
    low_ += frac + a > 4096 ? 4096 - frac : 2047;
    low_ >>= 11;  // bit 0 is now the code's last position
    const std::uint32_t tail = held_ + 1;
    const std::uint64_t end = std::uint64_t{8} * next_ + tail;
    if (overflow_ || end > w.capacity) {
      w.overflow = 1;
      w.position = w.capacity;
      return;
    }
    if (low_ >> tail) add_carry();
    const std::uint32_t bytes = (tail + 7) / 8;  // at most 4: held < 32 here, so tail <= 32
    const std::uint64_t bits = (low_ & ((std::uint64_t{1} << tail) - 1)) << (8 * bytes - tail);
    for (std::uint32_t i = 0; i < bytes; ++i) {
      buf_[next_ + i] = static_cast<std::uint8_t>(bits >> (8 * (bytes - 1 - i)));
    }
    w.position = static_cast<std::uint32_t>(end);
  }

 private:
  // One symbol: split the interval, keep the bit's part, renormalise. `width`
  // is the kWidths entry of A, so its multiplier is at hand and the
  // renormalisation of either part is one table read. The low end takes the
  // bit's part through a mask. The next width is chosen by a branch when one
  // coder runs alone (most residuals are 0, so it is mostly predicted and the
  // next look-up need not wait for the choice), and through a mask (kMasked)
  // when coders run side by side, where a mispredicted branch would throw away
  // the work of every chain.
  template <bool kMasked = false>
  static void step(std::uint32_t& width, std::uint64_t& low, std::uint32_t& held, std::uint32_t bit,
                   std::uint32_t p) {
    const std::uint32_t a = (width >> 8) & 4095u;
    const std::uint32_t ap = (width >> 20) * p;
    // A 1 bit takes the upper part [low + A - ap, low + A), a 0 bit the lower
    // [low, low + A - ap).
    const std::uint32_t rest = a - ap;
    const std::uint32_t one = 0u - bit;  // all ones for a 1 bit
    low += rest & one;
    if constexpr (kMasked) {
      width = kWidths.v[rest ^ ((rest ^ ap) & one)];
    } else {
      width = bit ? kWidths.v[ap] : kWidths.v[rest];
    }
    const std::uint32_t shift = width & 15u;
    low <<= shift;
    held += shift;
  }

  // Writes the 32 oldest held bits of (low, held) as 4 bytes, after adding any
  // carry out of them into the bytes already written.
  void flush32(std::uint64_t& low, std::uint32_t& held) {
    const std::uint64_t top = low >> (12 + held - 32);  // the carry at bit 32, then the 32 bits
    if (!overflow_) {
      if (top >> 32) add_carry();
      if (next_ + 4 <= limit_) {
        buf_[next_] = static_cast<std::uint8_t>(top >> 24);
        buf_[next_ + 1] = static_cast<std::uint8_t>(top >> 16);
        buf_[next_ + 2] = static_cast<std::uint8_t>(top >> 8);
        buf_[next_ + 3] = static_cast<std::uint8_t>(top);
      } else {
        overflow_ = true;  // the code runs past the capacity; stop writing
      }
    }
    next_ += 4;
    held -= 32;
    low &= (std::uint64_t{1} << (12 + held)) - 1;
  }

  // Adds 1 at the last bit already written (a byte of all ones becomes 0 and
  // carries on). Never reaches the first byte's bits ahead of the code, see above;
  // the bound only keeps the buffer safe. Rare, so kept out of the coding loop.
  [[gnu::noinline]] void add_carry() {
    for (std::uint32_t i = next_; i > first_;) {
      --i;
      if (++buf_[i] != 0) return;
    }
  }

  std::uint8_t* buf_ = nullptr;
  std::uint32_t first_ = 0;  // byte holding the code's first bit
  std::uint32_t next_ = 0;   // next byte to write
  std::uint32_t limit_ = 0;  // whole bytes inside the capacity
  std::uint32_t width_ = 0;  // interval width A as a kWidths entry (A and its multiplier)
  std::uint32_t held_ = 0;   // code positions held in the register, oldest at bit 12 + held - 1
  std::uint64_t low_ = 0;    // held positions at bits 12.., the fraction below; carry above
  bool overflow_ = false;
};

}  // namespace dst::detail
