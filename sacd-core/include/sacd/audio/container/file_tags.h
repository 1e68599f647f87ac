// The descriptive texts of one track file: the trailing ID3v2 tag of a DSF
// file, or the "ID3 " chunks and the DIIN texts of a DSDIFF file. Nothing of
// the audio is read: sound chunks are passed over by seeking.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "sacd/audio/container/dff_read.h"
#include "sacd/audio/container/dsf_read.h"
#include "sacd/audio/container/id3.h"

namespace sacd::audio {

// The largest DSF trailing tag read, and the largest DSDIFF ID3 or DIIN chunk
// body the probe holds.
inline constexpr std::uint64_t kFileTagCap = 16u << 20;

// True when the path's extension is "dsf" in any letter case.
bool is_dsf_path(std::string_view path);

// The fields of the file's ID3 tags (for DSDIFF, the first chunk carrying a
// field wins), with a DIIN artist and title taking precedence over the tags'.
struct FileTags : Id3Tag {
  bool has_diin = false;  // a DSDIFF file whose DIIN chunk was read
  bool operator==(const FileTags&) const = default;
};

namespace file_tags_error {
struct Dff { DffReadError error; bool operator==(const Dff&) const = default; };
struct Dsf { DsfReadError error; bool operator==(const Dsf&) const = default; };
}  // namespace file_tags_error

class FileTagsError : public common::VariantError<file_tags_error::Dff, file_tags_error::Dsf> {
 public:
  using VariantError::VariantError;

  // The reason text of the container error inside.
  std::string text() const;
  // `Dff(NotDsdiff)`, `Dsf(MetadataTooLarge { size: 16777217 })`.
  std::string debug() const;
  // The AUDIO_READ_TEXTS code of the container error inside.
  std::uint8_t reason() const;
};

// DSF when the path's extension is "dsf", DSDIFF otherwise.
std::expected<FileTags, FileTagsError> probe_audio_file(const std::string& path);

// An empty field takes a copy of a present, non-empty text; otherwise nothing changes.
void fill_if_empty(std::string& field, const std::optional<std::string>& text);

}  // namespace sacd::audio
