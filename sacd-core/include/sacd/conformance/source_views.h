// The source-file views of the conformance rules: the head of a DSF file
// (`DsfHead`), the chunk structure of a DSDIFF file (`DffStructure`) and the
// ID3v2 tag a file carries, and the builders that make them from a file.
//
// The disc build never fills these views (its rules on source files answer
// NotApplicable); the builders serve the devtool, tests, fuzzing and benchmarks.
// They read through a ByteSource and never past its length, never allocate from
// a declared size, and read no sound data: a DsfHead is at most 65 558 bytes
// whatever the file's length, a DffStructure one bounded walk of chunk headers.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "sacd/audio/container/edit_master_read.h"
#include "sacd/base/bytes.h"
#include "sacd/conformance/rule.h"
#include "sacd/fs/byte_source.h"
#include "sacd/fs/fs_error.h"

namespace sacd::conformance {

using ChunkId = std::array<std::uint8_t, 4>;

// The view of a DSF file: its leading bytes, the bytes at its
// Pointer-to-Metadata and its length.
struct DsfHead {
  Bytes head;
  Bytes metadata;
  std::uint64_t file_len = 0;
  bool operator==(const DsfHead&) const = default;
};

// One chunk as the walk of a DSDIFF file met it.
struct ChunkEntry {
  std::uint64_t offset = 0;  // of its 12-byte header
  std::uint64_t size = 0;    // declared ckDataSize
  ChunkId id{};
  bool pad_ok = true;  // false exactly when size is odd and the pad byte is not 0x00
  bool operator==(const ChunkEntry&) const = default;
};

struct DffFver {
  std::uint64_t size = 0;
  std::array<std::uint8_t, 4> version{};
  bool operator==(const DffFver&) const = default;
};
struct DffComt {
  std::uint64_t size = 0;
  std::uint16_t num_comments = 0;
  std::uint32_t first_count = 0;
  std::uint16_t first_cmt_type = 0;
  std::uint16_t first_cmt_ref = 0;
  bool operator==(const DffComt&) const = default;
};
struct DffManf {
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  bool operator==(const DffManf&) const = default;
};
struct DffFs {
  std::uint64_t size = 0;
  std::uint32_t sample_rate = 0;
  bool operator==(const DffFs&) const = default;
};
struct DffCmpr {
  std::uint64_t size = 0;
  ChunkId compression_type{};
  std::uint8_t count = 0;
  bool operator==(const DffCmpr&) const = default;
};
struct DffAbss {
  std::uint64_t size = 0;
  std::uint16_t hours = 0;
  std::uint8_t minutes = 0;
  std::uint8_t seconds = 0;
  std::uint32_t samples = 0;
  bool operator==(const DffAbss&) const = default;
};
struct DffLsco {
  std::uint64_t size = 0;
  std::uint16_t ls_config = 0;
  bool operator==(const DffLsco&) const = default;
};
struct DffChnl {
  std::vector<ChunkId> ids;
  std::uint64_t size = 0;
  std::uint16_t num_channels = 0;
  bool operator==(const DffChnl&) const = default;
};
struct DffProp {
  std::optional<DffFs> fs;
  std::optional<DffCmpr> cmpr;
  std::optional<DffAbss> abss;
  std::optional<DffLsco> lsco;
  std::vector<ChunkEntry> local_chunks;
  std::optional<DffChnl> chnl;
  ChunkId prop_type{};
  bool operator==(const DffProp&) const = default;
};
struct DffFrte {
  std::uint64_t size = 0;
  std::uint16_t frame_rate = 0;
  bool operator==(const DffFrte&) const = default;
};
struct DffSound {
  std::optional<DffFrte> frte;
  std::vector<ChunkEntry> local_chunks;  // of a "DST " sound chunk
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  ChunkId id{};
  bool operator==(const DffSound&) const = default;
};

// The view of a DSDIFF file, chunk by chunk. An optional group is absent when
// the file has no such chunk or its fixed fields do not lie inside both the
// chunk and the file.
struct DffStructure {
  std::optional<std::uint64_t> frm8_size;
  std::optional<DffFver> fver;
  std::optional<DffComt> comt;
  std::optional<DffManf> manf;
  std::optional<DffProp> prop;
  std::optional<DffSound> sound;
  std::vector<ChunkEntry> frm8_chunks;
  std::vector<ChunkEntry> all_chunks;  // every chunk below FRM8, in file order
  std::uint64_t file_len = 0;
  bool chunks_fit_file = true;
  bool chunks_tile_containers = true;
  std::optional<ChunkId> outer_id;
  std::optional<ChunkId> form_type;
  bool operator==(const DffStructure&) const = default;
};

// The walk stops after this many chunks.
inline constexpr std::uint64_t kMaxWalkChunks = 4'000'000;
// The longest tag a builder takes.
inline constexpr std::uint64_t kMaxTagBytes = 16u << 20;
// The longest head of a DSF file a rule can look at: the data chunk header of
// the largest fmt chunk (65 508 bytes) ends there.
inline constexpr std::uint64_t kDsfHeadBytes = 65'548;

// The first 65 548 bytes (or the whole file), up to 10 bytes at a non-zero
// Pointer-to-Metadata that lies inside the file, and the length.
std::expected<DsfHead, FsError> build_dsf_head(const ByteSource& source);
// The file's bytes from its Pointer-to-Metadata to the end (at most 16 MiB);
// none when the pointer is 0, past the file or not readable from the head.
std::expected<std::optional<Bytes>, FsError> dsf_tag_bytes(const ByteSource& source, const DsfHead& head);

// One walk that descends FRM8 and, among its local chunks, PROP, "DST " and DIIN.
std::expected<DffStructure, FsError> build_dff_structure(const ByteSource& source);
// The body of the first "ID3 " local chunk of FRM8 (as much of it as the file
// holds, at most 16 MiB); none without one.
std::expected<std::optional<Bytes>, FsError> dff_tag_bytes(const ByteSource& source, const DffStructure& dff);

// The table entries of the rules on source files (families dsf, dff, em, mark, id3).
inline constexpr std::size_t kFirstSourceRule = 189;
inline constexpr std::size_t kLastSourceRule = 284;

// The views of one DSF or DSDIFF file, owned, and a subject over them.
struct SourceViews {
  std::optional<DsfHead> dsf_head;
  std::optional<DffStructure> dff;
  std::optional<Bytes> id3_tag;
  std::optional<audio::EditedMaster> edit_master;  // filled by the caller when it wants the Edited Master rules

  // A subject with an empty typed disc, no image and these views; it refers
  // to this object, which must outlive it.
  CheckSubject subject() const;
};

// A file that begins with "DSD " gets a DsfHead, one that begins with "FRM8" a
// DffStructure, each with its tag; any other file gives none.
std::expected<std::optional<SourceViews>, FsError> build_source_views(const ByteSource& source);

}  // namespace sacd::conformance
