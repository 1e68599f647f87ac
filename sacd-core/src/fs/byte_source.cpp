/*
 * Gives the file-system readers bounds-checked random access to an image that is either bytes in
 * memory or an open file. Both public reads, into a caller's span or into a fresh buffer, pass
 * check_window before fill copies anything, so fill itself relies on a valid range. File reads
 * also take a busy flag, shared with hold(), and fail when it is already taken. The two volume
 * probes at the end use these reads to test sector identifiers without parsing further.
 */
#include "sacd/fs/byte_source.h"

#include <array>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

namespace sacd {

ByteSource ByteSource::memory(ByteView bytes) { return ByteSource(MemorySource{bytes}); }

std::expected<ByteSource, FsError> ByteSource::from_file(File file) {
  auto size = file.size();
  if (!size) return std::unexpected(fs_error::Io{size.error().system_text()});
  return ByteSource(FileSource{*size, std::move(file)});
}

std::expected<ByteSource, FsError> ByteSource::open_file(const std::string& path) {
  auto file = File::open_read(path);
  if (!file) return std::unexpected(fs_error::Io{file.error().system_text()});
  return from_file(std::move(*file));
}

std::uint64_t ByteSource::length() const {
  if (auto* m = std::get_if<MemorySource>(&v_)) return m->bytes.size();
  return std::get<FileSource>(v_).length;
}

// Claims the busy flag of a file source; while it is set, fill returns the re-entrant Io error. If
// the flag was already set, or the source is in memory, the Hold carries null and so leaves the
// existing holder's claim alone.
ByteSource::Hold ByteSource::hold() const {
  if (auto* f = std::get_if<FileSource>(&v_)) {
    if (!f->busy->exchange(true)) return Hold(f->busy.get());
  }
  return Hold(nullptr);
}

std::expected<void, FsError> ByteSource::check_window(std::uint64_t offset, std::uint64_t len) const {
  if (len > kMaxReadWindow) {
    return std::unexpected(FsError::unrecognised(fmt::format(
        "file-system read window of {} bytes exceeds the {}-byte maximum (corrupt length field?)", len,
        kMaxReadWindow)));
  }
  std::uint64_t end = 0;
  if (__builtin_add_overflow(offset, len, &end)) return std::unexpected(fs_error::Truncated{offset, len, 0});
  const std::uint64_t total = length();
  // With 100 bytes in total, offset 90 and len 20 give end 110 and Truncated{90, 20, 10}. An
  // offset past the end reports 0, because the subtraction would wrap.
  if (end > total) return std::unexpected(fs_error::Truncated{offset, len, offset > total ? 0 : total - offset});
  return {};
}

std::expected<void, FsError> ByteSource::fill(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (auto* m = std::get_if<MemorySource>(&v_)) {
    if (!out.empty()) std::memcpy(out.data(), m->bytes.data() + offset, out.size());
    return {};
  }
  const FileSource& f = std::get<FileSource>(v_);
  if (f.busy->exchange(true)) return std::unexpected(fs_error::Io{"internal: re-entrant ByteSource read"});
  const Hold release(f.busy.get());  // released on every path below
  std::size_t got = 0;
  // pread may return fewer bytes than asked, so each pass continues at offset + got until the span
  // is full or a read yields 0.
  while (got < out.size()) {
    auto n = f.file.pread(out.subspan(got), offset + got);
    if (!n) return std::unexpected(fs_error::Io{n.error().system_text()});
    if (*n == 0) break;  // the file ended early: it shrank after the source was made
    got += *n;
  }
  if (got < out.size()) return std::unexpected(fs_error::Truncated{offset, out.size(), got});
  return {};
}

std::expected<void, FsError> ByteSource::read_into(std::uint64_t offset, std::span<std::uint8_t> out) const {
  VN_TRY(check_window(offset, out.size()));
  return fill(offset, out);
}

std::expected<Bytes, FsError> ByteSource::read_at(std::uint64_t offset, std::uint64_t len) const {
  VN_TRY(check_window(offset, len));  // before anything is allocated
  Bytes out(static_cast<std::size_t>(len));
  VN_TRY(fill(offset, out));
  return out;
}

namespace {

std::expected<bool, FsError> has_identifier_at(const ByteSource& source, std::uint64_t sector,
                                               std::initializer_list<std::string_view> ids) {
  auto bytes = source.read_at(sector * kFsSector + 1, 5);
  if (!bytes) return std::unexpected(bytes.error());
  const std::string_view got(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  for (std::string_view id : ids) {
    if (got == id) return true;
  }
  return false;
}

}  // namespace

std::expected<bool, FsError> recognise_volume(const ByteSource& source) {
  if (source.length() < 17 * kFsSector) return false;
  auto cd = has_identifier_at(source, 16, {"CD001"});
  // An error and a match both end the probe here; only a plain "no" goes on to the other
  // identifiers.
  if (!cd || *cd) return cd;
  for (std::uint64_t s = 16; s <= 31; ++s) {
    if ((s + 1) * kFsSector > source.length()) return false;
    auto ext = has_identifier_at(source, s, {"BEA01", "NSR02", "NSR03", "TEA01"});
    if (!ext || *ext) return ext;
  }
  return false;
}

std::expected<bool, FsError> has_iso9660(const ByteSource& source) {
  // The five identifier bytes follow byte 0 of sector 16, so 6 bytes of that sector are enough.
  if (source.length() < 16 * kFsSector + 6) return false;
  return has_identifier_at(source, 16, {"CD001"});
}

}  // namespace sacd
