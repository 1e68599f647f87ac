/*
 * Reads descriptive tags from a DSF or DSDIFF file, choosing the reader by the path's extension.
 * The DSF reader follows one metadata pointer to a single ID3 tag. The DSDIFF reader walks the
 * chunks to the end, merging ID3 tags as they come and holding DIIN artist and title aside until
 * the walk is done. Either result is a FileTags, and either failure is wrapped in a FileTagsError
 * that remembers which reader failed.
 */
#include "sacd/audio/container/file_tags.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "chunk_math.h"
#include "sacd/audio/container/edit_master_read.h"

namespace sacd::audio {
namespace {

using Id = std::array<std::uint8_t, 4>;
using TagsResult = std::expected<FileTags, FileTagsError>;

using chunk::is;

// Every field still absent takes the tag's value; user items are appended
// unless one of the same name is there.
template <typename... Fields>
void fill_absent(Id3Tag& into, const Id3Tag& from, Fields... fields) {
  ((into.*fields ? void() : void(into.*fields = from.*fields)), ...);
}

// Earlier tags win: probe_dff calls this once per parsed ID3 chunk in file order, so a later chunk
// only fills gaps. Fields are passed as member pointers, and one left out of this list would be
// dropped from DSDIFF results.
void merge(FileTags& into, const Id3Tag& tag) {
  fill_absent(into, tag, &Id3Tag::title, &Id3Tag::artist, &Id3Tag::album, &Id3Tag::album_artist, &Id3Tag::genre,
              &Id3Tag::composer, &Id3Tag::publisher, &Id3Tag::copyright, &Id3Tag::isrc, &Id3Tag::performer,
              &Id3Tag::songwriter, &Id3Tag::catalog_number, &Id3Tag::track, &Id3Tag::track_total, &Id3Tag::disc,
              &Id3Tag::disc_total, &Id3Tag::year, &Id3Tag::date);
  for (const AudioTag& item : tag.user_texts) {
    // The search runs over the growing list, so a name repeated inside one tag is also added once.
    const bool present = std::any_of(into.user_texts.begin(), into.user_texts.end(),
                                     [&](const AudioTag& u) { return u.name == item.name; });
    if (!present) into.user_texts.push_back(item);
  }
}

DsfResult<FileTags> probe_dsf(const std::string& path) {
  using DE = DsfReadError;
  auto opened = CountingReader::open(path, kReadBufferBytes);
  if (!opened) return std::unexpected(dsf_error::Io{opened.error().io_class()});
  CountingReader& r = *opened;
  std::array<std::uint8_t, 4> id{};
  // A file too short to hold the id is reported as NotDsf, while a failing read keeps its own
  // error.
  if (auto got = r.read_some(id); !got) {
    return std::unexpected(DE::from_read_failure(got.error(), "DSD id"));
  } else if (*got < id.size() || !is(id, "DSD ")) {
    return std::unexpected(dsf_error::NotDsf{});
  }
  VN_TRY_ASSIGN(const std::uint64_t dsd_size, read_dsf_u64_plain(r, "DSD size"));
  if (dsd_size != 28) return std::unexpected(dsf_error::NotDsf{});
  VN_TRY_ASSIGN(const std::uint64_t total, read_dsf_u64_plain(r, "DSD totalFileSize"));
  VN_TRY_ASSIGN(const std::uint64_t meta, read_dsf_u64_plain(r, "DSD metadataPointer"));
  // A zero pointer means the file carries no tag, which is a success with nothing filled in.
  if (meta == 0) return FileTags{};

  // The tag is read where it lies; what the file holds bounds the buffer.
  auto file = File::open_regular(path);
  if (!file) return std::unexpected(dsf_error::Io{file.error().io_class()});
  auto length = file->size();
  if (!length) return std::unexpected(dsf_error::Io{length.error().io_class()});
  // Clamped to 0 when the pointer lies at or past the file's end, since the unsigned subtraction
  // would wrap.
  const std::uint64_t left = meta < *length ? *length - meta : 0;
  std::uint64_t want;
  // With a pointer at or past the declared total, the header gives no tag length, so the rest of
  // the file is taken. Asking for one byte more than the cap is what tells a tag of exactly the
  // cap from one that is too large.
  if (meta >= total) {
    want = std::min<std::uint64_t>(left, kFileTagCap + 1);
    if (want == kFileTagCap + 1) return std::unexpected(dsf_error::MetadataTooLarge{want});
  } else {
    // The header bounds the tag here. With total 1000 and meta 900, 100 bytes are declared; a file
    // of 950 bytes has only 50 left and fails as truncated, before a buffer is allocated.
    const std::uint64_t declared = total - meta;
    if (declared > kFileTagCap) return std::unexpected(dsf_error::MetadataTooLarge{declared});
    if (left < declared) return std::unexpected(dsf_error::FieldTruncated{"ID3 tag"});
    want = declared;
  }
  Bytes tag_bytes(static_cast<std::size_t>(want));
  if (auto got = file->pread(tag_bytes, meta); !got) {
    return std::unexpected(dsf_error::Io{got.error().io_class()});
  } else if (*got < tag_bytes.size()) {
    return std::unexpected(dsf_error::FieldTruncated{"ID3 tag"});
  }
  auto tag = parse_id3_tag(tag_bytes);
  if (!tag) {
    // Header flags the parser does not support count as no tag at all; other parse errors fail the
    // probe.
    if (tag.error().is<id3_error::UnsupportedFlags>()) return FileTags{};
    return std::unexpected(dsf_error::FieldTruncated{"ID3 metadata tag"});
  }
  FileTags out;
  // Only the Id3Tag part is assigned, so has_diin keeps its initial value for DSF files.
  static_cast<Id3Tag&>(out) = std::move(*tag);
  return out;
}

DffResult<FileTags> probe_dff(const std::string& path) {
  using namespace dff;
  auto opened = CountingReader::open(path, kReadBufferBytes);
  if (!opened) return std::unexpected(dff_error::Io{opened.error().io_class()});
  CountingReader& r = *opened;
  VN_TRY_ASSIGN(const std::optional<Id> form, read_top_chunk_id(r));
  if (!form || !is(*form, "FRM8")) return std::unexpected(dff_error::NotDsdiff{});
  // The form size is read to move past it and is not kept: the loop below ends when no further
  // chunk id is found.
  VN_TRY(read_field_u64(r, "FRM8 size"));
  VN_TRY_ASSIGN(const Id form_type, read_field_id(r, "FRM8 formType"));
  if (!is(form_type, "DSD ")) return std::unexpected(dff_error::NotDsdiff{});

  FileTags out;
  std::optional<std::string> diin_artist, diin_title;
  for (;;) {
    VN_TRY_ASSIGN(const std::optional<Id> id, read_top_chunk_id(r));
    if (!id) break;
    VN_TRY_ASSIGN(const std::uint64_t size, read_field_u64(r, "chunk size"));
    if (is(*id, "ID3 ")) {
      if (size > kFileTagCap) {
        // Too large to hold: counts as absent, like a tag that does not parse.
        VN_TRY(skip_field(r, size, "ID3 body"));
      } else {
        VN_TRY_ASSIGN(const Bytes body, read_field_bytes(r, size, "ID3 body"));
        if (auto tag = parse_id3_tag(body); tag) merge(out, *tag);
      }
      // An odd-sized body is followed by one pad byte. Both branches above stop right after the
      // body, so without this the next chunk id would be read one byte early.
      if (size & 1) VN_TRY(skip_pad_byte(r, "ID3 pad"));
    } else if (is(*id, "DIIN")) {
      // Unlike an oversized ID3 chunk, an oversized DIIN fails the whole probe.
      if (size > kFileTagCap) return std::unexpected(dff_error::FieldTruncated{"DIIN body over 16 MiB"});
      VN_TRY_ASSIGN(const Bytes body, read_field_bytes(r, size, "DIIN body"));
      if (size & 1) VN_TRY(skip_pad_byte(r, "DIIN pad"));
      VN_TRY_ASSIGN(DiinInfo info, parse_diin(body));
      out.has_diin = true;
      // Once set, the artist and title are kept, so a later DIIN chunk cannot replace them.
      if (!diin_artist) diin_artist = std::move(info.artist);
      if (!diin_title) diin_title = std::move(info.title);
    } else {
      VN_TRY(skip_field(r, chunk::padded(size), "skip chunk"));
    }
  }
  // Applied after the loop so that DIIN values override those from ID3 wherever the chunks lie in
  // the file.
  if (diin_title) out.title = std::move(diin_title);
  if (diin_artist) out.artist = std::move(diin_artist);
  return out;
}

}  // namespace

// The extension includes its dot, hence the length of 4. Case is ignored for ASCII letters:
// "a.DSF" matches, "a.dsf.bak" does not. The file itself is not opened.
bool is_dsf_path(std::string_view path) {
  const std::string ext = std::filesystem::path(path).extension().string();
  if (ext.size() != 4) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return lower(ext[1]) == 'd' && lower(ext[2]) == 's' && lower(ext[3]) == 'f';
}

std::string FileTagsError::text() const {
  return visit([](const auto& alt) { return alt.error.text(); });
}

std::string FileTagsError::debug() const {
  return visit(common::overloaded{
      [](const file_tags_error::Dff& d) { return "Dff(" + d.error.debug() + ")"; },
      [](const file_tags_error::Dsf& d) { return "Dsf(" + d.error.debug() + ")"; },
  });
}

// Each reader's error type has its own mapping to a code. A new alternative needs a handler here
// and in debug(), or the visit does not compile.
std::uint8_t FileTagsError::reason() const {
  return visit(common::overloaded{
      [](const file_tags_error::Dff& d) { return dff_error_reason(d.error); },
      [](const file_tags_error::Dsf& d) { return dsf_error_reason(d.error); },
  });
}

// Any extension other than .dsf goes to the DSDIFF reader, which turns down foreign content by its
// ids.
std::expected<FileTags, FileTagsError> probe_audio_file(const std::string& path) {
  if (is_dsf_path(path)) {
    auto tags = probe_dsf(path);
    if (!tags) return std::unexpected(file_tags_error::Dsf{std::move(tags.error())});
    return std::move(*tags);
  }
  auto tags = probe_dff(path);
  if (!tags) return std::unexpected(file_tags_error::Dff{std::move(tags.error())});
  return std::move(*tags);
}

// Never overwrites text already in the field; the value is copied, so `text` stays intact for the
// caller.
void fill_if_empty(std::string& field, const std::optional<std::string>& text) {
  if (field.empty() && text && !text->empty()) field = *text;
}

}  // namespace sacd::audio
