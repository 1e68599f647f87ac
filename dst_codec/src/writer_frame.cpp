// Frame header, frame assembly with the plain-form fallback, and the entry point
// that writes a frame with caller-given filters.
#include <bit>
#include <cstring>
#include <expected>

#include "arith_coder.h"
#include "dst/encoder.h"
#include "enc_state.h"
#include "frame_writer.h"
#include "enc_profile.h"

namespace dst {
namespace {

// Width of a mapping number when `distinct` tables have been seen: floor(log2) + 1.
std::uint32_t mapping_width(std::uint32_t distinct) { return static_cast<std::uint32_t>(std::bit_width(distinct)); }

// A value set after its flag bit: Rice-coded where coding is on and shorter,
// else plain, each value v as v - `bias` in `bits` bits (two's complement for
// the coefficients). Kind 0: filter coefficients; kind 1: a probability table.
void write_value_set(BitWriter& w, const std::int32_t* values, std::int32_t count, std::int32_t kind,
                     std::uint8_t code_tables, std::int32_t bias, std::uint32_t bits) {
  std::int32_t method = 0;
  std::int32_t rice = 0;
  const bool coded = code_tables == 1 && dst_table_coding_cost(values, count, kind, &method, &rice) >= 0;
  bitwriter_put(w, coded ? 1u : 0u);
  if (coded) {
    dst_write_coded_table(&w, values, count, kind, method, rice);
  } else {
    const std::uint32_t mask = (1u << bits) - 1;
    for (std::int32_t i = 0; i < count; ++i)
      bitwriter_put_bits(w, static_cast<std::uint32_t>(values[i] - bias) & mask, bits);
  }
}

void write_filter(BitWriter& w, const std::int32_t* coef, std::int32_t order, std::uint8_t code_tables) {
  bitwriter_put_bits(w, static_cast<std::uint32_t>(order - 1), 7);
  write_value_set(w, coef, order, 0, code_tables, 0, 9);
}

void write_table(BitWriter& w, const std::uint8_t* table, std::int32_t length, std::uint8_t code_tables) {
  bitwriter_put_bits(w, static_cast<std::uint32_t>(length - 1), 6);
  if (length == 1) return;  // a one-entry table is 128 and sends only its length
  std::int32_t values[kTableEntries];
  for (std::int32_t i = 0; i < length; ++i) values[i] = table[i];
  write_value_set(w, values, length, 1, code_tables, 1, 7);
}

bool bit_at(const std::uint8_t* buf, std::uint32_t pos) { return ((buf[pos >> 3] >> (7 - (pos & 7))) & 1u) != 0; }

// Writes the frame in its plain form (DST_Coded 0) and returns its size; the
// profile counts the time from `since`.
DstStatus store_plain(const std::uint8_t* input, std::uint32_t channels, std::uint8_t* output,
                      std::uint8_t* dst_coded, std::uint64_t since) {
  dst_write_plain_frame(input, channels, output);
  dst_profile_add(kProfPlainCycles, dst_cycles() - since);
  *dst_coded = 0;
  return static_cast<DstStatus>(plain_frame_size(channels));
}

// A frame being written from its prediction, through the steps shared by the
// frame writers once the prediction results and the per-channel histograms are
// made: tables, header, arithmetic code, trimming. Residuals more than half ones
// cannot code shorter than the plain form, which is written instead.
struct FrameJob {
  const PredictedFrame* frame;
  const std::uint8_t* input;
  std::uint32_t channels;
  DstStatus status;  // 0 while the code is still to be written, then the result
  std::uint8_t table[kMaxFilters][kTableEntries];
  std::int32_t table_len[kMaxFilters];
  BitWriter w;
  std::uint32_t header_end;
  // The residual bits of all channels, sample-major and channel-minor; the
  // first order(map[c]) samples of a channel are coded at 1/2 (half-probability
  // flags), the others at the entry of their table (its last entry beyond it).
  std::uint8_t padded[kMaxChannels][kTableEntries];
  const std::uint8_t* tables[kMaxChannels];
  const std::uint8_t* residuals[kMaxChannels];
  const std::uint8_t* indexes[kMaxChannels];
  std::uint32_t half[kMaxChannels];
  // The byte-wise form of the coder: the same bits as dst_ac_encode_bits.
  detail::WideArithEncoder ac;

  detail::WideArithEncoder::Channels sources() const { return {residuals, indexes, tables, half}; }
};

// Tables and header of a job, and its coder started; or its final status when
// it is written plain or refused.
void begin_frame(FrameJob& job) {
  const PredictedFrame& f = *job.frame;
  const Prediction& p = *f.prediction;
  const std::uint32_t channels = job.channels;
  if (p.ones > static_cast<std::uint64_t>(channels) * (kFrameBits / 2)) {
    job.status = store_plain(job.input, channels, f.output, f.dst_coded, dst_cycles());
    return;
  }
  const std::uint32_t plain = plain_frame_size(channels);

  std::uint64_t t0 = dst_cycles();
  if (!dst_make_filter_tables(p.histogram, channels, f.map, f.filters, f.trim_tables, job.table, job.table_len)) {
    job.status = status_code(EncodeStatus::Internal);
    return;
  }
  std::uint64_t t1 = dst_cycles();
  dst_profile_add(kProfTableCycles, t1 - t0);

  job.w = BitWriter{f.output, plain * 8, 0, 0};
  if (dst_write_frame_header(&job.w, channels, f.filters, f.map, f.orders, f.coef, job.table_len, job.table,
                             f.code_tables) != 0) {
    job.status = status_code(EncodeStatus::Internal);
    return;
  }
  job.header_end = job.w.position;
  dst_profile_add(kProfHeaderCycles, dst_cycles() - t1);

  for (std::uint32_t c = 0; c < channels; ++c) {
    const std::uint32_t t = f.map[c];
    const std::uint32_t last = static_cast<std::uint32_t>(job.table_len[t]) - 1;
    for (std::uint32_t i = 0; i < kTableEntries; ++i) job.padded[c][i] = job.table[t][i < last ? i : last];
    job.tables[c] = job.padded[c];
    job.residuals[c] = p.residual[c];
    job.indexes[c] = p.index[c];
    job.half[c] = static_cast<std::uint32_t>(f.orders[t]);
  }
  job.ac.start(job.w, dst_leading_probability(f.coef[0][0]));
}

// The code of one job.
void code_frame(FrameJob& job) {
  const detail::WideArithEncoder::Channels sources = job.sources();
  switch (job.channels) {
    case 2: job.ac.encode_channels<2>(sources, kFrameBits); break;
    case 5: job.ac.encode_channels<5>(sources, kFrameBits); break;
    default: job.ac.encode_channels<6>(sources, kFrameBits); break;
  }
}

// The codes of two jobs of one channel count, side by side.
void code_frame_pair(FrameJob& first, FrameJob& second) {
  detail::WideArithEncoder* const coders[2] = {&first.ac, &second.ac};
  const detail::WideArithEncoder::Channels sources[2] = {first.sources(), second.sources()};
  switch (first.channels) {
    case 2: detail::WideArithEncoder::encode_together<2, 2>(coders, sources, kFrameBits); break;
    case 5: detail::WideArithEncoder::encode_together<5, 2>(coders, sources, kFrameBits); break;
    default: detail::WideArithEncoder::encode_together<6, 2>(coders, sources, kFrameBits); break;
  }
}

// Terminates a job's code: the frame ends after the code's last 1 bit, or is
// written plain when the code did not fit.
void end_frame(FrameJob& job) {
  const PredictedFrame& f = *job.frame;
  const std::uint64_t t0 = dst_cycles();
  job.ac.finish(job.w);
  if (job.w.overflow) {
    job.status = store_plain(job.input, job.channels, f.output, f.dst_coded, t0);
    return;
  }
  // Trailing zero bits of the code carry nothing (the decoder reads zeros past
  // the end), so the frame ends after the code's last 1 bit.
  std::uint8_t* output = f.output;
  std::uint32_t end = job.w.position;
  while (end > job.header_end && !bit_at(output, end - 1)) --end;
  if (end > job.header_end && bit_at(output, job.header_end)) {
    job.status = status_code(EncodeStatus::Internal);
    return;
  }
  const std::uint32_t length = (end + 7) / 8;
  if (end & 7) output[length - 1] &= static_cast<std::uint8_t>(0xFF00u >> (end & 7));
  *f.dst_coded = 1;
  job.status = static_cast<DstStatus>(length);
}

// Writes the jobs (at most two) whose arguments were checked (status 0): two
// still to be coded after their tables and header are coded side by side.
void write_jobs(FrameJob* jobs, std::uint32_t count) {
  FrameJob* pending[2];
  std::uint32_t coding = 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    if (jobs[k].status == 0) begin_frame(jobs[k]);
    if (jobs[k].status == 0) pending[coding++] = &jobs[k];
  }
  const std::uint64_t t0 = dst_cycles();
  if (coding == 2) {
    code_frame_pair(*pending[0], *pending[1]);
  } else if (coding == 1) {
    code_frame(*pending[0]);
  }
  for (std::uint32_t k = 0; k < coding; ++k) end_frame(*pending[k]);
  if (coding > 0) dst_profile_add(kProfCodingCycles, dst_cycles() - t0);
}

// One frame whose arguments were checked.
DstStatus write_one(const std::uint8_t* input, std::uint32_t channels, const PredictedFrame& frame) {
  FrameJob job;
  job.frame = &frame;
  job.input = input;
  job.channels = channels;
  job.status = 0;
  write_jobs(&job, 1);
  return job.status;
}

// The argument checks shared by the frame writers, then the thread's working
// state; the status of the refusal when a check fails.
std::expected<DstEncoderState*, DstStatus> writer_state(const std::uint8_t* input, std::uint32_t channels,
                                                        const std::uint8_t* map, std::uint32_t filters,
                                                        const std::int32_t* orders, const std::uint8_t* output,
                                                        std::uint32_t capacity, const std::uint8_t* dst_coded) {
  const auto internal = std::unexpected(status_code(EncodeStatus::Internal));
  if (input == nullptr || map == nullptr || orders == nullptr || output == nullptr || dst_coded == nullptr ||
      !dst_supported_channels(channels) || filters < 1 || filters > channels) {
    return internal;
  }
  if (capacity < plain_frame_size(channels)) return std::unexpected(status_code(EncodeStatus::SmallOutput));
  for (std::uint32_t c = 0; c < channels; ++c) {
    if (map[c] >= filters) return internal;
  }
  for (std::uint32_t f = 0; f < filters; ++f) {
    if (orders[f] < 1 || orders[f] > static_cast<std::int32_t>(kMaxOrder)) return internal;
  }
  DstEncoderState* st = dst_encoder_state();
  if (st == nullptr) return internal;
  return st;
}

}  // namespace

void dst_write_plain_frame(const std::uint8_t* input, std::uint32_t channels, std::uint8_t* output) {
  output[0] = 0x00;
  for (std::uint32_t c = 0; c < channels; ++c) {
    const std::uint8_t* src = input + c * kFrameBytes;
    std::uint8_t* dst = output + 1 + c;
    for (std::uint32_t i = 0; i < kFrameBytes; ++i) dst[i * channels] = src[i];
  }
}

std::uint32_t dst_frame_header_fixed_bits(std::uint32_t channels, std::uint32_t filters, const std::uint8_t* map) {
  std::uint32_t bits = 6 + channels;  // the flags before the mapping, the half-probability flags
  if (filters > 1) {
    std::uint32_t seen = 1;
    for (std::uint32_t c = 1; c < channels; ++c) {
      bits += mapping_width(seen);
      if (map[c] == seen) ++seen;
    }
  }
  return bits;
}

DstStatus dst_write_frame_header(BitWriter* writer, std::uint32_t channels, std::uint32_t filters,
                                 const std::uint8_t* map, const std::int32_t* orders,
                                 const std::int32_t (*coefficients)[kMaxOrder], const std::int32_t* table_lengths,
                                 const std::uint8_t (*tables)[kTableEntries], std::uint8_t code_tables) {
  if (!dst_supported_channels(channels)) return -1;
  if (writer == nullptr || writer->buffer == nullptr || map == nullptr || orders == nullptr ||
      coefficients == nullptr || table_lengths == nullptr || tables == nullptr) {
    return -2;
  }
  if (filters < 1 || filters > channels) return -2;
  // The map numbers filters in order of first use and uses exactly `filters` values.
  std::uint32_t distinct = 0;
  for (std::uint32_t c = 0; c < channels; ++c) {
    if (map[c] > distinct) return -2;
    if (map[c] == distinct) ++distinct;
  }
  if (distinct != filters) return -2;
  for (std::uint32_t f = 0; f < filters; ++f) {
    if (orders[f] < 1 || orders[f] > static_cast<std::int32_t>(kMaxOrder)) return -2;
    for (std::int32_t i = 0; i < orders[f]; ++i) {
      if (coefficients[f][i] < -256 || coefficients[f][i] > 255) return -2;
    }
    const std::int32_t len = table_lengths[f];
    if (len < 1 || len > static_cast<std::int32_t>(kTableEntries)) return -2;
    for (std::int32_t i = 0; i < len; ++i) {
      if (tables[f][i] < 1 || tables[f][i] > 128) return -2;
    }
    if (len == 1 && tables[f][0] != 128) return -2;
  }

  BitWriter& w = *writer;
  bitwriter_put(w, 1);  // DST_Coded
  bitwriter_put(w, 1);  // probability segmentation = filter segmentation
  bitwriter_put(w, 1);  // segmentation shared by all channels
  bitwriter_put(w, 1);  // end bit: one segment, the whole channel
  bitwriter_put(w, 1);  // probability mapping = filter mapping
  bitwriter_put(w, filters == 1 ? 1u : 0u);  // mapping shared by all channels
  if (filters > 1) {
    std::uint32_t seen = 1;
    for (std::uint32_t c = 1; c < channels; ++c) {
      bitwriter_put_bits(w, map[c], mapping_width(seen));
      if (map[c] == seen) ++seen;
    }
  }
  for (std::uint32_t c = 0; c < channels; ++c) bitwriter_put(w, 1);  // half-probability flags
  for (std::uint32_t f = 0; f < filters; ++f) write_filter(w, coefficients[f], orders[f], code_tables);
  for (std::uint32_t f = 0; f < filters; ++f) write_table(w, tables[f], table_lengths[f], code_tables);
  return 0;
}

std::uint64_t dst_predict_frame(DstEncoderState& st, const std::uint8_t* input, std::uint32_t channels,
                                const std::uint8_t* map, const std::int32_t* orders, Prediction& out) {
  std::uint64_t total = 0;
  std::int32_t built = -1;
  for (std::uint32_t c = 0; c < channels; ++c) {
    const std::uint32_t f = map[c];
    if (static_cast<std::int32_t>(f) != built) {
      dst_build_prediction_tables(st.coef[f], orders[f], st.taps);
      built = static_cast<std::int32_t>(f);
    }
    std::memset(out.histogram[c], 0, sizeof out.histogram[c]);
    // The first order samples are coded at probability 1/2 and stay out of the table.
    total += dst_predict_with_tables(input + c * kFrameBytes, st.taps, out.residual[c], out.index[c],
                                     out.histogram[c], static_cast<std::uint32_t>(orders[f]));
  }
  out.ones = total;
  return total;
}

DstStatus dst_write_frame(const std::uint8_t* input, std::uint32_t channels, const std::uint8_t* map,
                          std::uint32_t filters, const std::int32_t* orders, std::uint8_t code_tables,
                          std::uint8_t trim_tables, std::uint8_t* output, std::uint32_t capacity,
                          std::uint8_t* dst_coded) {
  const auto state = writer_state(input, channels, map, filters, orders, output, capacity, dst_coded);
  if (!state) return state.error();
  DstEncoderState& st = **state;

  const std::uint64_t t0 = dst_cycles();
  Prediction& p = st.prediction();
  dst_predict_frame(st, input, channels, map, orders, p);
  dst_profile_add(kProfPredictionCycles, dst_cycles() - t0);
  return write_one(input, channels, PredictedFrame{&p, map, filters, orders, st.coef, code_tables, trim_tables, output,
                                                   capacity, dst_coded});
}

DstStatus dst_write_predicted_frame(const std::uint8_t* input, std::uint32_t channels, const std::uint8_t* map,
                                    std::uint32_t filters, const std::int32_t* orders, std::uint8_t code_tables,
                                    std::uint8_t trim_tables, const Prediction& prediction, std::uint8_t* output,
                                    std::uint32_t capacity, std::uint8_t* dst_coded) {
  const auto state = writer_state(input, channels, map, filters, orders, output, capacity, dst_coded);
  if (!state) return state.error();
  return write_one(input, channels, PredictedFrame{&prediction, map, filters, orders, (*state)->coef, code_tables,
                                                   trim_tables, output, capacity, dst_coded});
}

void dst_write_predicted_frames(const std::uint8_t* input, std::uint32_t channels, const PredictedFrame* frames,
                                std::uint32_t count, DstStatus* results) {
  FrameJob jobs[2];
  const std::uint32_t n = count < 2 ? count : 2;
  for (std::uint32_t k = 0; k < n; ++k) {
    const PredictedFrame& f = frames[k];
    const auto state = writer_state(input, channels, f.map, f.filters, f.orders, f.output, f.capacity, f.dst_coded);
    jobs[k].frame = &f;
    jobs[k].input = input;
    jobs[k].channels = channels;
    jobs[k].status = 0;
    if (!state) {
      jobs[k].status = state.error();
    } else if (f.prediction == nullptr || f.coef == nullptr) {
      jobs[k].status = status_code(EncodeStatus::Internal);
    }
  }
  write_jobs(jobs, n);
  for (std::uint32_t k = 0; k < n; ++k) results[k] = jobs[k].status;
}

DstStatus dst_encoder_encode_with_filters(const std::uint8_t* input, std::uint32_t channels,
                                          std::uint8_t filter_map, const std::int32_t* orders,
                                          const std::int32_t* coefficients, std::uint8_t code_tables,
                                          std::uint8_t trim_tables, std::uint8_t* output, std::uint32_t capacity,
                                          std::uint8_t* dst_coded) {
  if (input == nullptr || orders == nullptr || coefficients == nullptr || output == nullptr || dst_coded == nullptr) {
    return status_code(EncodeStatus::BadArgument);
  }
  if (!dst_supported_channels(channels) || code_tables > 1 || trim_tables > 1 || filter_map > 2) return status_code(EncodeStatus::BadArgument);
  if (capacity < plain_frame_size(channels)) return status_code(EncodeStatus::SmallOutput);
  std::uint8_t map[kMaxChannels];
  const std::uint32_t filters = dst_filter_map(filter_map, channels, map);
  for (std::uint32_t f = 0; f < filters; ++f) {
    if (orders[f] < 1 || orders[f] > static_cast<std::int32_t>(kMaxOrder)) return status_code(EncodeStatus::BadArgument);
    for (std::int32_t i = 0; i < orders[f]; ++i) {
      const std::int32_t c = coefficients[f * kMaxOrder + static_cast<std::uint32_t>(i)];
      if (c < -255 || c > 255) return status_code(EncodeStatus::BadArgument);
    }
  }
  DstEncoderState* stp = dst_encoder_state();
  if (stp == nullptr) return status_code(EncodeStatus::Internal);
  DstEncoderState& st = *stp;
  std::int32_t order[kMaxFilters] = {};
  for (std::uint32_t f = 0; f < filters; ++f) {
    order[f] = orders[f];
    std::memset(st.coef[f], 0, sizeof st.coef[f]);
    std::memcpy(st.coef[f], coefficients + f * kMaxOrder, sizeof(std::int32_t) * static_cast<std::uint32_t>(orders[f]));
    st.order[f] = orders[f];
  }
  // The arithmetic coder's first interval depends on this bit being set.
  st.coef[0][0] |= 1;
  return dst_write_frame(input, channels, map, filters, order, code_tables, trim_tables, output, capacity, dst_coded);
}

}  // namespace dst
