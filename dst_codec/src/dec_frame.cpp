// DST frame decoder: header parsing with its checks, then the arithmetic
// decoding of every channel's bits through a 128-tap linear predictor.
//
// The header is read completely (and every check made) before the first output
// byte is written. The bit loop is table-driven: each filter is expanded into a
// table for its 8 nearest taps, indexed by the 8 newest samples, and tables for
// the other 120 taps indexed by whole earlier output bytes that give the sums of
// all eight bit phases of a byte at once (see build_tables). The arithmetic
// decoder keeps its offset and the next code bits in one 64-bit register and
// renormalises with one table look-up, without branches. The prediction sum is
// kept in 32 bits: 128 taps of -256 reach +32768.
//
// The working state (about 0.9 MiB, most of it the look-up tables of up to 12
// filters) is per thread, so decoding allocates nothing after a thread's first
// frame and needs no large stack. Two frames can be decoded together: each has
// its own state and arithmetic decoder, and one loop advances both, so that the
// two serial decoding chains overlap in the processor. A frame touches only its
// own filters' tables, so the second state adds little to the cache footprint.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "arith.h"
#include "dst/decoder.h"
#include "frame_format.h"
#include "pred_tables.h"
#include "width_table.h"

namespace dst {
namespace {

constexpr int kMaxTables = 12;        // 2 x 6 channels
constexpr int kMaxSegments = 8;
constexpr int kFilterMinSegment = 128;
constexpr int kFilterMaxSegments = 4;
constexpr int kProbMinSegment = 4;
constexpr int kProbMaxSegments = 8;
constexpr std::uint32_t kADataBytes = kMaxADataBits / 8;
constexpr std::uint32_t kADataPadding = 16;  // zero bytes after A_Data: reads past the end see 0
// Indexes |prediction| / 8 can take: 128 taps of at most 256 give |prediction| <= 32768.
constexpr std::uint32_t kWideTableEntries = kMaxOrder * 256 / 8 + 1;

struct Segmentation {
  std::int32_t count[kMaxChannels];
  std::int32_t length[kMaxChannels][kMaxSegments];
  std::int32_t table[kMaxChannels][kMaxSegments];
};

// The per-thread working state. A_Data is kept packed (MSB first, realigned to
// start at byte 0, zero-padded) so that the bit loop takes in several bits with
// one load.
struct DstDecoderState {
  std::int32_t channels;
  std::int32_t bytes_per_channel;
  std::int32_t filters;
  std::int32_t prob_tables;
  std::int32_t filter_order[kMaxTables];
  std::int16_t filter_coef[kMaxTables][kMaxOrder];
  std::int32_t prob_length[kMaxTables];
  std::uint8_t prob_table[kMaxTables][kTableEntries];  // padded with the last entry
  std::int32_t half_prob[kMaxChannels];
  std::int32_t half_bits[kMaxChannels];
  Segmentation filter_seg;
  Segmentation prob_seg;
  std::uint8_t filter_of_byte[kMaxChannels][kFrameBytes];
  std::uint8_t prob_of_byte[kMaxChannels][kFrameBytes];
  std::uint8_t adata[kADataBytes + kADataPadding];
  std::int32_t adata_bits;
  std::uint8_t first_probability;
  // The probability tables extended to every table index |prediction| / 8 can
  // take (0..4096), so the bit loop needs no clamp.
  std::uint8_t prob_wide[kMaxTables][kWideTableEntries];
  // Each channel's output so far, after 16 bytes of 0xAA (the initial history).
  std::uint8_t history[kMaxChannels][16 + kFrameBytes];
  // Filter look-up tables of the current frame (see build_tables).
  std::int16_t near_taps[kMaxTables][256];
  alignas(16) std::int16_t far_taps[kMaxTables][16][256][8];
};

// The thread's working state `which` (0, or 1 for the second of two frames
// decoded together), made on first use; null when it cannot be allocated.
DstDecoderState* decoder_state(std::size_t which) {
  thread_local std::unique_ptr<DstDecoderState> states[2];
  std::unique_ptr<DstDecoderState>& state = states[which];
  if (!state) state.reset(new (std::nothrow) DstDecoderState{});
  return state.get();
}

// Header bit reader. Reading past the end yields 0 bits and sets `ended`.
struct BitReader {
  const std::uint8_t* data;
  std::uint64_t pos;
  std::uint64_t end;
  bool ended = false;

  bool has(std::uint32_t n) const { return end - pos >= n; }

  std::uint32_t bit() {
    if (pos >= end) {
      ended = true;
      return 0;
    }
    const std::uint32_t b = (data[pos >> 3] >> (7 - (pos & 7))) & 1u;
    ++pos;
    return b;
  }

  std::uint32_t bits(std::uint32_t n) {
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < n; ++i) v = (v << 1) | bit();
    return v;
  }

  std::int32_t signed9() {
    const std::uint32_t v = bits(9);
    return (v & 0x100u) ? static_cast<std::int32_t>(v) - 512 : static_cast<std::int32_t>(v);
  }

  // Rice code: a run of 0 bits ended by a 1 (q), then m low bits, then a sign
  // bit when the value is not 0. False when the frame ends inside it.
  bool rice(std::uint32_t m, std::int64_t& value) {
    std::uint64_t q = 0;
    for (;;) {
      if (pos >= end) return false;
      if (bit()) break;
      ++q;
    }
    if (!has(m)) return false;
    const std::uint64_t mag = (q << m) | bits(m);
    value = static_cast<std::int64_t>(mag);
    if (mag != 0) {
      if (!has(1)) return false;
      if (bit()) value = -value;
    }
    return true;
  }
};

std::uint32_t bit_width_of(std::int64_t n) {  // floor(log2(n)) + 1 for n >= 1
  return static_cast<std::uint32_t>(std::bit_width(static_cast<std::uint64_t>(n)));
}

DecodeStatus read_segmentation(BitReader& br, std::int32_t channels, std::int32_t length, std::int32_t min_seg,
                            std::int32_t max_seg, Segmentation& seg) {
  if (!br.has(1)) return DecodeStatus::Truncated;
  const bool same = br.bit() != 0;
  const std::int32_t lists = same ? 1 : channels;
  std::int32_t resolution = 0;
  for (std::int32_t ch = 0; ch < lists; ++ch) {
    std::int32_t assigned = 0;
    std::int32_t count = 0;
    for (;;) {
      if (!br.has(1)) return DecodeStatus::Truncated;
      if (br.bit()) {
        const std::int32_t last = length - assigned;
        if (last < min_seg) return DecodeStatus::BadSegmentation;
        seg.length[ch][count] = last;
        ++count;
        break;
      }
      if (count >= max_seg - 1) return DecodeStatus::BadSegmentation;
      if (resolution == 0) {
        if (!br.has(13)) return DecodeStatus::BadSegmentation;
        resolution = static_cast<std::int32_t>(br.bits(13));
        if (resolution < 1 || resolution > length - min_seg) return DecodeStatus::BadSegmentation;
      }
      const std::int32_t n = (length - assigned - min_seg) / resolution;
      if (n < 1) return DecodeStatus::BadSegmentation;
      const std::uint32_t width = bit_width_of(n);
      if (!br.has(width)) return DecodeStatus::BadSegmentation;
      const std::int64_t seg_len = static_cast<std::int64_t>(br.bits(width)) * resolution;
      if (seg_len < min_seg) return DecodeStatus::BadSegmentation;
      seg.length[ch][count] = static_cast<std::int32_t>(seg_len);
      ++count;
      assigned += static_cast<std::int32_t>(seg_len);
    }
    seg.count[ch] = count;
  }
  if (same) {
    for (std::int32_t ch = 1; ch < channels; ++ch) {
      seg.count[ch] = seg.count[0];
      std::memcpy(seg.length[ch], seg.length[0], sizeof seg.length[0]);
    }
  }
  return DecodeStatus::Ok;
}

// Reads a mapping; past the end its numbers read as 0 (the caller reports the
// truncation after the checks). Returns false when a mapping rule is broken.
bool read_mapping(BitReader& br, std::int32_t channels, Segmentation& seg, std::int32_t& tables) {
  const bool same = br.bit() != 0;
  std::int32_t t = 1;
  const std::int32_t limit = 2 * channels;
  auto read_number = [&](std::int32_t& out) {
    const std::uint32_t v = br.bits(bit_width_of(t));
    if (static_cast<std::int32_t>(v) > t) return false;
    if (static_cast<std::int32_t>(v) == t) {
      ++t;
      if (t > limit) return false;
    }
    out = static_cast<std::int32_t>(v);
    return true;
  };
  seg.table[0][0] = 0;
  if (same) {
    for (std::int32_t ch = 1; ch < channels; ++ch) {
      if (seg.count[ch] != seg.count[0]) return false;
    }
    for (std::int32_t s = 1; s < seg.count[0]; ++s) {
      if (!read_number(seg.table[0][s])) return false;
    }
    for (std::int32_t ch = 1; ch < channels; ++ch) std::memcpy(seg.table[ch], seg.table[0], sizeof seg.table[0]);
  } else {
    for (std::int32_t ch = 0; ch < channels; ++ch) {
      for (std::int32_t s = ch == 0 ? 1 : 0; s < seg.count[ch]; ++s) {
        if (!read_number(seg.table[ch][s])) return false;
      }
    }
  }
  if (t < 1) return false;
  tables = t;
  return true;
}

// The coded form of a filter's coefficients and of a probability table: a
// predictor `method` (2 bits, 3 refused) of k = method + 1 taps, fewer than
// `count`; the first k values plain (`plain()` reads one, `plain_bits` wide); then
// Rice-coded residuals whose parameter (3 bits) is at most `max_rice`.
// `value(sum, residual)` makes a value from the predictor's sum over the values
// before it, none when out of range. A fault of the coding itself answers `bad`.
template <typename T, typename Plain, typename Value>
DecodeStatus read_coded_values(BitReader& br, T* out, std::int32_t count, const std::int32_t (&q)[3][3],
                               std::uint32_t plain_bits, Plain plain, std::uint32_t max_rice, Value value,
                               DecodeStatus bad) {
  if (!br.has(2)) return DecodeStatus::Truncated;
  const std::uint32_t method = br.bits(2);
  if (method == 3) return bad;
  const std::int32_t k = static_cast<std::int32_t>(method) + 1;
  if (k >= count) return bad;
  if (!br.has(plain_bits * static_cast<std::uint32_t>(k))) return DecodeStatus::Truncated;
  for (std::int32_t i = 0; i < k; ++i) out[i] = plain();
  if (!br.has(3)) return DecodeStatus::Truncated;
  const std::uint32_t m = br.bits(3);
  if (m > max_rice) return bad;
  for (std::int32_t i = k; i < count; ++i) {
    std::int64_t r = 0;
    if (!br.rice(m, r)) return DecodeStatus::Truncated;
    std::int64_t sum = 0;
    for (std::int32_t t = 0; t < k; ++t) sum += q[method][t] * out[i - t - 1];
    const std::optional<T> v = value(sum, r);
    if (!v) return bad;
    out[i] = *v;
  }
  return DecodeStatus::Ok;
}

DecodeStatus read_filters(BitReader& br, DstDecoderState& st) {
  static constexpr std::int32_t kQ[3][3] = {{-8, 0, 0}, {-16, 8, 0}, {-9, -5, 6}};
  for (std::int32_t f = 0; f < st.filters; ++f) {
    std::int16_t* coef = st.filter_coef[f];
    std::memset(coef, 0, sizeof st.filter_coef[f]);
    if (!br.has(8)) return DecodeStatus::Truncated;
    const std::int32_t order = static_cast<std::int32_t>(br.bits(7)) + 1;
    st.filter_order[f] = order;
    if (br.bit() == 0) {
      if (!br.has(9u * static_cast<std::uint32_t>(order))) return DecodeStatus::Truncated;
      for (std::int32_t i = 0; i < order; ++i) coef[i] = static_cast<std::int16_t>(br.signed9());
      continue;
    }
    const DecodeStatus coded = read_coded_values(
        br, coef, order, kQ, 9, [&] { return static_cast<std::int16_t>(br.signed9()); }, 6,
        [](std::int64_t x, std::int64_t r) -> std::optional<std::int16_t> {
          const std::int64_t c = x >= 0 ? r - (x + 4) / 8 : r + (3 - x) / 8;
          if (c < -256 || c > 255) return std::nullopt;
          return static_cast<std::int16_t>(c);
        },
        DecodeStatus::BadFilterCoefSets);
    if (coded != DecodeStatus::Ok) return coded;
  }
  return DecodeStatus::Ok;
}

DecodeStatus read_prob_tables(BitReader& br, DstDecoderState& st) {
  static constexpr std::int32_t kQ[3][3] = {{-1, 0, 0}, {-2, 1, 0}, {-3, 3, -1}};
  for (std::int32_t p = 0; p < st.prob_tables; ++p) {
    std::uint8_t* table = st.prob_table[p];
    if (!br.has(6)) return DecodeStatus::Truncated;
    const std::int32_t len = static_cast<std::int32_t>(br.bits(6)) + 1;
    st.prob_length[p] = len;
    std::int32_t entry[kTableEntries];
    if (len == 1) {
      entry[0] = 128;
    } else {
      if (!br.has(1)) return DecodeStatus::Truncated;
      if (br.bit() == 0) {
        if (!br.has(7u * static_cast<std::uint32_t>(len))) return DecodeStatus::Truncated;
        for (std::int32_t i = 0; i < len; ++i) entry[i] = static_cast<std::int32_t>(br.bits(7)) + 1;
      } else {
        const DecodeStatus coded = read_coded_values(
            br, entry, len, kQ, 7, [&] { return static_cast<std::int32_t>(br.bits(7)) + 1; }, 4,
            [](std::int64_t s, std::int64_t r) -> std::optional<std::int32_t> {
              const std::int64_t e = r - s;
              if (e < 1 || e > 128) return std::nullopt;
              return static_cast<std::int32_t>(e);
            },
            DecodeStatus::BadProbabilityTables);
        if (coded != DecodeStatus::Ok) return coded;
      }
    }
    // Indexes at or beyond the table's length use its last entry.
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(kTableEntries); ++i) {
      table[i] = static_cast<std::uint8_t>(entry[std::min(i, len - 1)]);
    }
  }
  return DecodeStatus::Ok;
}

// Fills the per-byte table numbers of one channel from its segments.
bool fill_segments(const Segmentation& seg, std::int32_t ch, std::int32_t length, std::int32_t tables,
                   std::uint8_t* out) {
  std::int32_t at = 0;
  for (std::int32_t s = 0; s < seg.count[ch]; ++s) {
    const std::int32_t t = seg.table[ch][s];
    const std::int32_t len = seg.length[ch][s];
    if (t < 0 || t >= tables || len < 0 || len > length - at) return false;
    std::memset(out + at, t, static_cast<std::size_t>(len));
    at += len;
  }
  return at == length;
}

// Expands a filter into its near and far look-up tables (pred_tables.h).
void build_tables(const std::int16_t* coef, std::int32_t order, std::int16_t* near_taps,
                  std::int16_t (*far_taps)[256][8]) {
  std::int32_t c[kMaxOrder] = {};
  for (std::int32_t k = 0; k < order; ++k) c[k] = coef[k];
  detail::build_near_taps(c, near_taps);
  detail::build_far_taps(c, far_taps);
}

inline std::uint64_t load_be64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = std::byteswap(v);
  return v;
}

// Arithmetic decoder over the packed, zero-padded A_Data. A is the interval
// width and f its multiplier. The 12-bit offset C sits in the top bits of the
// 64-bit register r, followed by the next A_Data bits and then a single marker
// 1 bit; shifting r both renormalises C and takes in the new bits, and anything
// shifted out at the top is dropped (C keeps 12 bits). The marker tells the
// refill how many bits were used.
struct ArithDecoder {
  const std::uint8_t* data;
  std::uint32_t zero_at;  // first byte of the zero padding: every later bit reads 0
  std::uint32_t pos;      // next A_Data bit not yet in r
  std::uint64_t r;
  std::uint32_t a;
  std::uint32_t f;

  // Refills r so that A_Data bits occupy bits 51..1 and the marker bit 0. Past
  // the end of A_Data the load comes from the padding, so a short code reads as
  // zeros however far the decoder runs.
  void refill() {
    const std::uint32_t marker = static_cast<std::uint32_t>(std::countr_zero(r));  // = bits used since last refill
    const std::uint32_t at = std::min(pos >> 3, zero_at);
    const std::uint64_t w = load_be64(data + at) << (pos & 7);
    r = (r ^ (std::uint64_t{1} << marker)) | ((w >> (63 - marker)) & ~std::uint64_t{1}) | 1u;
    pos += marker;
  }

  void init() {
    a = 4095;
    f = (a >> 8) | ((a >> 7) & 1u);
    pos = 1;  // the first A_Data bit is not part of the register
    // C's 12 bits and 51 more, then the marker.
    const std::uint32_t at = std::min(pos >> 3, zero_at);
    const std::uint64_t w = load_be64(data + at) << (pos & 7);
    r = (w & ~std::uint64_t{1}) | 1u;
    pos += 63;
  }

  // Decodes one symbol with probability p (256ths) that the prediction is wrong;
  // returns 1 when it was wrong. Both candidate widths are renormalised before
  // the comparison decides between them. Uses at most 8 bits.
  std::uint32_t decode(std::uint32_t p) {
    const std::uint32_t q = p * f;
    const std::uint32_t right = a - q;
    const std::uint32_t norm_right = detail::kWidths.v[right];
    const std::uint32_t norm_wrong = detail::kWidths.v[q];
    const std::uint64_t scaled_right = static_cast<std::uint64_t>(right) << 52;
    // Wrong predictions are frequent and unpredictable: select with masks, not
    // a branch.
    const std::uint64_t wrong = static_cast<std::uint64_t>(r >= scaled_right);
    const std::uint64_t mask = 0 - wrong;
    r -= scaled_right & mask;
    const std::uint32_t e = norm_right ^ ((norm_right ^ norm_wrong) & static_cast<std::uint32_t>(mask));
    a = (e >> 8) & 4095u;
    f = e >> 20;
    r <<= (e & 63u);
    return static_cast<std::uint32_t>(wrong);
  }
};

// One frame's serial chain: its arithmetic decoder and, per channel, the newest
// samples `h` (newest in bit 0), whose low byte indexes the near taps.
template <std::size_t kChannels>
struct Chain {
  ArithDecoder ac;
  std::uint32_t h[kChannels];
};

// One frame's part of the bit loop: its tables and, per channel, the output
// bytes so far after sixteen 0xAA bytes (the initial history) in `history`.
// Each frame has its own state and chain, so two frames run in one loop
// (run_bytes) share nothing.
template <std::size_t kChannels>
struct BitLoop {
  static constexpr std::uint32_t kRows = 51 / (8 * kChannels);
  DstDecoderState& st;
  std::uint8_t* const* outputs;
  Chain<kChannels> chain;  // between runs; run_bytes works on a local copy
  alignas(16) std::int32_t far[kChannels][8];
  const std::int16_t* near[kChannels];
  const std::uint8_t* prob[kChannels];
  std::uint32_t half_end[kChannels];
  std::uint32_t length;      // bytes per channel
  std::uint32_t half_bytes;  // bytes that hold some channel's half-probability samples

  BitLoop(DstDecoderState& state, std::uint8_t* const* outs)
      : st(state), outputs(outs), chain{}, far{}, near{}, prob{}, half_end{},
        length(static_cast<std::uint32_t>(state.bytes_per_channel)), half_bytes(0) {
    for (std::size_t ch = 0; ch < kChannels; ++ch) {
      std::memset(st.history[ch], 0xAA, 16);
      chain.h[ch] = 0xAA;  // history byte 0 before the first sample
      half_end[ch] = st.half_prob[ch] ? static_cast<std::uint32_t>(st.half_bits[ch]) : 0u;
      half_bytes = std::max(half_bytes, (half_end[ch] + 7) / 8);
    }
    half_bytes = std::min(half_bytes, length);
    chain.ac = ArithDecoder{st.adata, static_cast<std::uint32_t>((st.adata_bits + 7) / 8), 0, 0, 0, 0};
    chain.ac.init();
    (void)chain.ac.decode(st.first_probability);
  }

  // Byte m starts: its tables, and the far taps' sums for its eight phases.
  void begin_byte(std::uint32_t m, const Chain<kChannels>& c) {
    for (std::size_t ch = 0; ch < kChannels; ++ch) {
      const std::uint32_t f = st.filter_of_byte[ch][m];
      near[ch] = st.near_taps[f];
      prob[ch] = st.prob_wide[st.prob_of_byte[ch][m]];
      std::uint8_t* hist = st.history[ch];
      hist[15 + m] = static_cast<std::uint8_t>(c.h[ch]);  // byte m-1 (or the last 0xAA)
      detail::far_sums(st.far_taps[f], hist + m, far[ch]);
    }
  }

  // A symbol takes at most 8 bits and r holds 51: refill before every kRows rows.
  static void refill_before(std::uint32_t j, Chain<kChannels>& c) {
    if (j % kRows == 0) c.ac.refill();
  }

  // Phase j of byte m on channel ch. kHalf: some channel may still be within
  // its first half-probability samples (at most 128, so only the first 16 bytes).
  template <bool kHalf>
  void sample(std::uint32_t m, std::uint32_t j, std::size_t ch, Chain<kChannels>& c) const {
    const std::int32_t pred = far[ch][j] + near[ch][c.h[ch] & 0xFFu];
    const std::uint32_t mag = static_cast<std::uint32_t>(pred < 0 ? -pred : pred) >> 3;
    std::uint32_t p = prob[ch][mag];
    if constexpr (kHalf) p = 8 * m + j < half_end[ch] ? 128u : p;
    const std::uint32_t predicted = pred >= 0 ? 1u : 0u;
    c.h[ch] = (c.h[ch] << 1) | (predicted ^ c.ac.decode(p));
  }

  void end_byte(std::uint32_t m, const Chain<kChannels>& c) const {
    for (std::size_t ch = 0; ch < kChannels; ++ch) outputs[ch][m] = static_cast<std::uint8_t>(c.h[ch]);
  }
};

// Bytes [m0, m1) of every frame in `loops`, their samples interleaved channel
// by channel so that the frames' serial chains overlap. The chains are copied
// into locals for the run: output stores cannot alias them, so they stay in
// registers.
template <bool kHalf, std::size_t kChannels, std::size_t kFrames>
void run_bytes(BitLoop<kChannels>* const (&loops)[kFrames], std::uint32_t m0, std::uint32_t m1) {
  Chain<kChannels> c[kFrames];
  for (std::size_t f = 0; f < kFrames; ++f) c[f] = loops[f]->chain;
  for (std::uint32_t m = m0; m < m1; ++m) {
    for (std::size_t f = 0; f < kFrames; ++f) loops[f]->begin_byte(m, c[f]);
    for (std::uint32_t j = 0; j < 8; ++j) {
      // Unrolled, so that every chain stays in registers.
#pragma GCC unroll 2
      for (std::size_t f = 0; f < kFrames; ++f) BitLoop<kChannels>::refill_before(j, c[f]);
#pragma GCC unroll 6
      for (std::size_t ch = 0; ch < kChannels; ++ch) {
#pragma GCC unroll 2
        for (std::size_t f = 0; f < kFrames; ++f) loops[f]->template sample<kHalf>(m, j, ch, c[f]);
      }
    }
    for (std::size_t f = 0; f < kFrames; ++f) loops[f]->end_byte(m, c[f]);
  }
  for (std::size_t f = 0; f < kFrames; ++f) loops[f]->chain = c[f];
}

// Bytes [m0, m1) of `loops`, the first `half_until` of them with the
// half-probability check.
template <std::size_t kChannels, std::size_t kFrames>
void run_span(BitLoop<kChannels>* const (&loops)[kFrames], std::uint32_t m0, std::uint32_t m1,
              std::uint32_t half_until) {
  const std::uint32_t split = std::clamp(half_until, m0, m1);
  run_bytes<true>(loops, m0, split);
  run_bytes<false>(loops, split, m1);
}

template <std::size_t kChannels>
void decode_bits(DstDecoderState& st, std::uint8_t* const* outputs) {
  BitLoop<kChannels> loop(st, outputs);
  BitLoop<kChannels>* const loops[1] = {&loop};
  run_span(loops, 0, loop.length, loop.half_bytes);
}

// Two frames of the same channel count together, until the shorter ends; the
// longer then finishes alone.
template <std::size_t kChannels>
void decode_bits_together(DstDecoderState& st0, std::uint8_t* const* outputs0, DstDecoderState& st1,
                          std::uint8_t* const* outputs1) {
  BitLoop<kChannels> a(st0, outputs0);
  BitLoop<kChannels> b(st1, outputs1);
  BitLoop<kChannels>* const both[2] = {&a, &b};
  const std::uint32_t common = std::min(a.length, b.length);
  run_span(both, 0, common, std::max(a.half_bytes, b.half_bytes));
  BitLoop<kChannels>* const rest[1] = {a.length > common ? &a : &b};
  run_span(rest, common, rest[0]->length, rest[0]->half_bytes);
}

// The caller's arguments, before anything else is looked at.
DecodeStatus check_arguments(const std::uint8_t* frame, std::int32_t length, std::int32_t channels,
                             std::int32_t bytes_per_channel, std::uint8_t* const* outputs) {
  if (frame == nullptr || outputs == nullptr) return DecodeStatus::BadArguments;
  if (channels < 1 || channels > static_cast<std::int32_t>(kMaxChannels)) return DecodeStatus::BadArguments;
  if (bytes_per_channel < 1 || bytes_per_channel > static_cast<std::int32_t>(kFrameBytes)) {
    return DecodeStatus::BadArguments;
  }
  // A missing output buffer would be written through; refuse it like a missing array.
  for (std::int32_t ch = 0; ch < channels; ++ch) {
    if (outputs[ch] == nullptr) return DecodeStatus::BadArguments;
  }
  if (length <= 0) return DecodeStatus::Truncated;
  return DecodeStatus::Ok;
}

// The filter segmentation, and the probability segmentation unless the frame
// says it is the same.
DecodeStatus read_segmentations(BitReader& br, bool same_segmentation, DstDecoderState& st) {
  const DecodeStatus s = read_segmentation(br, st.channels, st.bytes_per_channel, kFilterMinSegment,
                                           kFilterMaxSegments, st.filter_seg);
  if (s != DecodeStatus::Ok) return s;
  if (same_segmentation) {
    st.prob_seg = st.filter_seg;
    return DecodeStatus::Ok;
  }
  return read_segmentation(br, st.channels, st.bytes_per_channel, kProbMinSegment, kProbMaxSegments, st.prob_seg);
}

// The segments' filter and probability-table numbers. Numbers past the end read
// as 0: the mapping rules are checked first, the truncation reported after.
DecodeStatus read_mappings(BitReader& br, DstDecoderState& st) {
  const bool same_mapping = br.bit() != 0;
  if (same_mapping) {
    for (std::int32_t ch = 0; ch < st.channels; ++ch) {
      if (st.prob_seg.count[ch] != st.filter_seg.count[ch]) return DecodeStatus::BadMapping;
    }
    if (!read_mapping(br, st.channels, st.filter_seg, st.filters)) return DecodeStatus::BadMapping;
    for (std::int32_t ch = 0; ch < st.channels; ++ch) {
      std::memcpy(st.prob_seg.table[ch], st.filter_seg.table[ch], sizeof st.filter_seg.table[ch]);
    }
    st.prob_tables = st.filters;
  } else {
    if (!read_mapping(br, st.channels, st.filter_seg, st.filters)) return DecodeStatus::BadMapping;
    if (!read_mapping(br, st.channels, st.prob_seg, st.prob_tables)) return DecodeStatus::BadMapping;
  }
  return br.ended ? DecodeStatus::Truncated : DecodeStatus::Ok;
}

// One flag per channel: its first samples are coded with probability 1/2.
DecodeStatus read_half_probability_flags(BitReader& br, DstDecoderState& st) {
  if (!br.has(static_cast<std::uint32_t>(st.channels))) return DecodeStatus::Truncated;
  for (std::int32_t ch = 0; ch < st.channels; ++ch) st.half_prob[ch] = static_cast<std::int32_t>(br.bit());
  return DecodeStatus::Ok;
}

// Per channel: its first filter must exist and its first probability segment
// must cover that filter's order; then the filter and table number of every byte.
DecodeStatus assign_tables(DstDecoderState& st) {
  for (std::int32_t ch = 0; ch < st.channels; ++ch) {
    const std::int32_t f = st.filter_seg.table[ch][0];
    if (f < 0 || f >= st.filters) return DecodeStatus::InconsistentHeader;
    const std::int32_t order = st.filter_order[f];
    if (st.prob_seg.length[ch][0] < (order + 7) / 8) return DecodeStatus::InconsistentHeader;
    st.half_bits[ch] = order;
    if (!fill_segments(st.filter_seg, ch, st.bytes_per_channel, st.filters, st.filter_of_byte[ch]) ||
        !fill_segments(st.prob_seg, ch, st.bytes_per_channel, st.prob_tables, st.prob_of_byte[ch])) {
      return DecodeStatus::InconsistentHeader;
    }
  }
  return DecodeStatus::Ok;
}

// The frame header, every check made.
DecodeStatus read_header(BitReader& br, bool same_segmentation, DstDecoderState& st) {
  DecodeStatus s = read_segmentations(br, same_segmentation, st);
  if (s == DecodeStatus::Ok) s = read_mappings(br, st);
  if (s == DecodeStatus::Ok) s = read_half_probability_flags(br, st);
  if (s == DecodeStatus::Ok) s = read_filters(br, st);
  if (s == DecodeStatus::Ok) s = read_prob_tables(br, st);
  if (s == DecodeStatus::Ok) s = assign_tables(st);
  return s;
}

// A_Data, the rest of the frame after the header: realigned to start at bit 0
// of the packed buffer and zero-padded.
DecodeStatus load_adata(const BitReader& br, const std::uint8_t* frame, std::int32_t length, DstDecoderState& st) {
  const std::uint64_t adata_bits = br.end - br.pos;
  if (adata_bits > kMaxADataBits) return DecodeStatus::ADataTooLong;
  st.adata_bits = static_cast<std::int32_t>(adata_bits);
  const std::uint64_t start = br.pos;
  const std::uint32_t nbytes = static_cast<std::uint32_t>((adata_bits + 7) / 8);
  const std::uint8_t* src = frame + (start >> 3);
  const std::uint32_t shift = static_cast<std::uint32_t>(start & 7);
  const std::uint8_t* frame_end = frame + length;
  for (std::uint32_t i = 0; i < nbytes; ++i) {
    const std::uint32_t hi = src[i];
    const std::uint32_t lo = (src + i + 1 < frame_end) ? src[i + 1] : 0u;
    st.adata[i] = static_cast<std::uint8_t>(((hi << 8 | lo) << shift) >> 8);
  }
  if (adata_bits & 7) st.adata[nbytes - 1] &= static_cast<std::uint8_t>(0xFF00u >> (adata_bits & 7));
  std::memset(st.adata + nbytes, 0, kADataPadding);
  return DecodeStatus::Ok;
}

// The bit loop's look-up tables: the probability tables widened to every index,
// the filters' tap tables, and the probability of the implicit first symbol.
void prepare_tables(DstDecoderState& st) {
  for (std::int32_t t = 0; t < st.prob_tables; ++t) {
    std::memcpy(st.prob_wide[t], st.prob_table[t], kTableEntries);
    std::memset(st.prob_wide[t] + kTableEntries, st.prob_table[t][kTableEntries - 1],
                kWideTableEntries - kTableEntries);
  }
  for (std::int32_t f = 0; f < st.filters; ++f) {
    build_tables(st.filter_coef[f], st.filter_order[f], st.near_taps[f], st.far_taps[f]);
  }
  st.first_probability = static_cast<std::uint8_t>(dst_leading_probability(st.filter_coef[0][0]));
}

// The bit loop, instantiated for the frame's channel count.
void decode_channels(DstDecoderState& st, std::uint8_t* const* outputs) {
  switch (st.channels) {
    case 1: decode_bits<1>(st, outputs); break;
    case 2: decode_bits<2>(st, outputs); break;
    case 3: decode_bits<3>(st, outputs); break;
    case 4: decode_bits<4>(st, outputs); break;
    case 5: decode_bits<5>(st, outputs); break;
    default: decode_bits<6>(st, outputs); break;
  }
}

// Two prepared frames of the same channel count in one bit loop.
void decode_channels_together(DstDecoderState& st0, std::uint8_t* const* outputs0, DstDecoderState& st1,
                              std::uint8_t* const* outputs1) {
  switch (st0.channels) {
    case 1: decode_bits_together<1>(st0, outputs0, st1, outputs1); break;
    case 2: decode_bits_together<2>(st0, outputs0, st1, outputs1); break;
    case 3: decode_bits_together<3>(st0, outputs0, st1, outputs1); break;
    case 4: decode_bits_together<4>(st0, outputs0, st1, outputs1); break;
    case 5: decode_bits_together<5>(st0, outputs0, st1, outputs1); break;
    default: decode_bits_together<6>(st0, outputs0, st1, outputs1); break;
  }
}

// Everything before the bit loop: the arguments, the header with all its
// checks, A_Data and the look-up tables. On Ok the frame is ready for the bit
// loop in `st`; on any other status no output byte has been written.
DecodeStatus prepare_frame(const DecodeFrameArgs& in, DstDecoderState* stp) {
  const DecodeStatus arguments = check_arguments(in.frame, in.length, in.channels, in.bytes_per_channel, in.outputs);
  if (arguments != DecodeStatus::Ok) return arguments;
  if (stp == nullptr) return DecodeStatus::BadArguments;
  DstDecoderState& st = *stp;
  st.channels = in.channels;
  st.bytes_per_channel = in.bytes_per_channel;
  if ((in.frame[0] & kDstCodedBit) == 0) return DecodeStatus::BadArguments;

  BitReader br{in.frame, kHeaderFirstBit, static_cast<std::uint64_t>(in.length) * 8};
  DecodeStatus s = read_header(br, (in.frame[0] & kSameSegmentationBit) != 0, st);
  if (s == DecodeStatus::Ok) s = load_adata(br, in.frame, in.length, st);
  if (s != DecodeStatus::Ok) return s;
  prepare_tables(st);
  return DecodeStatus::Ok;
}

}  // namespace

DecodeStatus dst_decoder_decode_frame(const std::uint8_t* frame, std::int32_t length, std::int32_t channels,
                                      std::int32_t bytes_per_channel, std::uint8_t* const* outputs) {
  const DecodeFrameArgs in{frame, length, channels, bytes_per_channel, outputs};
  DstDecoderState* st = decoder_state(0);
  const DecodeStatus s = prepare_frame(in, st);
  if (s == DecodeStatus::Ok) decode_channels(*st, outputs);
  return s;
}

std::array<DecodeStatus, 2> dst_decoder_decode_two_frames(const DecodeFrameArgs& first, const DecodeFrameArgs& second) {
  DstDecoderState* st0 = decoder_state(0);
  DstDecoderState* st1 = decoder_state(1);
  if (st1 == nullptr) {  // no room for a second state: one after the other
    return {dst_decoder_decode_frame(first.frame, first.length, first.channels, first.bytes_per_channel, first.outputs),
            dst_decoder_decode_frame(second.frame, second.length, second.channels, second.bytes_per_channel,
                                     second.outputs)};
  }
  const std::array<DecodeStatus, 2> s{prepare_frame(first, st0), prepare_frame(second, st1)};
  const bool ok0 = s[0] == DecodeStatus::Ok;
  const bool ok1 = s[1] == DecodeStatus::Ok;
  if (ok0 && ok1 && st0->channels == st1->channels) {
    decode_channels_together(*st0, first.outputs, *st1, second.outputs);
  } else {
    if (ok0) decode_channels(*st0, first.outputs);
    if (ok1) decode_channels(*st1, second.outputs);
  }
  return s;
}

}  // namespace dst
