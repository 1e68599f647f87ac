/*
 * Reads DSDIFF files: the header, then either plain DSD sound or DST-compressed frames.
 * parse_dff_header walks the top-level chunks, gathers the properties in DffProps and stops at the
 * first byte of sound, handing the reader on inside its result. For compressed sound,
 * dff_dst_stream goes on through the FRTE chunk, after which walk_dst yields one DSTF frame per
 * call. The reader moves only forward and passes from step to step by move, so the steps must run
 * in this order. Where a byte budget applies, a chunk's full padded size is charged before its
 * body is read.
 */
#include "sacd/audio/container/dff_read.h"

#include "chunk_math.h"

#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "sacd/audio/container/read_reason.h"
#include "sacd/base/debug_fmt.h"

namespace sacd::audio {
namespace {

using Id = std::array<std::uint8_t, 4>;


using chunk::is;
using chunk::padded;
// A chunk's size rounded up to even, with its 12-byte header; saturating.
std::uint64_t total(std::uint64_t size) { return saturating_add(padded(size), 12); }


DffReadError io(IoClass c) { return dff_error::Io{c}; }
DffReadError io_of(const IoError& e) { return io(e.io_class()); }

// The reads of one chunk body; the sizes passed are the padded ones.
DffResult<void> read_fver(CountingReader& r, std::uint64_t pad_size) {
  VN_TRY_ASSIGN(const std::uint32_t version, dff::read_field_u32(r, "FVER version"));
  if ((version >> 24) != 0x01) return std::unexpected(dff_error::UnsupportedVersion{version});
  // Tested before the subtraction below, which would wrap for a declared size under 4. The field
  // itself has already been read by then, as in the other chunk readers here.
  if (pad_size < 4) return std::unexpected(dff_error::FieldTruncated{"FVER pad"});
  return dff::skip_field(r, pad_size - 4, "FVER pad");
}

// What the FVER and PROP chunks have told so far. The flags record that a chunk was seen, which
// the values cannot show: a rate of 0 may be unread or stored as 0. One set serves the whole
// header, so a repeated sub-chunk replaces the earlier value.
struct DffProps {
  bool fver = false, fs = false, chnl = false, cmpr = false;
  bool dst = false;
  std::uint32_t rate = 0;
  std::vector<DffChannelId> channels;
};

DffResult<void> read_dff_prop(CountingReader& r, std::uint64_t size, DffProps& p) {
  VN_TRY_ASSIGN(const Id type, dff::read_field_id(r, "PROP propType"));
  if (!is(type, "SND ")) return std::unexpected(dff_error::NotDsdiff{});
  if (size < 4) return std::unexpected(dff_error::FieldTruncated{"PROP size"});
  // What is left after the 4-byte type. A sub-chunk costs its 12-byte header and padded size: with
  // size 36, body starts at 32 and an FS of 4 bytes takes 16 of it. The loop ends only at exactly
  // 0.
  std::uint64_t body = size - 4;
  while (body != 0) {
    VN_TRY_ASSIGN(const Id id, dff::read_field_id(r, "PROP sub id"));
    VN_TRY_ASSIGN(const std::uint64_t sub, dff::read_field_u64(r, "PROP sub size"));
    const std::uint64_t pad = padded(sub);
    // A size near the 64-bit limit saturates in total() and so still exceeds body, where a wrapped
    // sum could come out small and pass.
    if (total(sub) > body) return std::unexpected(dff_error::FieldTruncated{"PROP sub overrun"});
    body -= total(sub);
    if (is(id, "FS  ")) {
      VN_TRY_ASSIGN(p.rate, dff::read_field_u32(r, "FS"));
      if (pad < 4) return std::unexpected(dff_error::FieldTruncated{"FS pad"});
      VN_TRY(dff::skip_field(r, pad - 4, "FS pad"));
      p.fs = true;
    } else if (is(id, "CHNL")) {
      VN_TRY_ASSIGN(const std::uint16_t n, dff::read_field_u16(r, "CHNL numChannels"));
      // The list is sized only after the chunk proved large enough to hold it.
      const std::uint64_t need = std::uint64_t{n} * 4 + 2;
      // Two bytes of count and four per id: 2 channels need 10. The sum is done in 64 bits, so
      // even 65535 channels (262142 bytes) cannot wrap.
      if (pad < need) return std::unexpected(dff_error::FieldTruncated{"CHNL body too small for numChannels"});
      std::vector<DffChannelId> ids;
      ids.reserve(n);
      for (std::uint16_t i = 0; i < n; ++i) {
        VN_TRY_ASSIGN(const Id ch, dff::read_field_id(r, "CHNL chID"));
        ids.push_back(DffChannelId::from_bytes(ch));
      }
      VN_TRY(dff::skip_field(r, pad - need, "CHNL pad"));
      p.channels = std::move(ids);
      p.chnl = true;
    } else if (is(id, "CMPR")) {
      VN_TRY_ASSIGN(const Id kind, dff::read_field_id(r, "CMPR type"));
      if (is(kind, "DSD ")) {
        p.dst = false;
      } else if (is(kind, "DST ")) {
        p.dst = true;
      } else {
        return std::unexpected(dff_error::UnknownCompression{kind});
      }
      if (pad < 4) return std::unexpected(dff_error::FieldTruncated{"CMPR rest"});
      VN_TRY(dff::skip_field(r, pad - 4, "CMPR rest"));
      p.cmpr = true;
    } else {
      VN_TRY(dff::skip_field(r, pad, "PROP sub skip"));
    }
  }
  return {};
}

}  // namespace

DffReadError DffReadError::from_read_failure(const ReadFailure& f, std::string_view label) {
  if (f.truncated) return dff_error::FieldTruncated{std::string(label)};
  return dff_error::Io{f.io_class};
}

// The code selects the sentence text() shows. dsf_error_reason draws on the same set, with 1 and 5
// meaning the same in both, so a number cannot be changed here alone. I/O errors take theirs from
// io_class_reason.
std::uint8_t dff_error_reason(const DffReadError& e) {
  return e.visit(common::overloaded{
      [](const dff_error::NotDsdiff&) -> std::uint8_t { return 0; },
      [](const dff_error::FieldTruncated&) -> std::uint8_t { return 1; },
      [](const dff_error::MissingChunk&) -> std::uint8_t { return 2; },
      [](const dff_error::UnsupportedVersion&) -> std::uint8_t { return 3; },
      [](const dff_error::DstCompressed&) -> std::uint8_t { return 4; },
      [](const dff_error::UnsupportedSampleRate&) -> std::uint8_t { return 5; },
      [](const dff_error::UnknownCompression&) -> std::uint8_t { return 6; },
      [](const dff_error::PayloadNotWholeFrames&) -> std::uint8_t { return 7; },
      [](const dff_error::DstFrameTooLarge&) -> std::uint8_t { return 8; },
      [](const dff_error::FramesMissing&) -> std::uint8_t { return 9; },
      [](const dff_error::DstDecode&) -> std::uint8_t { return 11; },
      [](const dff_error::DecodedFrameShape&) -> std::uint8_t { return 12; },
      [](const dff_error::Io& i) -> std::uint8_t { return io_class_reason(i.io_class); },
  });
}

std::string DffReadError::text() const { return std::string(audio_read_reason_english(dff_error_reason(*this))); }

std::string DffReadError::debug() const {
  return visit(common::overloaded{
      [](const dff_error::NotDsdiff&) { return std::string("NotDsdiff"); },
      [](const dff_error::FieldTruncated& f) { return DebugStruct("FieldTruncated").str("field", f.field).finish(); },
      [](const dff_error::MissingChunk& m) { return DebugStruct("MissingChunk").str("id", m.id).finish(); },
      [](const dff_error::UnsupportedVersion& v) { return DebugStruct("UnsupportedVersion").num("version", v.version).finish(); },
      [](const dff_error::UnsupportedSampleRate& v) { return DebugStruct("UnsupportedSampleRate").num("rate", v.rate).finish(); },
      [](const dff_error::DstCompressed&) { return std::string("DstCompressed"); },
      [](const dff_error::UnknownCompression& u) {
        return DebugStruct("UnknownCompression")
            .raw("kind", debug_num_list(std::vector<unsigned>(u.kind.begin(), u.kind.end())))
            .finish();
      },
      [](const dff_error::PayloadNotWholeFrames& p) {
        return DebugStruct("PayloadNotWholeFrames").num("bytes", p.bytes).num("channels", p.channels).finish();
      },
      [](const dff_error::DstFrameTooLarge& d) {
        return DebugStruct("DstFrameTooLarge").num("size", d.size).num("limit", d.limit).finish();
      },
      [](const dff_error::FramesMissing& f) {
        return DebugStruct("FramesMissing").num("declared", f.declared).num("read", f.read).finish();
      },
      [](const dff_error::DstDecode& d) { return DebugStruct("DstDecode").num("kind", d.error.index()).finish(); },
      [](const dff_error::DecodedFrameShape&) { return std::string("DecodedFrameShape"); },
      [](const dff_error::Io& i) { return DebugStruct("Io").raw("class", io_class_name(i.io_class)).finish(); },
  });
}

namespace dff {
DffResult<std::optional<Id>> read_top_chunk_id(CountingReader& r) {
  Id id{};
  auto n = r.read_some(id);
  if (!n) return std::unexpected(DffReadError::from_read_failure(n.error(), "top-level chunk id"));
  // Nothing read at all is the ordinary end of the file, while 1 to 3 bytes are a cut-off id.
  // read_some keeps the two apart; read_exact would report both as truncated.
  if (*n == 0) return std::optional<Id>{};
  if (*n < 4) return std::unexpected(dff_error::FieldTruncated{"top-level chunk id"});
  return std::optional<Id>{id};
}
}  // namespace dff

// Strict reading (`lenient` false) accepts only uncompressed sound at kDsd64SampleRate whose size
// divides evenly by the channel count. Lenient reading also stops at a "DST " chunk and leaves
// rate and channel count for the caller to judge. Both need FVER, CMPR, FS and CHNL to come before
// the sound.
DffResult<DffInfo> parse_dff_header(CountingReader reader, bool lenient) {
  CountingReader& r = reader;
  VN_TRY_ASSIGN(const Id frm8, dff::read_field_id(r, "FRM8 id"));
  if (!is(frm8, "FRM8")) return std::unexpected(dff_error::NotDsdiff{});
  VN_TRY_ASSIGN(const std::uint64_t form_size, dff::read_field_u64(r, "FRM8 size"));
  VN_TRY_ASSIGN(const Id form_type, dff::read_field_id(r, "FRM8 formType"));
  if (!is(form_type, "DSD ")) return std::unexpected(dff_error::NotDsdiff{});

  // Below 4 the form size gives no budget: chunks are read until the sound chunk.
  const bool bounded = form_size >= 4;
  std::uint64_t budget = bounded ? form_size - 4 : 0;
  // The form type has used 4 bytes, and no chunk is smaller than its 12-byte header. A form size
  // of 100 gives a budget of 96; an FVER chunk of 4 bytes takes 16 of it, leaving 80.
  if (bounded && budget < 12) return std::unexpected(dff_error::MissingChunk{"DSD "});

  DffProps p;
  for (;;) {
    Id id{};
    if (auto got = dff::read_field_id(r, "chunk id"); got) {
      id = *got;
    } else if (got.error().is<dff_error::FieldTruncated>()) {
      return std::unexpected(dff_error::MissingChunk{"DSD "});  // the file ended without a sound chunk
    } else {
      return std::unexpected(got.error());
    }
    VN_TRY_ASSIGN(const std::uint64_t size, dff::read_field_u64(r, "chunk size"));
    const std::uint64_t pad = padded(size);
    if (bounded) {
      if (total(size) > budget) return std::unexpected(dff_error::FieldTruncated{"chunk past the FRM8 end"});
      budget -= total(size);
    }
    if (is(id, "DSD ") || (lenient && is(id, "DST "))) {
      // The order of these tests decides which error is reported when several apply: compressed
      // sound at an unsupported rate is refused as DstCompressed.
      if (!p.fver) return std::unexpected(dff_error::MissingChunk{"FVER"});
      if (!p.cmpr) return std::unexpected(dff_error::MissingChunk{"CMPR"});
      if (!lenient && p.dst) return std::unexpected(dff_error::DstCompressed{});
      if (!p.fs) return std::unexpected(dff_error::MissingChunk{"FS  "});
      if (!lenient && p.rate != kDsd64SampleRate) return std::unexpected(dff_error::UnsupportedSampleRate{p.rate});
      if (!p.chnl) return std::unexpected(dff_error::MissingChunk{"CHNL"});
      // The cast loses nothing, as the list was built from a 16-bit count. In the next test n == 0
      // must stay first, because the remainder would divide by it.
      const auto n = static_cast<std::uint16_t>(p.channels.size());
      if (!lenient && (n == 0 || size % n != 0)) return std::unexpected(dff_error::PayloadNotWholeFrames{size, n});
      // The reader now stands on the first sound byte. `size` goes in twice, as the fixed total
      // and as the remainder that the payload reads count down. It is the unpadded size, so a pad
      // byte is not taken for sound.
      return DffInfo{std::move(p.channels), size, p.rate, std::move(reader), p.dst, size};
    }
    if (is(id, "DST ")) {
      // A strict read passes over DST sound and so ends without a "DSD " chunk.
      VN_TRY(dff::skip_field(r, pad, "skip DST sound (strict)"));
    } else if (is(id, "FVER")) {
      VN_TRY(read_fver(r, pad));
      p.fver = true;
    } else if (is(id, "PROP")) {
      VN_TRY(read_dff_prop(r, size, p));
    } else {
      VN_TRY(dff::skip_field(r, pad, "skip chunk"));
    }
    // Without a form size, the loop ends instead when the chunk id read above runs out of file.
    if (bounded && budget < 12) return std::unexpected(dff_error::MissingChunk{"DSD "});
  }
}

// The returned total is what this chunk used of the sound body, for the caller to take off. A
// declared size of 6 skips 2 bytes after the frame count and gives a total of 18.
DffResult<FrteInfo> read_dst_frte(CountingReader reader) {
  CountingReader& r = reader;
  VN_TRY_ASSIGN(const Id id, dff::read_field_id(r, "FRTE id"));
  if (!is(id, "FRTE")) return std::unexpected(dff_error::MissingChunk{"FRTE"});
  VN_TRY_ASSIGN(const std::uint64_t size, dff::read_field_u64(r, "FRTE size"));
  VN_TRY_ASSIGN(const std::uint32_t frames, dff::read_field_u32(r, "FRTE numFrames"));
  const std::uint64_t pad = padded(size);
  if (pad < 4) return std::unexpected(dff_error::FieldTruncated{"FRTE rest"});
  VN_TRY(dff::skip_field(r, pad - 4, "FRTE rest"));
  return FrteInfo{total(size), frames, std::move(reader)};
}

DffResult<DstFrameReader> dff_dst_stream(CountingReader reader) {
  // The parse must be lenient here, as a strict one refuses compressed sound.
  VN_TRY_ASSIGN(DffInfo info, parse_dff_header(std::move(reader), true));
  if (!info.is_dst) return std::unexpected(dff_error::MissingChunk{"DST "});
  VN_TRY_ASSIGN(FrteInfo frte, read_dst_frte(std::move(info.reader)));
  // Keeps the subtraction below from wrapping. A body of 1000 bytes with an FRTE total of 18
  // leaves 982 for the walk.
  if (info.sound_bytes < frte.total) return std::unexpected(dff_error::FieldTruncated{"DST body shorter than FRTE"});
  DstFrameReader out{std::move(info.channels), info.sound_bytes, info.sample_rate, frte.frames,
                     std::move(frte.reader),   info.sound_bytes - frte.total, 0, 0};
  return out;
}

// Fills in channel_count, which dff_dst_stream leaves at 0 and walk_dst needs for its frame size
// limit, so frames must be walked on a reader that came through here. More than 255 channels would
// not fit the field.
DffResult<DstFrameReader> dff_dst_reader_from(CountingReader reader) {
  VN_TRY_ASSIGN(DstFrameReader walk, dff_dst_stream(std::move(reader)));
  if (walk.channels.size() > 255) return std::unexpected(dff_error::PayloadNotWholeFrames{0, 65535});
  walk.channel_count = static_cast<std::uint8_t>(walk.channels.size());
  return walk;
}

DffResult<DstFrameReader> dff_dst_reader(File file) {
  return dff_dst_reader_from(CountingReader(std::move(file), kReadBufferBytes));
}

namespace {

// Steps 2-4 of both walks: the next DSTF frame, other local chunks passed over.
// `counted`: a body that ends before frame_count frames is FramesMissing.
DffResult<DstStep> walk_dst(DstFrameReader& w, bool want_body, bool counted) {
  // Reached when fewer than 12 bytes are left, too few for a chunk header. That is an ordinary end
  // for the uncounted walk but an error for the counted one, which still expects frames.
  auto at_end = [&]() -> DffResult<DstStep> {
    if (counted) return std::unexpected(dff_error::FramesMissing{w.frame_count, w.frames_read});
    return DstStep{};
  };
  // Once the declared number of frames has been read, the counted walk stops without looking at
  // what is left of the body.
  if (counted && w.frames_read >= w.frame_count) return DstStep{};
  if (w.remaining < 12) return at_end();
  CountingReader& r = w.reader;
  for (;;) {
    VN_TRY_ASSIGN(const Id id, dff::read_field_id(r, "DST sub id"));
    VN_TRY_ASSIGN(const std::uint64_t size, dff::read_field_u64(r, "DST sub size"));
    if (total(size) > w.remaining) return std::unexpected(dff_error::FieldTruncated{"DST sub-chunk overrun"});
    w.remaining -= total(size);
    if (is(id, "DSTF")) {
      const std::uint64_t limit = std::uint64_t{w.channel_count} * kDstFrameBytesPerChannel + 64;
      if (size > limit) return std::unexpected(dff_error::DstFrameTooLarge{size, limit});
      DstStep step{DstStep::Kind::Skipped, size, {}};
      if (want_body) {
        VN_TRY_ASSIGN(step.body, dff_read_bytes(r, size, "DSTF body"));
        step.kind = DstStep::Kind::Frame;
      } else if (size != 0) {
        if (auto ok = r.seek_forward(size); !ok) return std::unexpected(io(ok.error().io_class));
      }
      // The pad byte belongs to the chunk but not to the frame, and must be passed for the next id
      // to line up. A frame of 301 bytes took 12 + 302 = 314 off remaining above.
      if (size & 1) VN_TRY(dff::skip_field(r, 1, "DSTF pad"));
      if (counted && w.frames_read != std::numeric_limits<std::uint32_t>::max()) ++w.frames_read;
      return step;
    }
    VN_TRY(dff::skip_field(r, padded(size), "DST sub skip"));
    if (w.remaining < 12) return at_end();
  }
}

// Opens the file and hands the reader to f. A failed open becomes the error type the parsers use,
// so the entry points below return one kind of error.
template <typename T>
DffResult<T> with_reader(const std::string& path, auto&& f) {
  auto reader = CountingReader::open(path, kReadBufferBytes);
  if (!reader) return std::unexpected(io_of(reader.error()));
  return f(std::move(*reader));
}

}  // namespace

DffResult<DstStep> next_dst_frame(DstFrameReader& walk, bool want_body) { return walk_dst(walk, want_body, false); }
DffResult<DstStep> next_counted_dst_frame(DstFrameReader& walk, bool want_body) {
  return walk_dst(walk, want_body, true);
}

DffResult<DffHeader> read_dff_header_file(const std::string& path) {
  return with_reader<DffHeader>(path, [](CountingReader r) -> DffResult<DffHeader> {
    VN_TRY_ASSIGN(DffInfo info, parse_dff_header(std::move(r), false));
    return DffHeader{std::move(info.channels), info.sound_bytes, info.sample_rate};
  });
}

DffResult<DffInfo> open_dff_reader(const std::string& path) {
  return with_reader<DffInfo>(path, [](CountingReader r) -> DffResult<DffInfo> {
    VN_TRY_ASSIGN(DffInfo info, parse_dff_header(std::move(r), false));
    // Done after the parse, so callers that want only the header keep to kReadBufferBytes. Sound
    // bytes fetched along with the header stay in the buffer and are read first.
    info.reader.grow_buffer(kPayloadReadBufferBytes);
    return info;
  });
}

DffResult<DffDstHeader> read_dff_dst_header_file(const std::string& path) {
  return with_reader<DffDstHeader>(path, [](CountingReader r) -> DffResult<DffDstHeader> {
    VN_TRY_ASSIGN(DstFrameReader w, dff_dst_stream(std::move(r)));
    return DffDstHeader{std::move(w.channels), w.sound_bytes, w.sample_rate, w.frame_count};
  });
}

DffResult<DstFrameReader> open_dff_dst_reader(const std::string& path) {
  return with_reader<DstFrameReader>(path, [](CountingReader r) { return dff_dst_reader_from(std::move(r)); });
}

DffResult<DffSummary> open_dff_file(const std::string& path) {
  return with_reader<DffSummary>(path, [](CountingReader r) -> DffResult<DffSummary> {
    VN_TRY_ASSIGN(DffInfo info, parse_dff_header(std::move(r), true));
    std::uint64_t frames = 0;
    if (info.is_dst) {
      // A damaged FRTE shows as 0 frames rather than a refusal.
      if (auto frte = read_dst_frte(std::move(info.reader)); frte) frames = frte->frames;
    } else if (!info.channels.empty()) {
      // The division drops a last partial frame. The lenient parse accepts a CHNL without
      // channels, hence the test above that keeps the divisor from being 0.
      frames = info.sound_bytes / (info.channels.size() * kDstFrameBytesPerChannel);
    }
    return DffSummary{std::move(info.channels), info.sound_bytes, frames, info.sample_rate, info.is_dst};
  });
}

}  // namespace sacd::audio

namespace sacd::audio {

// Returns how many fill bytes end the frame: 0 for a full one, and an empty optional once the
// sound is used up. With 1000 bytes remaining and a 4096-byte span, 1000 are read and 3096 filled;
// the next call reports the end.
DffResult<std::optional<std::uint64_t>> next_dff_payload_frame_into(DffInfo& reader, std::span<std::uint8_t> out) {
  const std::uint64_t frame_len = out.size();
  if (reader.remaining == 0) return std::optional<std::uint64_t>{};
  // Comes after the end test, so an empty span is an error only while sound remains. Without it,
  // such a call would report a full frame and make no progress.
  if (frame_len == 0) return std::unexpected(dff_error::FieldTruncated{"DSD payload partial frame"});
  if (frame_len <= reader.remaining) {
    VN_TRY(dff::read_field(reader.reader, out, "DSD payload frame"));
    reader.remaining -= frame_len;
    return std::optional<std::uint64_t>{0};
  }
  const auto have = static_cast<std::size_t>(reader.remaining);
  VN_TRY(dff::read_field(reader.reader, out.first(have), "DSD payload tail"));
  reader.remaining = 0;
  std::memset(out.data() + have, kPayloadFillByte, out.size() - have);
  return std::optional<std::uint64_t>{frame_len - have};
}

DffResult<std::optional<PayloadFrame>> next_dff_payload_frame(DffInfo& reader, std::uint64_t frame_len) {
  // Tested before the allocation, so the end costs no buffer. It also means that the call below
  // has a frame to deliver or fails.
  if (reader.remaining == 0) return std::optional<PayloadFrame>{};
  // The length is bounded by the caller; the bytes read are bounded by the
  // sound bytes the header declared, and the read fails as soon as the file
  // ends.
  Bytes out(static_cast<std::size_t>(frame_len));
  VN_TRY_ASSIGN(const std::optional<std::uint64_t> fill, next_dff_payload_frame_into(reader, out));
  return std::optional<PayloadFrame>{PayloadFrame{std::move(out), fill.value_or(0)}};
}

}  // namespace sacd::audio
