// DSF and DSDIFF fixture writers and a small DSDIFF reader.
#include "velnomar/testkit/dsd_files.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "sacd/base/bytes.h"

namespace velnomar::testkit {
namespace {

// Swaps the nibbles, then the bit pairs in each, then neighbouring bits: 0x01 becomes 0x10, 0x40,
// 0x80. It is its own inverse, so dsf_bytes and read_dsf share it.
std::uint8_t reverse_bits(std::uint8_t b) {
  b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  b = static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
  return b;
}

// DSF channel type for a channel count (1 mono, 2 stereo, 3 three channels,
// 4 quad, 6 five channels, 7 5.1).
std::uint32_t dsf_channel_type(std::uint32_t channels) {
  switch (channels) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 4: return 4;
    case 5: return 6;
    case 6: return 7;
    // A count without a type gives 0 instead of failing; DsfFields::channel_type can override it.
    default: return 0;
  }
}

// Each id is exactly four characters, padded with spaces, as a chunk stores it. For 2, 5 and 6
// channels `c` must be below `channels`, since it indexes the table directly; the numbered ids
// wrap, so channel 8 is "C000" again.
const char* dff_channel_id(std::uint32_t channels, std::uint32_t c) {
  static const char* const kStereo[2] = {"SLFT", "SRGT"};
  static const char* const kFive[5] = {"MLFT", "MRGT", "C   ", "LS  ", "RS  "};
  static const char* const kSix[6] = {"MLFT", "MRGT", "C   ", "LFE ", "LS  ", "RS  "};
  static const char* const kOther[8] = {"C000", "C001", "C002", "C003", "C004", "C005", "C006", "C007"};
  if (channels == 1) return "C   ";
  if (channels == 2) return kStereo[c];
  if (channels == 5) return kFive[c];
  if (channels == 6) return kSix[c];
  return kOther[c & 7];
}

std::string id_text(sacd::ByteView v) { return std::string(reinterpret_cast<const char*>(v.data()), v.size()); }

}  // namespace

Bytes dsf_bytes(const DsdAudio& audio) { return dsf_bytes(audio, DsfFields{}); }

// Header values come from `f` where it sets them and are computed otherwise, so a test can declare
// a wrong size while the real layout stays as computed. 5000 bytes per channel in stereo take 2
// blocks each: 16384 data bytes, and 28 + 52 + 12 + 16384 = 16476 for the file without extras.
Bytes dsf_bytes(const DsdAudio& audio, const DsfFields& f) {
  constexpr std::uint32_t kBlock = 4096;
  const std::uint64_t n = audio.bytes_per_channel();
  const std::uint64_t blocks = (n + kBlock - 1) / kBlock;
  const std::uint64_t data_size = blocks * kBlock * audio.channels;
  const std::uint64_t fmt_size = 52 + f.fmt_extra.size();
  const std::uint64_t file_size = 28 + fmt_size + 12 + data_size + f.trailing_tag.size();
  sacd::ByteBuilder b;
  b.append(f.dsd_id).u64le(f.dsd_size).u64le(f.total_file_size.value_or(file_size));
  // The tag is the last thing in the file, so its offset is the file size less its length; 0
  // stands for no tag.
  b.u64le(f.metadata_pointer.value_or(f.trailing_tag.empty() ? 0 : file_size - f.trailing_tag.size()));
  b.append(f.fmt_id).u64le(f.fmt_size.value_or(fmt_size)).u32le(f.format_version).u32le(f.format_id);
  b.u32le(f.channel_type.value_or(dsf_channel_type(audio.channels))).u32le(f.channel_num.value_or(audio.channels));
  // Counts one-bit samples per channel without the block padding, which lets read_dsf drop that
  // padding again.
  b.u32le(f.sampling_frequency).u32le(f.bits_per_sample).u64le(f.sample_count.value_or(n * 8));
  b.u32le(f.block_size).u32le(f.reserved);
  b.append(sacd::ByteView(f.fmt_extra));
  b.append(f.data_id).u64le(f.data_size.value_or(12 + data_size));
  Bytes out = b.take();
  std::size_t at = out.size();
  // Zero-fills the whole data area first, so the unused rest of a short last block needs no step
  // of its own.
  out.resize(at + data_size, 0);
  for (std::uint64_t blk = 0; blk < blocks; ++blk) {
    for (std::uint32_t c = 0; c < audio.channels; ++c) {
      const std::uint64_t from = blk * kBlock;
      const std::uint64_t len = std::min<std::uint64_t>(kBlock, n - from);
      // Whole blocks alternate between channels: in stereo, block 1 of channel 1 is the fourth
      // block, at 3 * 4096 = 12288.
      std::uint8_t* dst = out.data() + at + (blk * audio.channels + c) * kBlock;
      const std::uint8_t* src = audio.planes[c].data() + from;
      for (std::uint64_t i = 0; i < len; ++i) dst[i] = reverse_bits(src[i]);
    }
  }
  out.insert(out.end(), f.trailing_tag.begin(), f.trailing_tag.end());
  return out;
}

// Looks at direct children only and returns the first match. The pointer goes into `children`, so
// adding or removing children there can leave it dangling.
DffChunk* DffChunk::find(std::string_view child_id) {
  for (DffChunk& c : children) {
    if (c.id == child_id) return &c;
  }
  return nullptr;
}

// Drops every direct child with this id; without a match nothing changes.
void DffChunk::remove(std::string_view child_id) {
  std::erase_if(children, [&](const DffChunk& c) { return c.id == child_id; });
}

// Goes before the first match. Without one, find_if returns the end and the chunk is appended.
void DffChunk::insert_before(std::string_view child_id, DffChunk chunk) {
  auto it = std::find_if(children.begin(), children.end(), [&](const DffChunk& c) { return c.id == child_id; });
  children.insert(it, std::move(chunk));
}

DffChunk dff_chunk(std::string_view id, Bytes body) { return DffChunk{std::string(id), std::move(body), {}, {}, true}; }

namespace {
// Writes a zero size, then the body and the children, and patches the size once it is known. The
// body comes first so that a form type such as "SND " precedes the subchunks.
void write_chunk(sacd::ByteBuilder& b, const DffChunk& c) {
  b.append(c.id);
  const std::size_t size_at = b.size();
  b.u64be(0);
  b.append(sacd::ByteView(c.body));
  for (const DffChunk& child : c.children) write_chunk(b, child);
  // Leaves out the 12-byte header but counts the children with their pad bytes: a 4-byte body and
  // a child holding 3 bytes give 4 + 12 + 3 + 1 = 20.
  const std::uint64_t size = b.size() - size_at - 8;
  (void)b.patch_u64be(size_at, c.declared_size.value_or(size));
  // The pad follows the real size even when another is declared, and is not counted in it.
  if ((size & 1) && c.pad) b.u8(0);
}
Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
}  // namespace

Bytes dff_write(const DffChunk& root) {
  sacd::ByteBuilder b;
  write_chunk(b, root);
  return b.take();
}

Bytes dff_u32_body(std::uint32_t value) {
  sacd::ByteBuilder b;
  b.u32be(value);
  return b.take();
}

Bytes dff_chnl_body(const std::vector<std::string>& ids) {
  sacd::ByteBuilder b;
  b.u16be(static_cast<std::uint16_t>(ids.size()));
  for (const std::string& id : ids) b.append(id);
  return b.take();
}

// The type is followed by a length byte and the name. "not compressed" makes 4 + 1 + 14 = 19
// bytes, an odd size that write_chunk pads; "DST Encoded" makes 16.
Bytes dff_cmpr_body(std::string_view type) {
  const std::string_view name = type == "DST " ? std::string_view("DST Encoded") : std::string_view("not compressed");
  sacd::ByteBuilder b;
  b.append(type).u8(static_cast<std::uint8_t>(name.size())).append(name);
  return b.take();
}

Bytes dff_frte_body(std::uint32_t frames, std::uint16_t rate) {
  sacd::ByteBuilder b;
  b.u32be(frames).u16be(rate);
  return b.take();
}

std::vector<std::string> dff_channel_ids(std::uint32_t channels) {
  std::vector<std::string> ids;
  for (std::uint32_t c = 0; c < channels; ++c) ids.emplace_back(dff_channel_id(channels, c), 4);
  return ids;
}

namespace {
// Builds what both sound kinds share; the callers append the sound chunk after PROP. The rate is
// kDsd64Rate whatever the audio.
DffChunk dff_form(std::uint32_t channels, bool dst) {
  DffChunk prop{"PROP", text_bytes("SND "), {}, {}, true};
  prop.children = {dff_chunk("FS  ", dff_u32_body(kDsd64Rate)), dff_chunk("CHNL", dff_chnl_body(dff_channel_ids(channels))),
                   dff_chunk("CMPR", dff_cmpr_body(dst ? "DST " : "DSD "))};
  DffChunk form{"FRM8", text_bytes("DSD "), {}, {}, true};
  form.children = {dff_chunk("FVER", dff_u32_body(0x01050000)), std::move(prop)};
  return form;
}
}  // namespace

// Returns the tree, not bytes, so a test can change it with find, remove or insert_before ahead of
// dff_write.
DffChunk dff_layout(const DsdAudio& audio) {
  DffChunk form = dff_form(audio.channels, false);
  form.children.push_back(dff_chunk("DSD ", audio.interleaved()));
  return form;
}

Bytes dff_bytes(const DsdAudio& audio) { return dff_write(dff_layout(audio)); }

DffChunk dff_dst_layout(std::uint32_t channels, const std::vector<Bytes>& frames) {
  DffChunk form = dff_form(channels, true);
  DffChunk sound{"DST ", {}, {}, {}, true};
  // FRTE states the frame count and precedes the frames, each of which becomes one DSTF chunk.
  sound.children.push_back(dff_chunk("FRTE", dff_frte_body(static_cast<std::uint32_t>(frames.size()))));
  for (const Bytes& f : frames) sound.children.push_back(dff_chunk("DSTF", f));
  form.children.push_back(std::move(sound));
  return form;
}

Bytes dff_dst_bytes(std::uint32_t channels, const std::vector<Bytes>& frames) {
  return dff_write(dff_dst_layout(channels, frames));
}

std::string DsdFileError::text() const {
  using namespace dsd_file;
  return visit(common::overloaded{
      [](const NotDsdiff&) { return std::string("not a DSDIFF file"); },
      [](const ChunkOverrun& e) { return "chunk " + e.id + " runs past " + std::string(e.container); },
      [](const PropNotSound&) { return std::string("PROP is not SND"); },
      [](const ShortChunk& e) { return "short " + std::string(e.id) + " chunk"; },
      [](const UnknownCompression& e) { return "unknown compression type " + e.type; },
      [](const MissingProperties&) { return std::string("missing PROP properties"); },
      [](const MissingSound& e) { return std::string(e.dst ? "missing DST sound chunk" : "missing DSD sound chunk"); },
      [](const NotDsf&) { return std::string("not a DSF file"); },
      [](const DsfFmtMissing&) { return std::string("DSF fmt chunk missing"); },
      [](const DsfUnsupported&) { return std::string("unsupported DSF format"); },
      [](const DsfDataMissing&) { return std::string("DSF data chunk missing"); },
      [](const DsfDataTruncated&) { return std::string("DSF data truncated"); },
  });
}

// Walks the top-level chunks, skips unknown ones and checks only at the end that the needed ones
// were seen, so PROP and the sound may come in either order.
std::expected<DffContents, DsdFileError> read_dff(const Bytes& file) {
  using namespace dsd_file;
  const sacd::ByteView v(file);
  sacd::ByteReader top(v);
  auto id = top.bytes(4);
  auto size = top.u64be();
  auto form = top.bytes(4);
  if (!id || !size || !form || id_text(*id) != "FRM8" || id_text(*form) != "DSD ") return std::unexpected(NotDsdiff{});
  // The declared size starts after the 12-byte header: 100 puts the end at 112, or at the file's
  // end if that comes first.
  const std::uint64_t end = std::min<std::uint64_t>(12 + *size, file.size());
  DffContents out;
  bool have_cmpr = false;
  bool have_sound = false;
  // A full header must fit before the end, which is why the id and size below are dereferenced
  // unchecked. Fewer than 12 left-over bytes are ignored.
  while (top.pos() + 12 <= end) {
    const std::string cid = id_text(*top.bytes(4));
    const std::uint64_t csize = *top.u64be();
    const std::size_t body = top.pos();
    // Compares with the room left instead of adding, so a huge size cannot wrap; `body` is at most
    // `end` here.
    if (csize > end - body) return std::unexpected(ChunkOverrun{cid, "the end of the file"});
    sacd::ByteReader ck(v.subspan(body, static_cast<std::size_t>(csize)));
    if (cid == "PROP") {
      auto type = ck.bytes(4);
      if (!type || id_text(*type) != "SND ") return std::unexpected(PropNotSound{});
      while (ck.remaining() >= 12) {
        const std::string sid = id_text(*ck.bytes(4));
        const std::uint64_t ssize = *ck.u64be();
        if (ssize > ck.remaining()) return std::unexpected(ChunkOverrun{sid, "PROP"});
        sacd::ByteReader sub(*ck.bytes(static_cast<std::size_t>(ssize)));
        // Tolerates a missing pad byte after the last odd-sized subchunk.
        if (ssize & 1) (void)ck.skip(std::min<std::size_t>(1, ck.remaining()));
        if (sid == "FS  ") {
          auto fs = sub.u32be();
          if (!fs) return std::unexpected(ShortChunk{"FS"});
          out.sample_rate = *fs;
        } else if (sid == "CHNL") {
          auto n = sub.u16be();
          if (!n) return std::unexpected(ShortChunk{"CHNL"});
          out.channels = *n;
        } else if (sid == "CMPR") {
          auto cmpr = sub.bytes(4);
          if (!cmpr) return std::unexpected(ShortChunk{"CMPR"});
          const std::string t = id_text(*cmpr);
          if (t == "DST ") {
            out.dst = true;
          } else if (t != "DSD ") {
            return std::unexpected(UnknownCompression{t});
          }
          have_cmpr = true;
        }
      }
    } else if (cid == "DSD ") {
      auto data = ck.bytes(static_cast<std::size_t>(csize));
      // A later "DSD " chunk replaces this data, whereas DSTF frames accumulate.
      out.dsd.assign(data->begin(), data->end());
      have_sound = true;
    } else if (cid == "DST ") {
      while (ck.remaining() >= 12) {
        const std::string sid = id_text(*ck.bytes(4));
        const std::uint64_t ssize = *ck.u64be();
        if (ssize > ck.remaining()) return std::unexpected(ChunkOverrun{sid, "the DST chunk"});
        auto data = *ck.bytes(static_cast<std::size_t>(ssize));
        if (ssize & 1) (void)ck.skip(std::min<std::size_t>(1, ck.remaining()));
        if (sid == "FRTE") {
          sacd::ByteReader fr(data);
          auto nf = fr.u32be();
          auto rate = fr.u16be();
          if (!nf || !rate) return std::unexpected(ShortChunk{"FRTE"});
          // Kept beside the frames and not compared with them, so a caller can check the two
          // counts itself.
          out.declared_frames = *nf;
          out.frame_rate = *rate;
        } else if (sid == "DSTF") {
          out.frames.emplace_back(data.begin(), data.end());
        }
      }
      have_sound = true;
    }
    // Steps by the declared size, not by what was parsed, so unread content is skipped: 19 bytes
    // advance by 20.
    const std::uint64_t next = body + csize + (csize & 1);
    if (next > end) break;
    (void)top.seek(static_cast<std::size_t>(next));
  }
  // A missing FS is no error; sample_rate then keeps its initial value.
  if (!have_cmpr || out.channels == 0) return std::unexpected(MissingProperties{});
  if (!have_sound) return std::unexpected(MissingSound{out.dst});
  return out;
}

std::expected<DsfContents, DsdFileError> read_dsf(const Bytes& file) {
  using namespace dsd_file;
  constexpr std::uint32_t kBlock = 4096;
  const sacd::ByteView v(file);
  // Tests the position before subtracting, so an offset beyond the file cannot wrap, and asks for
  // a full 12-byte header.
  auto chunk_at = [&](std::uint64_t at, const char* id) {
    return at <= v.size() && v.size() - at >= 12 && std::memcmp(v.data() + at, id, 4) == 0;
  };
  if (!chunk_at(0, "DSD ")) return std::unexpected(NotDsf{});
  // The first chunk's size counts from the file's start, so it is also the offset of "fmt ".
  const std::uint64_t fmt = *sacd::read_u64le(v, 4);
  // With 52 bytes present, the fixed-offset reads below, the last ending at fmt + 48, cannot fail.
  if (!chunk_at(fmt, "fmt ") || !sacd::in_bounds(v, fmt, 52)) return std::unexpected(DsfFmtMissing{});
  const std::uint32_t channels = *sacd::read_u32le(v, fmt + 24);
  DsfContents out;
  out.sample_rate = *sacd::read_u32le(v, fmt + 28);
  const std::uint32_t bits = *sacd::read_u32le(v, fmt + 32);
  const std::uint64_t samples = *sacd::read_u64le(v, fmt + 36);
  const std::uint32_t block = *sacd::read_u32le(v, fmt + 44);
  if (bits != 1 || block != kBlock || channels < 1 || channels > 6) return std::unexpected(DsfUnsupported{});
  const std::uint64_t fmt_size = *sacd::read_u64le(v, fmt + 4);
  if (fmt_size > v.size() - fmt) return std::unexpected(DsfDataMissing{});
  const std::uint64_t data = fmt + fmt_size;
  if (!chunk_at(data, "data")) return std::unexpected(DsfDataMissing{});
  // Whole bytes only; up to 7 trailing samples are dropped. 40000 samples give 5000 bytes and 2
  // blocks.
  const std::uint64_t per_channel = samples / 8;
  const std::uint64_t blocks = (per_channel + kBlock - 1) / kBlock;
  // Divides the bytes present instead of multiplying the claimed count, which could overflow, and
  // does so before the planes are allocated. 16384 bytes in stereo hold 16384 / 4096 / 2 = 2
  // blocks per channel.
  if (blocks > (v.size() - data - 12) / kBlock / channels) return std::unexpected(DsfDataTruncated{});
  out.audio.channels = channels;
  out.audio.planes.assign(channels, Bytes(per_channel));
  const std::uint8_t* base = v.data() + data + 12;
  for (std::uint64_t i = 0; i < per_channel; ++i) {
    const std::uint64_t b = i / kBlock;
    for (std::uint32_t c = 0; c < channels; ++c) {
      // Undoes the block layout of dsf_bytes: byte 5000 of channel 1 in stereo lies in block 1, at
      // 3 * 4096 + 904 = 13192.
      out.audio.planes[c][i] = reverse_bits(base[(b * channels + c) * kBlock + i % kBlock]);
    }
  }
  return out;
}

// An empty file succeeds with `out` empty; if the open fails, `out` is left as it was.
bool read_file_bytes(const std::string& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool write_file_bytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes, so a late write error still reaches the result; a failed open also ends up as
  // false.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace velnomar::testkit
