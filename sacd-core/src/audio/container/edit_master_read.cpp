/*
 * Walks the chunks of a DSDIFF Edited Master file and returns an EditedMaster that describes it:
 * properties, markers, tags and where the sound lies, with the sound itself passed over.
 * read_edited_master_from checks the FRM8 header, then gathers top-level chunks into a Walk in
 * whatever order they come. finish then makes the checks that need several chunks at once and
 * moves the results out. The first failure ends the walk with an EditMasterReadError. A second,
 * lighter path, read_dff_markers, jumps from header to header with positioned reads to fetch just
 * the markers; it shares parse_diin with the walk and feeds the pause calculation at the end.
 */
#include "sacd/audio/container/edit_master_read.h"

#include "chunk_math.h"

#include <cstring>
#include <limits>

#include "sacd/audio/container/file_tags.h"
#include "sacd/audio/container/read_reason.h"
#include "sacd/base/debug_fmt.h"
#include "sacd/base/utf8.h"

namespace sacd::audio {
namespace {

using Id = std::array<std::uint8_t, 4>;

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

using chunk::is;
using chunk::padded;

// Labelled big-endian reads with the Edited Master reader's errors.
EmResult<Id> read_id(CountingReader& r, std::string_view label) { return field::id<EditMasterReadError>(r, label); }
EmResult<std::uint16_t> read_u16(CountingReader& r, std::string_view label) {
  return field::number<EditMasterReadError, std::uint16_t, raw::u16be>(r, label);
}
EmResult<std::uint32_t> read_u32(CountingReader& r, std::string_view label) {
  return field::number<EditMasterReadError, std::uint32_t, raw::u32be>(r, label);
}
EmResult<std::uint64_t> read_u64(CountingReader& r, std::string_view label) {
  return field::number<EditMasterReadError, std::uint64_t, raw::u64be>(r, label);
}
// Passing over sound and frames is a seek checked against the file's length
// `len`, known from the start: the outcome is the one reading the bytes through
// would have (a body past the end is FieldTruncated with the skip's label),
// without the reads.
EmResult<void> skip(CountingReader& r, std::uint64_t len, std::uint64_t n, std::string_view label) {
  // The size comes from the file and can be any 64-bit number, so the sum is checked for overflow;
  // a wrapped end would look like a valid position. At position 100 of a 120-byte file, 20 bytes
  // pass and 21 fail.
  std::uint64_t end;
  if (__builtin_add_overflow(r.position(), n, &end) || end > len) {
    return std::unexpected(em_error::FieldTruncated{std::string(label)});
  }
  if (auto ok = r.seek_forward(n); !ok) return std::unexpected(EditMasterReadError::from_read_failure(ok.error(), label));
  return {};
}
EmResult<Bytes> read_body(CountingReader& r, std::uint64_t n, std::string_view label) {
  return field::bytes<EditMasterReadError>(r, n, label);
}
// An odd-sized body is followed by one pad byte that its size does not count. This is for bodies
// read at their exact size; the other branches skip by padded(), which already includes that byte.
EmResult<void> skip_pad(CountingReader& r, std::uint64_t len, std::uint64_t size, std::string_view label) {
  if (size & 1) return skip(r, len, 1, label);
  return {};
}

EditMasterReadError inconsistent(std::string_view detail) { return em_error::Inconsistent{std::string(detail)}; }

// The properties of one PROP chunk; a later PROP replaces all of them.
struct EmProps {
  // Presence is flagged apart from the values, because a rate of 0 or an empty channel list can
  // also come from the file and must not be taken for a missing sub-chunk.
  bool fs = false, chnl = false, cmpr = false;
  bool dst = false;
  std::uint32_t rate = 0;
  std::vector<DffChannelId> channels;
  // These two stay empty when the sub-chunk is absent or too short; neither case is an error.
  std::optional<std::uint32_t> abss_samples;
  std::optional<std::uint16_t> lsco;
};

// Expects the reader just behind the PROP size field. The count in left starts as the body after
// propType, and a sub-chunk's whole span is charged to it before its content is read. Sub-chunks
// may come in any order, so the required ones are checked after the loop.
EmResult<EmProps> read_em_prop(CountingReader& r, std::uint64_t len, std::uint64_t size) {
  if (size < 4) return std::unexpected(em_error::FieldTruncated{"PROP size"});
  VN_TRY_ASSIGN(const Id type, read_id(r, "PROP propType"));
  if (!is(type, "SND ")) return std::unexpected(em_error::NotEditMaster{});
  EmProps p;
  std::uint64_t left = size - 4;
  while (left != 0) {
    VN_TRY_ASSIGN(const Id id, read_id(r, "PROP sub id"));
    VN_TRY_ASSIGN(const std::uint64_t sub, read_u64(r, "PROP sub size"));
    const std::uint64_t pad = padded(sub);
    // The 12 is the header, a 4-byte id and an 8-byte size. A 5-byte sub-chunk is padded to 6 and
    // takes 18 bytes. The addition saturates so that a huge size cannot wrap to a small number and
    // pass the check below.
    const std::uint64_t consumed = saturating_add(pad, 12);
    if (left < consumed) return std::unexpected(em_error::FieldTruncated{"PROP sub overrun"});
    left -= consumed;
    if (is(id, "FS  ")) {
      VN_TRY_ASSIGN(p.rate, read_u32(r, "FS"));
      // Without this check the unsigned pad - 4 below would wrap to a huge skip for a sub-chunk
      // shorter than its own field.
      if (pad < 4) return std::unexpected(em_error::FieldTruncated{"FS pad"});
      VN_TRY(skip(r, len, pad - 4, "FS pad"));
      p.fs = true;
    } else if (is(id, "CHNL")) {
      VN_TRY_ASSIGN(const std::uint16_t n, read_u16(r, "CHNL numChannels"));
      // Two bytes of count plus four per channel id, so stereo needs 10. Testing this before the
      // reserve ties the count to the size the sub-chunk declares.
      const std::uint64_t need = std::uint64_t{n} * 4 + 2;
      if (need > sub) return std::unexpected(inconsistent("CHNL numChannels exceeds the chunk size"));
      std::vector<DffChannelId> ids;
      ids.reserve(n);
      for (std::uint16_t i = 0; i < n; ++i) {
        VN_TRY_ASSIGN(const Id ch, read_id(r, "CHNL chID"));
        ids.push_back(DffChannelId::from_bytes(ch));
      }
      if (pad < need) return std::unexpected(em_error::FieldTruncated{"CHNL pad"});
      VN_TRY(skip(r, len, pad - need, "CHNL pad"));
      p.channels = std::move(ids);
      p.chnl = true;
    } else if (is(id, "CMPR")) {
      // The first four bytes decide the coding and whatever follows them is skipped. A kind other
      // than DSD or DST ends the read, as nothing later could interpret the sound.
      VN_TRY_ASSIGN(const Id kind, read_id(r, "CMPR type"));
      if (is(kind, "DSD ")) {
        p.dst = false;
      } else if (is(kind, "DST ")) {
        p.dst = true;
      } else {
        return std::unexpected(em_error::MissingChunk{"CMPR DSD/DST"});
      }
      if (pad < 4) return std::unexpected(em_error::FieldTruncated{"CMPR rest"});
      VN_TRY(skip(r, len, pad - 4, "CMPR rest"));
      p.cmpr = true;
    } else if (is(id, "ABSS")) {
      // A body too short for its 8 bytes of fields is passed over and leaves abss_samples as it
      // was. In a full one the hours and the minutes and seconds are read just to get past them;
      // the sample count alone is kept.
      if (sub < 8) {
        VN_TRY(skip(r, len, pad, "ABSS short skip"));
      } else {
        VN_TRY(read_u16(r, "ABSS hours"));
        VN_TRY(read_u16(r, "ABSS min/sec"));
        VN_TRY_ASSIGN(const std::uint32_t samples, read_u32(r, "ABSS samples"));
        VN_TRY(skip(r, len, pad - 8, "ABSS pad"));
        p.abss_samples = samples;
      }
    } else if (is(id, "LSCO")) {
      // Treated like a short ABSS: skipped without an error, leaving lsco unchanged.
      if (sub < 2) {
        VN_TRY(skip(r, len, pad, "LSCO short skip"));
      } else {
        VN_TRY_ASSIGN(const std::uint16_t ls, read_u16(r, "LSCO lsConfig"));
        VN_TRY(skip(r, len, pad - 2, "LSCO pad"));
        p.lsco = ls;
      }
    } else {
      VN_TRY(skip(r, len, pad, "PROP sub skip"));
    }
  }
  if (!p.fs) return std::unexpected(em_error::MissingChunk{"FS  "});
  if (!p.chnl) return std::unexpected(em_error::MissingChunk{"CHNL"});
  if (!p.cmpr) return std::unexpected(em_error::MissingChunk{"CMPR"});
  return p;
}

// Where a DSTF sub-chunk's body lies and its declared size.
struct DstfFrame {
  // Counted from the start of the file and past the 12-byte sub-chunk header, so finish can
  // compare it directly with a DSTI offset.
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// The "DST " sound chunk: FRTE, then the DSTF frames (their bodies are passed
// over; only where they lie is kept).
struct DstChunk {
  std::uint64_t body = 0;  // offset of the chunk body
  std::uint64_t size = 0;  // declared size
  // The count FRTE declares, kept apart from frames.size(), which is the count actually found;
  // finish requires both to match the index.
  std::uint32_t num_frames = 0;
  std::optional<std::uint16_t> frame_rate;
  std::vector<DstfFrame> frames;
};

// Expects the reader at the first byte of the chunk body, where FRTE has to come first. The body
// offset is noted before anything is read, because finish measures the chunk's span from it.
EmResult<DstChunk> read_dst_chunk(CountingReader& r, std::uint64_t len, std::uint64_t size) {
  DstChunk d;
  d.body = r.position();
  d.size = size;
  VN_TRY_ASSIGN(const Id id, read_id(r, "FRTE id"));
  if (!is(id, "FRTE")) return std::unexpected(em_error::MissingChunk{"FRTE"});
  VN_TRY_ASSIGN(const std::uint64_t frte, read_u64(r, "FRTE size"));
  VN_TRY_ASSIGN(d.num_frames, read_u32(r, "FRTE numFrames"));
  const std::uint64_t frte_pad = padded(frte);
  // The frame count takes 4 bytes and the frame rate 2 more, so a size below 6 has no rate and
  // frame_rate stays empty. A size of 5 is padded to 6: after the count, 2 bytes are skipped.
  if (frte < 6) {
    if (frte_pad < 4) return std::unexpected(em_error::FieldTruncated{"FRTE rest"});
    VN_TRY(skip(r, len, frte_pad - 4, "FRTE rest"));
  } else {
    VN_TRY_ASSIGN(d.frame_rate, read_u16(r, "FRTE frameRate"));
    VN_TRY(skip(r, len, frte_pad - 6, "FRTE rest"));
  }
  // FRTE was read without comparing its size to the chunk's, so the position reached shows how
  // much it used. A 6-byte FRTE uses 18 bytes with its header; a smaller chunk fails here before
  // the subtraction can wrap.
  const std::uint64_t used = r.position() - d.body;
  const std::uint64_t whole = padded(size);
  if (whole < used) return std::unexpected(em_error::FieldTruncated{"DST body overrun"});
  std::uint64_t left = whole - used;
  // Fewer than 12 bytes cannot hold another header, so such a remainder is skipped as a tail and
  // is not an error.
  while (left >= 12) {
    VN_TRY_ASSIGN(const Id sub_id, read_id(r, "DST sub id"));
    VN_TRY_ASSIGN(const std::uint64_t sub, read_u64(r, "DST sub size"));
    const std::uint64_t consumed = saturating_add(padded(sub), 12);
    // With 100 bytes left, a sub-chunk of 88 fits exactly and leaves 0, while one of 89 is padded
    // to 90, needs 102 and is refused.
    if (left < consumed) return std::unexpected(inconsistent("a DST sub-chunk overruns the DST sound chunk"));
    left -= consumed;
    if (is(sub_id, "DSTF")) {
      // A DSTF record is kept per frame: the count is capped before it grows.
      if (d.frames.size() >= kEmMaxDstFrames) return std::unexpected(inconsistent("too many DST frames"));
      // The reader stands right behind the header here, so the offset has to be taken before the
      // skip below moves it.
      d.frames.push_back(DstfFrame{r.position(), sub});
    }
    VN_TRY(skip(r, len, padded(sub), "skip DST sub-chunk"));
  }
  VN_TRY(skip(r, len, left, "DST body tail"));
  return d;
}

// The state of the walk, checked at its end.
struct Walk {
  bool fver = false;
  std::optional<EmProps> prop;
  std::optional<EmDsd> dsd;
  std::optional<DstChunk> dst;
  std::optional<std::vector<DstiEntry>> dsti;
  std::uint64_t diin_chunks = 0;
  std::optional<DiinInfo> diin;
  std::vector<Id3Tag> id3_tags;
};

// Takes the walk apart by moving from it, so the Walk must not be used afterwards. The order of
// the checks decides which error is reported when several would apply.
EmResult<EditedMaster> finish(Walk&& w) {
  if (!w.fver) return std::unexpected(em_error::MissingChunk{"FVER"});
  if (!w.prop) return std::unexpected(em_error::MissingChunk{"PROP"});
  EmProps& p = *w.prop;
  if (p.rate != kDsd64SampleRate) return std::unexpected(em_error::UnsupportedSampleRate{p.rate});
  // CHNL stores its count in 16 bits, so this cast loses nothing. After the test below, the count
  // is 2, 5 or 6 and also fits the 8-bit field.
  const auto count = static_cast<std::uint16_t>(p.channels.size());
  if (count != 2 && count != 5 && count != 6) return std::unexpected(em_error::UnsupportedChannelCount{count});

  EditedMaster m;
  m.channel_count = static_cast<std::uint8_t>(count);
  m.sample_rate = p.rate;
  m.is_dst = p.dst;
  m.abss_samples = p.abss_samples;
  m.lsco = p.lsco;
  m.has_dst_chunk = w.dst.has_value();
  // For DST sound, three accounts of the frames have to agree: the count in FRTE, the DSTI index,
  // and the DSTF sub-chunks found in the walk.
  if (p.dst) {
    if (!w.dsti) return std::unexpected(em_error::MissingChunk{"DSTI"});
    const std::vector<DstiEntry>& index = *w.dsti;
    if (index.size() > 0xFFFFFFFFu) return std::unexpected(inconsistent("too many DST frames"));
    if (!w.dst) return std::unexpected(em_error::MissingChunk{"FRTE"});
    const DstChunk& d = *w.dst;
    if (d.num_frames != index.size()) {
      return std::unexpected(inconsistent("FRTE numFrames disagrees with DSTI entry count"));
    }
    std::uint64_t end;
    if (__builtin_add_overflow(d.body, d.size, &end)) {
      return std::unexpected(inconsistent("DST sound chunk span overflows"));
    }
    for (const DstiEntry& e : index) {
      std::uint64_t e_end;
      if (__builtin_add_overflow(e.offset, std::uint64_t{e.length}, &e_end)) {
        return std::unexpected(inconsistent("DSTI frame span overflows"));
      }
      // The span runs from the chunk body over its declared size, without the pad byte. With a
      // body at 1000 and a size of 500, an entry at 1400 may be 100 bytes long but not 101.
      if (e.offset < d.body || e_end > end) {
        return std::unexpected(inconsistent("a DSTI entry points outside the DST sound chunk"));
      }
    }
    // Must come before the loop below, which uses one index for both lists.
    if (d.frames.size() != index.size()) {
      return std::unexpected(inconsistent("DSTI entry count disagrees with the DSTF frame count"));
    }
    for (std::size_t i = 0; i < index.size(); ++i) {
      // Entry i has to match frame i in file order, so two swapped entries are refused even though
      // both point at real frames.
      if (index[i].offset != d.frames[i].offset || index[i].length != d.frames[i].length) {
        return std::unexpected(inconsistent("a DSTI entry does not point at its own DSTF frame"));
      }
    }
    m.frame_rate = d.frame_rate;
    m.frame_count = d.num_frames;
    // The name index above refers to this same vector, so the move has to follow its last use.
    m.sound = EmDst{std::move(*w.dsti)};
  } else {
    if (!w.dsd) return std::unexpected(em_error::MissingChunk{"DSD "});
    const std::uint64_t frame_bytes = std::uint64_t{count} * kDstFrameBytesPerChannel;
    // The payload must divide into whole frames across the channels, because frame_count is the
    // quotient. An empty payload passes and gives 0 frames.
    if (w.dsd->data_len % frame_bytes != 0) {
      return std::unexpected(inconsistent("DSD payload not a whole number of frames"));
    }
    const std::uint64_t frames = w.dsd->data_len / frame_bytes;
    if (frames > 0xFFFFFFFFu) return std::unexpected(inconsistent("too many DSD frames"));
    m.frame_count = static_cast<std::uint32_t>(frames);
    // A DST chunk in a DSD-coded file is read and ignored, its frame rate too.
    m.sound = *w.dsd;
  }
  m.channel_ids = std::move(p.channels);
  // This counts every DIIN chunk, while the fields copied below come from the first one alone.
  m.diin_chunks = w.diin_chunks;
  m.has_diin = w.diin_chunks > 0;
  if (w.diin) {
    DiinInfo& info = *w.diin;
    m.markers_set_aside = info.markers_set_aside;
    // Markers set aside are not in the list, so they are added back to give the number of MARK
    // chunks seen.
    m.mark_chunks = info.markers.size() + info.markers_set_aside;
    m.max_mark_channel = info.max_mark_channel;
    m.markers = std::move(info.markers);
    m.emid = std::move(info.emid);
    // An EMID chunk with an empty body therefore counts as having none.
    m.has_emid = !m.emid.empty();
    m.artist = std::move(info.artist);
    m.title = std::move(info.title);
  }
  m.id3_tags = std::move(w.id3_tags);
  return m;
}

// The first DIIN or ID3 body is refused above the cap before anything is read.
EmResult<void> check_body_cap(std::uint64_t size, std::string_view detail) {
  if (size > kEmBodyCap) return std::unexpected(inconsistent(detail));
  return {};
}

}  // namespace

// A read that ran out of bytes becomes FieldTruncated and names the field. For other failures the
// I/O class is kept and the label dropped.
EditMasterReadError EditMasterReadError::from_read_failure(const ReadFailure& f, std::string_view label) {
  if (f.truncated) return em_error::FieldTruncated{std::string(label)};
  return em_error::Io{f.io_class};
}

// Maps each error type to the number that text() turns into a message. There is no catch-all here
// or in debug(), so a new error type needs a line in both.
std::uint8_t edit_master_error_reason(const EditMasterReadError& e) {
  return e.visit(common::overloaded{
      [](const em_error::NotEditMaster&) -> std::uint8_t { return 31; },
      [](const em_error::FieldTruncated&) -> std::uint8_t { return 1; },
      [](const em_error::MissingChunk&) -> std::uint8_t { return 2; },
      [](const em_error::UnsupportedVersion&) -> std::uint8_t { return 3; },
      [](const em_error::UnsupportedSampleRate&) -> std::uint8_t { return 32; },
      [](const em_error::UnsupportedChannelCount&) -> std::uint8_t { return 33; },
      [](const em_error::Inconsistent&) -> std::uint8_t { return 34; },
      [](const em_error::WindowOutOfRange&) -> std::uint8_t { return 35; },
      [](const em_error::DstDecode&) -> std::uint8_t { return 36; },
      [](const em_error::DecodedFrameShape&) -> std::uint8_t { return 37; },
      [](const em_error::Id3&) -> std::uint8_t { return 38; },
      [](const em_error::Diin&) -> std::uint8_t { return 39; },
      [](const em_error::Io& i) -> std::uint8_t { return io_class_reason(i.io_class); },
  });
}

// Works from the reason number alone, so two truncated fields read the same here; debug() is where
// the label shows.
std::string EditMasterReadError::text() const {
  return std::string(audio_read_reason_english(edit_master_error_reason(*this)));
}

std::string EditMasterReadError::debug() const {
  return visit(common::overloaded{
      [](const em_error::NotEditMaster&) { return std::string("NotEditMaster"); },
      [](const em_error::FieldTruncated& f) { return DebugStruct("FieldTruncated").str("label", f.label).finish(); },
      [](const em_error::MissingChunk& m) { return DebugStruct("MissingChunk").str("id", m.id).finish(); },
      [](const em_error::UnsupportedVersion& v) { return DebugStruct("UnsupportedVersion").num("version", v.version).finish(); },
      [](const em_error::UnsupportedSampleRate& v) { return DebugStruct("UnsupportedSampleRate").num("rate", v.rate).finish(); },
      [](const em_error::UnsupportedChannelCount& v) {
        return DebugStruct("UnsupportedChannelCount").num("count", v.count).finish();
      },
      [](const em_error::Inconsistent& i) { return DebugStruct("Inconsistent").str("detail", i.detail).finish(); },
      [](const em_error::WindowOutOfRange& w) {
        return DebugStruct("WindowOutOfRange")
            .num("start_frame", w.start_frame)
            .num("frame_count", w.frame_count)
            .num("em_frame_count", w.em_frame_count)
            .finish();
      },
      [](const em_error::DstDecode& d) { return DebugStruct("DstDecode").num("kind", d.error.index()).finish(); },
      [](const em_error::DecodedFrameShape&) { return std::string("DecodedFrameShape"); },
      [](const em_error::Id3& i) { return "Id3(" + i.error.debug() + ")"; },
      [](const em_error::Diin& d) { return "Diin(" + d.error.debug() + ")"; },
      [](const em_error::Io& i) { return DebugStruct("Io").raw("class", io_class_name(i.io_class)).finish(); },
  });
}

// Parses a DIIN body already in memory. Unknown ids are passed over, a repeated EMID, DIAR or DITI
// replaces the earlier value, and kept markers stay in file order. It returns the DFF error type
// because both readers use it; the Edited Master walk wraps that in em_error::Diin.
DffResult<DiinInfo> parse_diin(ByteView body) {
  auto truncated = [](std::string_view label) { return std::unexpected(dff_error::FieldTruncated{std::string(label)}); };
  DiinInfo info;
  std::size_t at = 0;
  while (at < body.size()) {
    const std::size_t left = body.size() - at;
    if (left < 4) return truncated("DIIN local id");
    if (left < 12) return truncated("DIIN local size");
    const std::uint8_t* h = body.data() + at;
    const std::uint64_t size = raw::u64be(h + 4);
    // At least 12 bytes remain here, so the subtraction cannot wrap. Passing this test also means
    // the size fits the casts to size_t below.
    if (size > left - 12) return truncated("DIIN local body");
    const ByteView b = body.subspan(at + 12, static_cast<std::size_t>(size));
    // The position moves on before the content is looked at, which lets a marker be set aside with
    // a plain continue. The pad byte may be missing at the very end: a lone 5-byte chunk in a
    // 17-byte body is accepted.
    at += 12 + static_cast<std::size_t>(size);
    if ((size & 1) && at < body.size()) ++at;

    if (std::memcmp(h, "EMID", 4) == 0) {
      info.emid.assign(b.begin(), b.end());
    } else if (std::memcmp(h, "DIAR", 4) == 0 || std::memcmp(h, "DITI", 4) == 0) {
      // The two ids share this branch and differ in their third letter, A in DIAR and T in DITI.
      const bool artist = h[2] == 'A';
      const std::string_view label = artist ? "DIAR" : "DITI";
      if (b.size() < 4) return truncated(label);
      const std::uint64_t count = raw::u32be(b.data());
      if (b.size() - 4 < count) return truncated(label);
      const ByteView text = b.subspan(4, static_cast<std::size_t>(count));
      if (!is_valid_utf8(text)) return truncated("DIIN text not UTF-8");
      std::optional<std::string>& slot = artist ? info.artist : info.title;
      // An empty text counts as no name and also clears one set by an earlier chunk.
      if (text.empty()) {
        slot.reset();
      } else {
        slot = std::string(reinterpret_cast<const char*>(text.data()), text.size());
      }
    } else if (std::memcmp(h, "MARK", 4) == 0) {
      // The fixed fields add up to 22 bytes: 8 for the time, 4 for the offset, 2 each for type,
      // channel and flags, and 4 for the text length.
      if (b.size() < 22) return truncated("MARK fixed fields");
      const std::uint8_t* f = b.data();
      DiinMarker mk;
      mk.hours = raw::u16be(f);
      mk.minutes = f[2];
      mk.seconds = f[3];
      mk.samples = raw::u32be(f + 4);
      mk.offset = static_cast<std::int32_t>(raw::u32be(f + 8));
      mk.markType = raw::u16be(f + 12);
      const std::uint16_t channel = raw::u16be(f + 14);
      const std::uint16_t flags = raw::u16be(f + 16);
      const std::uint64_t count = raw::u32be(f + 18);
      if (b.size() - 22 < count) return truncated("MARK text");
      // Taken before the marker is judged, so markers set aside count towards the maximum too.
      if (channel > info.max_mark_channel) info.max_mark_channel = channel;
      // The position in frames, at 75 per second: 1 minute 2 seconds gives 62 * 75 = 4650, and an
      // offset of minus two frames makes it 4648. The sum is 64-bit because 65535 hours alone
      // exceed 32 bits. The divisor for the offset is cast to signed so that a negative offset is
      // not converted to a huge unsigned number.
      const std::int64_t position =
          (std::int64_t{mk.hours} * 3600 + std::int64_t{mk.minutes} * 60 + mk.seconds) * 75 +
          mk.samples / kSamplesPerFrame + mk.offset / std::int32_t{kSamplesPerFrame};
      // Kept markers have type 0, 1, 2 or 4, lie on a whole frame and fit 32 bits. The others are
      // counted and dropped without failing the chunk, and their text is not checked for UTF-8.
      const bool set_aside = mk.markType > 4 || mk.markType == 3 || mk.samples % kSamplesPerFrame != 0 ||
                             mk.offset % std::int32_t{kSamplesPerFrame} != 0 || position < 0 ||
                             position > std::int64_t{0xFFFFFFFF};
      if (set_aside) {
        ++info.markers_set_aside;
        continue;
      }
      const ByteView text = b.subspan(22, static_cast<std::size_t>(count));
      if (!is_valid_utf8(text)) return truncated("DIIN text not UTF-8");
      mk.marker_text.assign(reinterpret_cast<const char*>(text.data()), text.size());
      mk.position = static_cast<std::uint32_t>(position);
      // Flags are kept for a track start on channel 0; for other markers the field is zero.
      mk.TrackFlags = (mk.markType == mark_type::TrackStart && channel == 0) ? flags : 0;
      info.markers.push_back(std::move(mk));
    }
  }
  return info;
}

// An entry is an 8-byte offset and a 4-byte length, so 36 bytes hold three. An empty body gives an
// empty index, not an error.
EmResult<std::vector<DstiEntry>> parse_dsti(ByteView body) {
  if (body.size() % 12 != 0) return std::unexpected(inconsistent("DSTI body not a multiple of 12"));
  std::vector<DstiEntry> out;
  out.reserve(body.size() / 12);
  for (std::size_t at = 0; at < body.size(); at += 12) {
    out.push_back(DstiEntry{raw::u64be(body.data() + at), raw::u32be(body.data() + at + 8)});
  }
  return out;
}

// Expects a reader at the very start of the file and the file's full length in len, since skips
// are checked against that length.
EmResult<EditedMaster> read_edited_master_from(CountingReader reader, std::uint64_t len) {
  CountingReader& r = reader;
  {
    Id id{};
    // Read by hand and not through read_id, to tell an empty file, which is not an Edited Master,
    // from one cut off within its first four bytes.
    auto n = r.read_some(id);
    if (!n) return std::unexpected(EditMasterReadError::from_read_failure(n.error(), "FRM8 id"));
    if (*n == 0) return std::unexpected(em_error::NotEditMaster{});
    if (*n < 4) return std::unexpected(em_error::FieldTruncated{"FRM8 id"});
    if (!is(id, "FRM8")) return std::unexpected(em_error::NotEditMaster{});
  }
  // The size must be present but its value is not used; the loop below runs until no further chunk
  // id is found.
  VN_TRY(read_u64(r, "FRM8 size"));
  VN_TRY_ASSIGN(const Id form_type, read_id(r, "FRM8 formType"));
  if (!is(form_type, "DSD ")) return std::unexpected(em_error::NotEditMaster{});

  Walk w;
  std::uint64_t id3_chunks = 0;
  for (;;) {
    std::optional<Id> next;
    // The shared helper reports DFF errors, which are translated here: a truncated field keeps its
    // name, an I/O failure its class, and anything else becomes IoClass::Other.
    if (auto got = dff::read_top_chunk_id(r); got) {
      next = *got;
    } else if (const auto* t = got.error().get_if<dff_error::FieldTruncated>()) {
      return std::unexpected(em_error::FieldTruncated{t->field});
    } else {
      const auto* io = got.error().get_if<dff_error::Io>();
      return std::unexpected(em_error::Io{io ? io->io_class : IoClass::Other});
    }
    if (!next) break;
    const Id id = *next;
    VN_TRY_ASSIGN(const std::uint64_t size, read_u64(r, "chunk size"));
    const std::uint64_t pad = padded(size);
    if (is(id, "FVER")) {
      VN_TRY_ASSIGN(const std::uint32_t version, read_u32(r, "FVER version"));
      // Just the top byte, the major version, has to match: 0x01050000 is accepted and 0x02000000
      // is refused.
      if ((version >> 24) != 0x01) return std::unexpected(em_error::UnsupportedVersion{version});
      if (pad < 4) return std::unexpected(em_error::FieldTruncated{"FVER pad"});
      VN_TRY(skip(r, len, pad - 4, "FVER pad"));
      w.fver = true;
    } else if (is(id, "PROP")) {
      VN_TRY_ASSIGN(w.prop, read_em_prop(r, len, size));
    } else if (is(id, "DSD ")) {
      // The position has to be taken before the skip. The size is the declared one without the pad
      // byte, as finish divides it into frames.
      w.dsd = EmDsd{r.position(), size};
      VN_TRY(skip(r, len, pad, "skip DSD sound"));
    } else if (is(id, "DST ")) {
      VN_TRY_ASSIGN(w.dst, read_dst_chunk(r, len, size));
    } else if (is(id, "DSTI")) {
      // An entry takes 12 bytes, so the frame limit is applied to the declared size before the
      // body is read into memory.
      if (size > 12 * kEmMaxDstFrames) return std::unexpected(inconsistent("too many DST frames"));
      VN_TRY_ASSIGN(const Bytes body, read_body(r, size, "DSTI body"));
      VN_TRY(skip_pad(r, len, size, "DSTI pad"));
      VN_TRY_ASSIGN(w.dsti, parse_dsti(body));
    } else if (is(id, "DIIN")) {
      if (w.diin_chunks == 0) {
        VN_TRY(check_body_cap(size, "DIIN chunk larger than 16 MiB"));
        VN_TRY_ASSIGN(const Bytes body, read_body(r, size, "DIIN body"));
        VN_TRY(skip_pad(r, len, size, "DIIN pad"));
        auto info = parse_diin(body);
        if (!info) return std::unexpected(em_error::Diin{std::move(info.error())});
        w.diin = std::move(*info);
      } else {
        // Later DIIN chunks are only counted: passed over, never held.
        VN_TRY(skip(r, len, size, "DIIN body"));
        VN_TRY(skip_pad(r, len, size, "DIIN pad"));
      }
      w.diin_chunks = saturating_add(w.diin_chunks, 1);
    } else if (is(id, "ID3 ")) {
      // The count goes up before the test, so exactly kEmMaxId3Chunks chunks are accepted and the
      // next one fails.
      if (++id3_chunks > kEmMaxId3Chunks) return std::unexpected(inconsistent("too many ID3 chunks"));
      VN_TRY(check_body_cap(size, "ID3 chunk larger than 16 MiB"));
      VN_TRY_ASSIGN(const Bytes body, read_body(r, size, "ID3 body"));
      VN_TRY(skip_pad(r, len, size, "ID3 pad"));
      // An empty chunk adds a default tag without being parsed, which keeps one entry in the list
      // per ID3 chunk.
      if (body.empty()) {
        w.id3_tags.emplace_back();
      } else {
        auto tag = parse_id3_tag(body);
        if (!tag) return std::unexpected(em_error::Id3{std::move(tag.error())});
        w.id3_tags.push_back(std::move(*tag));
      }
    } else {
      VN_TRY(skip(r, len, pad, "skip chunk"));
    }
  }
  return finish(std::move(w));
}

EmResult<EditedMaster> read_edited_master(const std::string& path) {
  auto file = File::open_regular(path);
  if (!file) return std::unexpected(em_error::Io{file.error().io_class()});
  // The length has to be asked for before the file is moved into the reader.
  auto len = file->size();
  if (!len) return std::unexpected(em_error::Io{len.error().io_class()});
  return read_edited_master_from(CountingReader(std::move(*file), kReadBufferBytes), *len);
}

// Returns an empty optional when there is no DIIN chunk or the first one has no usable markers;
// later DIIN chunks are not looked at. A damaged chunk on the way there is an error.
DffResult<std::optional<std::vector<DiinMarker>>> read_dff_markers(const std::string& path) {
  using R = std::optional<std::vector<DiinMarker>>;
  auto truncated = [] { return std::unexpected(dff_error::FieldTruncated{"track markers"}); };
  auto io_of = [](const IoError& e) { return std::unexpected(dff_error::Io{e.io_class()}); };
  auto file = File::open_regular(path);
  if (!file) return io_of(file.error());
  auto length = file->size();
  if (!length) return io_of(length.error());
  // The form header is 16 bytes: the id, an 8-byte size and the form type at offset 12.
  std::uint8_t h[16];
  if (auto got = file->pread(h, 0); !got) {
    return io_of(got.error());
  } else if (*got < sizeof h) {
    return truncated();
  }
  if (std::memcmp(h, "FRM8", 4) != 0 || std::memcmp(h + 12, "DSD ", 4) != 0) return std::unexpected(dff_error::NotDsdiff{});
  // Holds where the current chunk's body starts, with its 12-byte header just before it. The first
  // header follows the 16-byte form header, hence 28.
  std::uint64_t body_start = 28;
  for (;;) {
    // A remainder too short for a header ends the search quietly as no markers.
    if (*length < body_start) return R{};
    std::uint8_t ch[12];
    if (auto got = file->pread(ch, body_start - 12); !got) {
      return io_of(got.error());
    } else if (*got < sizeof ch) {
      return truncated();
    }
    const std::uint64_t size = raw::u64be(ch + 4);
    std::uint64_t body_end;
    if (__builtin_add_overflow(body_start, size, &body_end) || body_end > *length) return truncated();
    if (std::memcmp(ch, "DIIN", 4) != 0) {
      // Steps over the body, its pad byte and the next header. From 28 with a size of 5, the body
      // ends at 33, the pad makes it 34 and the next body starts at 46.
      body_start = saturating_add(saturating_add(body_end, size & 1), 12);
      if (body_start == kMaxU64) return R{};
      continue;
    }
    // Checked before the buffer below is allocated at the declared size.
    if (size > kFileTagCap) return std::unexpected(dff_error::FieldTruncated{"DIIN body over 16 MiB"});
    Bytes body(static_cast<std::size_t>(size));
    if (auto got = file->pread(body, body_start); !got) {
      return io_of(got.error());
    } else if (*got < body.size()) {
      return truncated();
    }
    VN_TRY_ASSIGN(DiinInfo info, parse_diin(body));
    if (info.markers.empty()) return R{};
    return R{std::move(info.markers)};
  }
}

// Gives the distance in frames from the earliest program start to the earliest track start, in
// whatever order the markers come. A program start at 150 with tracks at 300 and 4500 gives 150.
// Without a program start the track position itself is returned, and a program start after the
// track gives 0 so that the unsigned difference cannot wrap.
std::optional<std::uint32_t> first_track_start_offset(std::span<const DiinMarker> markers) {
  std::optional<std::uint32_t> track, program;
  for (const DiinMarker& m : markers) {
    if (m.markType == mark_type::TrackStart && (!track || m.position < *track)) track = m.position;
    if (m.markType == mark_type::ProgramStart && (!program || m.position < *program)) program = m.position;
  }
  if (!track) return std::nullopt;
  if (!program) return track;
  return *program > *track ? 0 : *track - *program;
}

DffResult<std::vector<DiinMarker>> track_file_markers(const std::string& path) {
  if (is_dsf_path(path)) return std::vector<DiinMarker>{};
  auto markers = read_dff_markers(path);
  // An I/O failure is the one error passed on, so it has to be picked out first; a file that is
  // not DSDIFF or is malformed falls through to the next line and counts as having no markers.
  if (!markers && markers.error().is<dff_error::Io>()) return std::unexpected(std::move(markers.error()));
  if (!markers || !*markers) return std::vector<DiinMarker>{};
  return std::move(**markers);
}

DffResult<std::uint32_t> dff_pause_in_file(const std::string& path) {
  VN_TRY_ASSIGN(const std::vector<DiinMarker> markers, track_file_markers(path));
  // A file without a track start, or without usable markers at all, has a pause of 0.
  return first_track_start_offset(markers).value_or(0);
}

}  // namespace sacd::audio
