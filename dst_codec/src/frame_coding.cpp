// The typed frame coding interface over the codec's integer-status entry points.
#include "dst/frame_coding.h"

#include <cstring>
#include <optional>
#include <utility>

#include "common/debug_quote.h"
#include "dst/decoder.h"
#include "dst/encoder.h"
#include "frame_format.h"

namespace dst {
namespace {

// Turns the codec's integer-status entry points into calls that return either a value or a typed
// error. Decoding first settles frames that need no arithmetic decoder, namely refused ones and
// plain ones; the rest get output planes and go to the decoder, alone or two at a time. Encoding
// validates and joins the channel planes, writes into a staging buffer kept per thread, then maps
// the status, copies the frame out and, on request, decodes it again to compare with the input.
// The preset lists supply the candidates for each compression level and channel layout.
constexpr float kErrorFloor = 0.003f;

// The initializer is positional, so reordering the fields of EncParams would change the meaning of
// every preset. Entries differ just in the four arguments; the error floor, the order of 128 and
// the remaining switches are common to all lists.
constexpr EncParams preset(std::uint8_t kind, std::uint8_t smooth, std::uint8_t map, float boost) {
  return EncParams{kErrorFloor, 128, kind, smooth, 1, 1, 1, map, 0, boost};
}

// Entries written analysis kind / smooth / filter map / lag-0 boost.
constexpr EncParams kMaxStereo[] = {
    preset(1, 1, 1, 0.0f), preset(1, 1, 1, 1e-6f), preset(1, 1, 1, 3e-6f), preset(1, 1, 1, 1e-5f),
    preset(5, 1, 1, 0.0f), preset(5, 1, 1, 3e-6f), preset(5, 1, 1, 1e-5f), preset(6, 1, 1, 0.0f),
    preset(6, 1, 1, 3e-6f), preset(6, 1, 1, 1e-5f), preset(1, 1, 0, 0.0f), preset(1, 0, 0, 0.0f),
};
// Holds 26 entries: 11 under filter map 1, 11 under map 2 and 4 under map 0. An addition must keep
// the list within the 64 candidates a search can take.
constexpr EncParams kMaxMulti[] = {
    preset(1, 1, 1, 0.0f), preset(1, 1, 1, 1e-6f), preset(1, 1, 1, 3e-6f), preset(1, 1, 1, 1e-5f),
    preset(1, 0, 1, 0.0f), preset(5, 1, 1, 0.0f), preset(5, 1, 1, 3e-6f), preset(5, 1, 1, 1e-5f),
    preset(6, 1, 1, 0.0f), preset(6, 1, 1, 3e-6f), preset(6, 1, 1, 1e-5f), preset(1, 1, 2, 0.0f),
    preset(1, 1, 2, 1e-6f), preset(1, 1, 2, 3e-6f), preset(1, 1, 2, 1e-5f), preset(1, 0, 2, 0.0f),
    preset(5, 1, 2, 0.0f), preset(5, 1, 2, 3e-6f), preset(5, 1, 2, 1e-5f), preset(6, 1, 2, 0.0f),
    preset(6, 1, 2, 3e-6f), preset(6, 1, 2, 1e-5f), preset(1, 1, 0, 0.0f), preset(1, 1, 0, 1e-6f),
    preset(1, 1, 0, 3e-6f), preset(1, 0, 0, 0.0f),
};
constexpr EncParams kHighStereo[] = {
    preset(1, 1, 1, 0.0f), preset(1, 1, 1, 1e-6f), preset(1, 1, 1, 3e-6f),
    preset(1, 1, 1, 1e-5f), preset(1, 1, 0, 0.0f), preset(1, 0, 0, 0.0f),
};
constexpr EncParams kHighMulti[] = {
    preset(1, 1, 1, 0.0f), preset(1, 1, 1, 1e-6f), preset(1, 1, 1, 3e-6f), preset(1, 1, 1, 1e-5f),
    preset(1, 1, 2, 0.0f), preset(1, 1, 2, 1e-6f), preset(1, 1, 2, 3e-6f), preset(1, 1, 2, 1e-5f),
    preset(1, 1, 0, 0.0f), preset(1, 1, 0, 1e-6f), preset(1, 1, 0, 3e-6f), preset(1, 0, 0, 0.0f),
};
constexpr EncParams kFastStereo[] = {preset(1, 1, 1, 0.0f), preset(1, 1, 1, 1e-6f), preset(1, 1, 1, 3e-6f)};
constexpr EncParams kFastMulti[] = {preset(1, 1, 1, 0.0f), preset(1, 1, 2, 0.0f), preset(1, 1, 0, 0.0f)};
// A list of one entry makes encode_dst_frame_search skip the search and encode directly with that
// entry.
constexpr EncParams kTurboStereo[] = {preset(1, 1, 1, 0.0f)};
constexpr EncParams kTurboMulti[] = {preset(1, 1, 2, 0.0f)};

constexpr std::string_view kReservedText = "DST Processing_Mode 0 Reserved";
constexpr std::string_view kTooLargeText = "DST frame larger than the maximum possible for its area";
constexpr std::string_view kRefusedParams = "C encoder refused caller-supplied EncParams (lever out of range)";
constexpr std::string_view kStagingTooSmall = "C encoder staging buffer too small";
constexpr std::string_view kInputMismatch = "C encode input length mismatch (pre-validated, unreachable)";

// The four failures tied to a header section keep their own error type; the others share
// DecoderFailed and differ in text alone. Ok has no case and would be reported as an unknown
// error, so callers test for it first.
DstError decoder_error(DecodeStatus status) {
  switch (status) {
    case DecodeStatus::BadSegmentation: return decode_error::BadSegmentation{"C decoder: bad Segmentation"};
    case DecodeStatus::BadMapping: return decode_error::BadMapping{"C decoder: bad Mapping"};
    case DecodeStatus::BadFilterCoefSets: return decode_error::BadFilterCoefSets{"C decoder: bad Filter_Coef_Sets"};
    case DecodeStatus::BadProbabilityTables: return decode_error::BadProbabilityTables{"C decoder: bad Probability_Tables"};
    case DecodeStatus::Truncated: return decode_error::DecoderFailed{"C decoder: truncated DST frame"};
    case DecodeStatus::InconsistentHeader: return decode_error::DecoderFailed{"C decoder: inconsistent frame header"};
    case DecodeStatus::BadArguments: return decode_error::DecoderFailed{"C decoder: bad parameters / not DST-coded"};
    case DecodeStatus::ADataTooLong: return decode_error::DecoderFailed{"C decoder: A_Data too long"};
    default: return decode_error::DecoderFailed{"C decoder: unknown error"};
  }
}

// The channel count is passed in because the status does not carry it. A status without a case of
// its own keeps its raw number in CEncoderContract, so the caller can still see what the encoder
// returned.
EncodeError encoder_error(DstStatus status, std::uint8_t channels) {
  switch (status) {
    case status_code(EncodeStatus::BadChannels): return encode_error::BadChannels{channels};
    case status_code(EncodeStatus::BadArgument): return encode_error::InternalEncodeError{std::string(kRefusedParams)};
    case status_code(EncodeStatus::SmallOutput): return encode_error::InternalEncodeError{std::string(kStagingTooSmall)};
    default: return encode_error::CEncoderContract{status};
  }
}

// The plain form: byte 0 with its reserved bits clear, then the channels' bytes
// interleaved.
std::expected<ChannelPlanes, DstError> decode_plain_frame(std::span<const std::uint8_t> frame, std::uint8_t channels,
                                                          std::uint32_t bytes_per_channel) {
  // Byte 0 is read before the size is checked, so the frame must not be empty;
  // settle_without_decoder refuses that case before calling here.
  if ((frame[0] & kPlainReservedBits) != 0) return std::unexpected(decode_error::ReservedBitsSet{kReservedText});
  const std::uint64_t size = static_cast<std::uint64_t>(channels) * bytes_per_channel + 1;
  // The length must match exactly, neither shorter nor longer: two channels of 4704 bytes need 2 *
  // 4704 + 1 = 9409 bytes. This check is also what keeps the copy loop below inside the frame.
  if (frame.size() != size) return std::unexpected(decode_error::PlainLengthMismatch{size, frame.size()});
  ChannelPlanes out{std::vector<std::vector<std::uint8_t>>(channels, std::vector<std::uint8_t>(bytes_per_channel)),
                    bytes_per_channel, channels};
  for (std::uint32_t i = 0; i < bytes_per_channel; ++i) {
    // The leading 1 skips the header byte. With two channels, byte 3 of channel 1 comes from
    // frame[1 + 3 * 2 + 1] = frame[8].
    for (std::uint32_t c = 0; c < channels; ++c) out.planes[c][i] = frame[1 + i * channels + c];
  }
  return out;
}

// The result of a frame that needs no arithmetic decoding: a refusal of its
// arguments, its size or its plain form, or its plain form decoded. Nothing
// when it goes to the decoder.
std::optional<std::expected<ChannelPlanes, DstError>> settle_without_decoder(std::span<const std::uint8_t> frame,
                                                                             std::uint8_t channels,
                                                                             std::uint32_t bytes_per_channel) {
  // Both ranges are settled before anything else because the plane allocations, the size limits
  // and the fixed outputs array of CodedDecode rely on them.
  if (channels < 1 || channels > kMaxChannels) return std::unexpected(decode_error::BadChannelCount{channels});
  if (bytes_per_channel < 1 || bytes_per_channel > kFrameBytes) {
    return std::unexpected(decode_error::BadBytesPerChannel{bytes_per_channel});
  }
  // Must come before the coded-bit test, which reads byte 0.
  if (frame.empty()) return std::unexpected(decode_error::Sector{1, 0});
  if ((frame[0] & kDstCodedBit) == 0) return decode_plain_frame(frame, channels, bytes_per_channel);
  const std::uint64_t plane_total = static_cast<std::uint64_t>(channels) * bytes_per_channel;
  // The limit is twice the plain payload plus a fixed slack; for two channels of 4704 bytes that
  // is 18816 plus the slack. It also bounds the length that CodedDecode::args narrows to a signed
  // 32-bit value.
  if (frame.size() > plane_total * 2 + kCodedFrameSlack) return std::unexpected(decode_error::DecoderFailed{kTooLargeText});
  return std::nullopt;
}

// A DST-coded frame's output planes, and the decoder's view of the frame and of them.
struct CodedDecode {
  ChannelPlanes out;
  // Entries from the channel count upwards stay null.
  std::uint8_t* outputs[kMaxChannels] = {};

  CodedDecode(std::uint8_t channels, std::uint32_t bytes_per_channel)
      : out{std::vector<std::vector<std::uint8_t>>(channels, std::vector<std::uint8_t>(bytes_per_channel, 0)),
            bytes_per_channel, channels} {
    for (std::uint32_t c = 0; c < channels; ++c) outputs[c] = out.planes[c].data();
  }
  // The returned record owns nothing: it borrows the frame's bytes and this object's pointer
  // array, so both must outlive the decoder call.
  DecodeFrameArgs args(std::span<const std::uint8_t> frame) const {
    return {frame.data(), static_cast<std::int32_t>(frame.size()), out.channels,
            static_cast<std::int32_t>(out.plane_len), outputs};
  }
  // Call once, after the decoder has returned, because success moves the planes out of the object.
  // On failure whatever the decoder had written is dropped and just the error is returned.
  std::expected<ChannelPlanes, DstError> result(DecodeStatus status) {
    if (status != DecodeStatus::Ok) return std::unexpected(decoder_error(status));
    return std::move(out);
  }
};

// A DST-coded frame that passed settle_without_decoder, through the decoder.
std::expected<ChannelPlanes, DstError> decode_coded_frame(std::span<const std::uint8_t> frame, std::uint8_t channels,
                                                          std::uint32_t bytes_per_channel) {
  CodedDecode d(channels, bytes_per_channel);
  const DecodeFrameArgs a = d.args(frame);
  return d.result(dst_decoder_decode_frame(a.frame, a.length, a.channels, a.bytes_per_channel, a.outputs));
}

// The thread's staging buffer: it only grows, and is reused by every frame the
// thread encodes.
std::vector<std::uint8_t>& staging_buffer(std::size_t at_least) {
  thread_local std::vector<std::uint8_t> buffer;
  // Growing can move the storage, so data() must be taken after this call. The buffer may be
  // longer than asked for and still hold bytes of an earlier frame: a stereo frame coded after a
  // six-channel one gets the longer buffer. Callers therefore pass their own capacity on instead
  // of the buffer's size.
  if (buffer.size() < at_least) buffer.resize(at_least, 0);
  return buffer;
}

// Shared tail of both encode operations: status mapping, copy-out, check.
std::expected<EncodedFrame, EncodeError> finish_encode(const ChannelPlanes& frame, DstStatus status,
                                                       const std::vector<std::uint8_t>& staging,
                                                       std::uint32_t capacity, std::uint8_t coded, DecodeBackCheck check,
                                                       std::uint64_t frame_index) {
  // A negative status is a refusal and a positive one the frame's length, so the sign is settled
  // first; the cast to unsigned in the next test relies on it.
  if (status < 0) return std::unexpected(encoder_error(status, frame.channels));
  // A length of zero or beyond the capacity breaks the encoder's contract. It has to be caught
  // before the copy, which would otherwise take stale bytes or read past the staging buffer.
  if (status == 0 || static_cast<std::uint32_t>(status) > capacity) {
    return std::unexpected(EncodeError{encode_error::CEncoderContract{status}});
  }
  EncodedFrame out;
  // Copies exactly `status` bytes, which leaves out remains of earlier frames and frees the
  // staging buffer for the thread's next frame.
  out.bytes.assign(staging.begin(), staging.begin() + status);
  out.dst_coded = coded != 0;
  // The check decodes the copy that is about to be returned, not the staging buffer, so it covers
  // the copy-out as well.
  if (check == DecodeBackCheck::Run) VN_TRY(verify_encoded_frame(frame, out.bytes, frame_index));
  return out;
}

}  // namespace

// preset_candidates finds a list by position and does not read the level or layout fields. The
// pairs must therefore follow the numeric order of CompressionLevel, with stereo before
// multichannel in each pair.
const EncodePresetList ENCODE_PRESETS[8] = {
    {CompressionLevel::Max, false, kMaxStereo},     {CompressionLevel::Max, true, kMaxMulti},
    {CompressionLevel::High, false, kHighStereo},   {CompressionLevel::High, true, kHighMulti},
    {CompressionLevel::Fast, false, kFastStereo},   {CompressionLevel::Fast, true, kFastMulti},
    {CompressionLevel::Turbo, false, kTurboStereo}, {CompressionLevel::Turbo, true, kTurboMulti},
};

std::span<const EncParams> preset_candidates(CompressionLevel level, std::uint8_t channels) {
  const auto number = static_cast<std::size_t>(level);
  // A level number outside the table of names falls back to the first pair, the Max lists, instead
  // of indexing past the array.
  const std::size_t l = number < kCompressionLevelNames.size() ? number : 0;
  // Level number 2 with six channels gives 2 * 2 + 1 = 5, the multichannel Fast list. Any count
  // other than 2 selects a multichannel list, even one that cannot be encoded; encoder_input_bytes
  // refuses such counts later.
  return ENCODE_PRESETS[l * 2 + (channels == 2 ? 0 : 1)].entries;
}

// Gives the error's name followed by its fields in braces, so a refusal of 3 channels reads
// "BadChannels { value: 3 }"; a kind without fields gives its bare name.
std::string EncodeError::text() const {
  struct Visitor {
    std::string operator()(const encode_error::BadChannels& e) const {
      return "BadChannels { value: " + std::to_string(e.value) + " }";
    }
    std::string operator()(const encode_error::BadFrameLength& e) const {
      return "BadFrameLength { value: " + std::to_string(e.value) + " }";
    }
    std::string operator()(const encode_error::ChannelLengthMismatch& e) const {
      return "ChannelLengthMismatch { channel: " + std::to_string(e.channel) + ", need: " + std::to_string(e.need) +
             ", have: " + std::to_string(e.have) + " }";
    }
    std::string operator()(const encode_error::ChannelCountMismatch& e) const {
      return "ChannelCountMismatch { need: " + std::to_string(e.need) + ", have: " + std::to_string(e.have) + " }";
    }
    std::string operator()(const encode_error::InternalEncodeError& e) const {
      return "InternalEncodeError { reason: " + common::debug_quote(e.reason) + " }";
    }
    std::string operator()(const encode_error::EncodeWorkerPanicked&) const { return "EncodeWorkerPanicked"; }
    std::string operator()(const encode_error::SelfCheckFailed& e) const {
      return "SelfCheckFailed { frame_index: " + std::to_string(e.frame_index) + " }";
    }
    std::string operator()(const encode_error::CEncoderContract& e) const {
      return "CEncoderContract { code: " + std::to_string(e.code) + " }";
    }
  };
  return visit(Visitor{});
}

std::expected<ChannelPlanes, DstError> decode_dst_frame(std::span<const std::uint8_t> frame, std::uint8_t channels,
                                                        std::uint32_t bytes_per_channel) {
  // The test asks whether the frame is settled, not whether it succeeded: a refusal also fills the
  // optional and is returned here.
  if (auto settled = settle_without_decoder(frame, channels, bytes_per_channel)) return std::move(*settled);
  return decode_coded_frame(frame, channels, bytes_per_channel);
}

// Gives each frame the result decode_dst_frame would select for it by the same checks, in the
// order of the arguments. A refusal of one frame does not keep the other from being decoded.
std::pair<std::expected<ChannelPlanes, DstError>, std::expected<ChannelPlanes, DstError>> decode_dst_frames_together(
    const FrameToDecode& first, const FrameToDecode& second) {
  auto settled0 = settle_without_decoder(first.frame, first.channels, first.bytes_per_channel);
  auto settled1 = settle_without_decoder(second.frame, second.channels, second.bytes_per_channel);
  if (settled0 || settled1) {
    // At most one frame needs the decoder: nothing to overlap.
    return {settled0 ? std::move(*settled0) : decode_coded_frame(first.frame, first.channels, first.bytes_per_channel),
            settled1 ? std::move(*settled1)
                     : decode_coded_frame(second.frame, second.channels, second.bytes_per_channel)};
  }
  // Both objects must live until both results are taken, since the decoder writes through pointers
  // into their planes while it works on the two frames.
  CodedDecode d0(first.channels, first.bytes_per_channel);
  CodedDecode d1(second.channels, second.bytes_per_channel);
  const std::array<DecodeStatus, 2> s = dst_decoder_decode_two_frames(d0.args(first.frame), d1.args(second.frame));
  return {d0.result(s[0]), d1.result(s[1])};
}

// Checks the layout completely before allocating, then returns the channels one after another, not
// interleaved as in a plain frame. Byte b of channel c lands at c * 4704 + b, so channel 1 starts
// at offset 4704.
std::expected<std::vector<std::uint8_t>, EncodeError> encoder_input_bytes(const ChannelPlanes& frame) {
  const std::uint8_t channels = frame.channels;
  if (channels != 2 && channels != 5 && channels != 6) return std::unexpected(encode_error::BadChannels{channels});
  if (frame.planes.size() != channels) {
    return std::unexpected(encode_error::ChannelCountMismatch{channels, frame.planes.size()});
  }
  // plane_len and the vectors' real sizes are independent, so the declared length is checked here
  // and each plane's own size in the loop.
  if (frame.plane_len != kFrameBytes) return std::unexpected(encode_error::BadFrameLength{frame.plane_len});
  for (std::size_t c = 0; c < frame.planes.size(); ++c) {
    if (frame.planes[c].size() != kFrameBytes) {
      return std::unexpected(encode_error::ChannelLengthMismatch{c, kFrameBytes, frame.planes[c].size()});
    }
  }
  std::vector<std::uint8_t> joined;
  joined.reserve(static_cast<std::size_t>(channels) * kFrameBytes);
  for (const auto& plane : frame.planes) joined.insert(joined.end(), plane.begin(), plane.end());
  return joined;
}

std::expected<EncodedFrame, EncodeError> encode_dst_frame(const ChannelPlanes& frame, const EncParams& params,
                                                          DecodeBackCheck check, std::uint64_t frame_index) {
  VN_TRY_ASSIGN(const std::vector<std::uint8_t> input, encoder_input_bytes(frame));
  // The encoder is given a pointer and a channel count but no length, so the joined input must
  // have exactly this size before the call.
  if (input.size() != static_cast<std::size_t>(frame.channels) * kFrameBytes) {
    return std::unexpected(EncodeError{encode_error::InternalEncodeError{std::string(kInputMismatch)}});
  }
  // The capacity is the size of the plain form, and finish_encode treats any longer result as a
  // broken contract.
  const std::uint32_t capacity = plain_frame_size(frame.channels);
  std::vector<std::uint8_t>& staging = staging_buffer(capacity);
  std::uint8_t coded = 0;
  const DstStatus status =
      dst_encoder_encode_frame(input.data(), frame.channels, &params, staging.data(), capacity, &coded);
  return finish_encode(frame, status, staging, capacity, coded, check, frame_index);
}

std::expected<EncodedFrame, EncodeError> encode_dst_frame_search(const ChannelPlanes& frame,
                                                                 std::span<const EncParams> candidates,
                                                                 DecodeBackCheck check, std::uint64_t frame_index,
                                                                 const EncodeBudget& budget) {
  // With one candidate there is nothing to compare, so the budget is not used and the frame is
  // coded once.
  if (candidates.size() == 1) return encode_dst_frame(frame, candidates[0], check, frame_index);
  VN_TRY_ASSIGN(const std::vector<std::uint8_t> input, encoder_input_bytes(frame));
  const std::uint32_t capacity = plain_frame_size(frame.channels);
  std::vector<std::uint8_t>& staging = staging_buffer(capacity);
  std::uint8_t coded = 0;
  // Limiting the size before narrowing keeps a huge list from wrapping: 2^32 + 2 would otherwise
  // become 2. The cap of 1000 is still above the 64 candidates a search takes, so an oversized
  // list is not cut down to a valid length. An empty list is passed on as 0.
  const auto count = static_cast<std::int32_t>(candidates.size() > 1000 ? 1000 : candidates.size());
  const DstStatus status =
      dst_encoder_search_frame(input.data(), frame.channels, candidates.data(), count, staging.data(), capacity,
                               &coded, budget.preselect_bits, budget.preselect_keep, budget.refine_threshold);
  return finish_encode(frame, status, staging, capacity, coded, check, frame_index);
}

namespace {

// The decode-back check's verdict on a decoded frame.
std::expected<void, EncodeError> check_decoded(const ChannelPlanes& frame,
                                               const std::expected<ChannelPlanes, DstError>& decoded,
                                               std::uint64_t frame_index) {
  // The plane count is compared before the loop indexes the decoded planes. A decoder error and a
  // mismatch give the same SelfCheckFailed, which carries the frame index but not the decoder's
  // reason.
  if (!decoded || decoded->planes.size() != frame.planes.size()) {
    return std::unexpected(EncodeError{encode_error::SelfCheckFailed{frame_index}});
  }
  for (std::size_t c = 0; c < frame.planes.size(); ++c) {
    // Vector comparison covers the length as well as the bytes, so a plane of another size fails
    // too.
    if (decoded->planes[c] != frame.planes[c]) {
      return std::unexpected(EncodeError{encode_error::SelfCheckFailed{frame_index}});
    }
  }
  return {};
}

}  // namespace

std::expected<void, EncodeError> verify_encoded_frame(const ChannelPlanes& frame, std::span<const std::uint8_t> coded,
                                                      std::uint64_t frame_index) {
  // The expected layout comes from the input frame, not from the coded bytes. Going through
  // decode_dst_frame means that a frame kept in plain form is checked in the same way as a coded
  // one.
  return check_decoded(frame, decode_dst_frame(coded, frame.channels, frame.plane_len), frame_index);
}

std::pair<std::expected<void, EncodeError>, std::expected<void, EncodeError>> verify_encoded_frames_together(
    const ChannelPlanes& first, std::span<const std::uint8_t> coded_first, std::uint64_t first_index,
    const ChannelPlanes& second, std::span<const std::uint8_t> coded_second, std::uint64_t second_index) {
  // Both frames are decoded before either is compared, and each verdict carries its own frame
  // index, so one failure does not hide or alter the other's result.
  const auto [decoded0, decoded1] = decode_dst_frames_together({coded_first, first.channels, first.plane_len},
                                                               {coded_second, second.channels, second.plane_len});
  return {check_decoded(first, decoded0, first_index), check_decoded(second, decoded1, second_index)};
}

}  // namespace dst
