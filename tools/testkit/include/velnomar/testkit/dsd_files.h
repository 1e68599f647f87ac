// Writers of DSF, plain DSDIFF and DSDIFF with DST sound, and a small DSDIFF
// reader, for fixtures and the devtool. Test support only: the product's own
// container readers are separate.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "velnomar/testkit/dsd_signal.h"

namespace velnomar::testkit {

using Bytes = std::vector<std::uint8_t>;

// DSF: "DSD ", "fmt " and "data" chunks; sample data in 4096-byte blocks per
// channel, least significant bit first, the last block zero-padded.
Bytes dsf_bytes(const DsdAudio& audio);

// Fault knobs of the DSF writer: every header field, left unset for the value
// the audio implies, plus fmt extension bytes and a trailing tag (its offset
// goes into the metadata pointer unless that is set).
struct DsfFields {
  std::string dsd_id = "DSD ";
  std::uint64_t dsd_size = 28;
  std::optional<std::uint64_t> total_file_size;
  std::optional<std::uint64_t> metadata_pointer;
  std::string fmt_id = "fmt ";
  std::optional<std::uint64_t> fmt_size;  // default 52 + fmt_extra
  std::uint32_t format_version = 1;
  std::uint32_t format_id = 0;
  std::optional<std::uint32_t> channel_type;
  std::optional<std::uint32_t> channel_num;
  std::uint32_t sampling_frequency = kDsd64Rate;
  std::uint32_t bits_per_sample = 1;
  std::optional<std::uint64_t> sample_count;
  std::uint32_t block_size = 4096;
  std::uint32_t reserved = 0;
  Bytes fmt_extra;
  std::string data_id = "data";
  std::optional<std::uint64_t> data_size;
  Bytes trailing_tag;
};
Bytes dsf_bytes(const DsdAudio& audio, const DsfFields& fields);

// A DSDIFF chunk as the kit writes it: `body` comes first (FRM8's form type,
// PROP's prop type, or the whole data of a leaf chunk), then the children.
// `declared_size` replaces the true size in the header; a pad byte follows an
// odd true size unless `pad` is false. Faults are edits of this tree.
struct DffChunk {
  std::string id;
  Bytes body;
  std::vector<DffChunk> children;
  std::optional<std::uint64_t> declared_size;
  bool pad = true;

  DffChunk* find(std::string_view child_id);  // first direct child with that id
  void remove(std::string_view child_id);     // every direct child with that id
  // Before the first direct child with that id; at the end when there is none.
  void insert_before(std::string_view child_id, DffChunk chunk);
};
DffChunk dff_chunk(std::string_view id, Bytes body);
Bytes dff_write(const DffChunk& root);

// Bodies of the property chunks, for edits.
Bytes dff_u32_body(std::uint32_t value);                                   // FVER, FS
Bytes dff_chnl_body(const std::vector<std::string>& ids);                  // numChannels + ids
Bytes dff_cmpr_body(std::string_view type);                                // "DSD " / "DST " + name
Bytes dff_frte_body(std::uint32_t frames, std::uint16_t rate = 75);
// The CHNL ids the kit writes for a channel count.
std::vector<std::string> dff_channel_ids(std::uint32_t channels);

// Plain DSDIFF: FRM8 "DSD " with FVER, PROP "SND " (FS, CHNL, CMPR "DSD "), then
// the byte-interleaved "DSD " sound chunk (most significant bit first).
DffChunk dff_layout(const DsdAudio& audio);
Bytes dff_bytes(const DsdAudio& audio);

// DSDIFF with DST sound: PROP with CMPR "DST ", then a "DST " chunk holding FRTE
// (frame count, 75 frames/s) and one DSTF chunk per frame (no DSTC).
DffChunk dff_dst_layout(std::uint32_t channels, const std::vector<Bytes>& frames);
Bytes dff_dst_bytes(std::uint32_t channels, const std::vector<Bytes>& frames);

struct DffContents {
  std::uint32_t channels = 0;
  std::uint32_t sample_rate = 0;
  bool dst = false;
  Bytes dsd;                    // plain: the interleaved sound data
  std::vector<Bytes> frames;    // DST: one entry per DSTF chunk
  std::uint32_t declared_frames = 0;  // DST: FRTE frame count
  std::uint16_t frame_rate = 0;       // DST: FRTE frame rate
};

namespace dsd_file {
struct NotDsdiff {
  bool operator==(const NotDsdiff&) const = default;
};
// A chunk longer than what holds it ("the end of the file", "PROP", "the DST chunk").
struct ChunkOverrun {
  std::string id;
  std::string_view container;
  bool operator==(const ChunkOverrun&) const = default;
};
struct PropNotSound {
  bool operator==(const PropNotSound&) const = default;
};
struct ShortChunk {
  std::string_view id;  // without its padding spaces
  bool operator==(const ShortChunk&) const = default;
};
struct UnknownCompression {
  std::string type;
  bool operator==(const UnknownCompression&) const = default;
};
struct MissingProperties {
  bool operator==(const MissingProperties&) const = default;
};
struct MissingSound {
  bool dst = false;
  bool operator==(const MissingSound&) const = default;
};
struct NotDsf {
  bool operator==(const NotDsf&) const = default;
};
struct DsfFmtMissing {
  bool operator==(const DsfFmtMissing&) const = default;
};
struct DsfUnsupported {
  bool operator==(const DsfUnsupported&) const = default;
};
struct DsfDataMissing {
  bool operator==(const DsfDataMissing&) const = default;
};
struct DsfDataTruncated {
  bool operator==(const DsfDataTruncated&) const = default;
};
}  // namespace dsd_file

// The refusal of a DSDIFF or DSF file; text() is a short English text.
class DsdFileError
    : public common::VariantError<dsd_file::NotDsdiff, dsd_file::ChunkOverrun, dsd_file::PropNotSound,
                                  dsd_file::ShortChunk, dsd_file::UnknownCompression, dsd_file::MissingProperties,
                                  dsd_file::MissingSound, dsd_file::NotDsf, dsd_file::DsfFmtMissing,
                                  dsd_file::DsfUnsupported, dsd_file::DsfDataMissing, dsd_file::DsfDataTruncated> {
 public:
  using VariantError::VariantError;
  std::string text() const;
};

// Reads a DSDIFF file held in memory.
std::expected<DffContents, DsdFileError> read_dff(const Bytes& file);

struct DsfContents {
  std::uint32_t sample_rate = 0;
  DsdAudio audio;  // planar, most significant bit first
};

// Reads a DSF file held in memory (1-bit samples, 4096-byte blocks, 1 to 6
// channels).
std::expected<DsfContents, DsdFileError> read_dsf(const Bytes& file);

bool read_file_bytes(const std::string& path, Bytes& out);
bool write_file_bytes(const std::string& path, const Bytes& bytes);

}  // namespace velnomar::testkit
