/*
 * Gives the conformance rules access to the parsed disc and to the raw image behind it, and runs
 * the scans that several rules share. Structures are located by adding up region sizes, the
 * resulting sector numbers are read from the image, and the bytes are compared or parsed into an
 * outcome. The helpers keep three situations apart: no image to read, a read that failed, and data
 * that could not be located or parsed. Most scans therefore remember what they could not judge and
 * let a definite failure in a later area take precedence. Files are opened per call, so no state
 * is kept between calls.
 */
#include "sacd/conformance/image_access.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <variant>

#include "common/error.h"
#include "sacd/base/checked.h"
#include "sacd/base/utf8.h"
#include "sacd/structures/track_pointer_lists.h"

namespace sacd::conformance {

namespace {

constexpr std::uint64_t kImageSectorBytes = 2048;

// The kind byte the readers report for a region: raw kinds as they stand,
// typed regions by the kind of the structure they hold.
std::uint8_t region_kind_byte(const Region& r) {
  if (auto kind = raw_region_kind(r)) return std::uint8_t(*kind);
  // The index is the position of the alternative in the Region variant, so reordering that variant
  // would silently change the kinds reported here.
  switch (r.index()) {
    case 1: return 1;   // MasterToc
    case 2: return 2;   // MasterText
    case 3: return 6;   // AreaToc
    case 4: return 7;   // Trl1
    case 5: return 8;   // Trl2
    case 6: return 9;   // Igl
    case 7: return 11;  // TrackText
    default: return 13;
  }
}

// Yields text such as "open failed: NotFound", with the kind of error but not the system's message
// or number.
std::string io_text(std::string_view op, const IoError& e) { return fmt::format("{} failed: {}", op, io_kind_name(e)); }

// The bytes of a Bytes region, or of a SourceSpan read from the image.
RegionBytes region_payload(const std::optional<std::string>& image_path, const Region& r, std::string_view what) {
  // Raw bytes already in memory are returned without needing an image. An empty result means there
  // is nothing to read, either because the region is a typed one or because there is no image; an
  // error inside the result means the read was attempted or refused.
  if (auto* b = std::get_if<region::Bytes>(&r)) return std::expected<Bytes, std::string>(b->bytes);
  auto* s = std::get_if<region::SourceSpan>(&r);
  if (!s || !image_path) return std::nullopt;
  // The length comes from the region, and the read allocates that many bytes, so the limit is
  // applied before the file is opened.
  if (s->len > MAX_LIST_REGION_BYTES)
    return std::expected<Bytes, std::string>(std::unexpected(fmt::format("{} is implausibly large ({} bytes)", what, s->len)));
  auto file = File::open_read(*image_path);
  if (!file) return std::expected<Bytes, std::string>(std::unexpected(io_text("open", file.error())));
  auto bytes = read_file_bytes_at(*file, s->offset, s->len);
  if (!bytes) return std::expected<Bytes, std::string>(std::unexpected(io_text("read", bytes.error())));
  return std::expected<Bytes, std::string>(std::move(*bytes));
}

}  // namespace

std::string_view io_kind_name(const IoError& e) {
  // An unexpected end of file is a flag of its own, so it is tested before the error number is
  // looked at.
  if (e.eof) return "UnexpectedEof";
  switch (e.err) {
    case ENOENT: return "NotFound";
    case EACCES:
    case EPERM: return "PermissionDenied";
    case ECONNREFUSED: return "ConnectionRefused";
    case ECONNRESET: return "ConnectionReset";
    case EHOSTUNREACH: return "HostUnreachable";
    case ENETUNREACH: return "NetworkUnreachable";
    case ECONNABORTED: return "ConnectionAborted";
    case ENOTCONN: return "NotConnected";
    case EADDRINUSE: return "AddrInUse";
    case EADDRNOTAVAIL: return "AddrNotAvailable";
    case ENETDOWN: return "NetworkDown";
    case EPIPE: return "BrokenPipe";
    case EEXIST: return "AlreadyExists";
    // On Linux EWOULDBLOCK has the same value as EAGAIN, so it arrives here too; a separate case
    // would be a duplicate label.
    case EAGAIN: return "WouldBlock";
    case ENOTDIR: return "NotADirectory";
    case EISDIR: return "IsADirectory";
    case ENOTEMPTY: return "DirectoryNotEmpty";
    case EROFS: return "ReadOnlyFilesystem";
    case ELOOP: return "FilesystemLoop";
    case ESTALE: return "StaleNetworkFileHandle";
    case EINVAL: return "InvalidInput";
    case ETIMEDOUT: return "TimedOut";
    case ENOSPC: return "StorageFull";
    case ESPIPE: return "NotSeekable";
    case EDQUOT: return "FilesystemQuotaExceeded";
    case EFBIG: return "FileTooLarge";
    case EBUSY: return "ResourceBusy";
    case ETXTBSY: return "ExecutableFileBusy";
    case EDEADLK: return "Deadlock";
    case EXDEV: return "CrossesDevices";
    case EMLINK: return "TooManyLinks";
    case ENAMETOOLONG: return "InvalidFilename";
    case E2BIG: return "ArgumentListTooLong";
    case EINTR: return "Interrupted";
    case ENOSYS: return "Unsupported";
    case ENOMEM: return "OutOfMemory";
    default: return "Other";
  }
}

// ---- region walk -------------------------------------------------------

const Region* region_at(std::span<const Region> regions, std::uint64_t lsn) {
  // Finds the region that starts exactly at the given sector, taking the first region to start at
  // byte 0. LSN 510 becomes byte 1044480, and the sizes before it must add up to just that.
  auto target = checked_mul(lsn, kImageSectorBytes, "");
  if (!target) return nullptr;
  std::uint64_t offset = 0;
  for (const Region& r : regions) {
    if (offset == *target) return &r;
    auto next = checked_add(offset, region_size(r), "");
    // Once the next region would start beyond the target, the target lies inside the current one.
    // That counts as not found, since callers want the start of a structure.
    if (!next || *next > *target) return nullptr;
    offset = *next;
  }
  return nullptr;
}

const MasterToc* master_toc_of(const TypedDisc& disc) {
  // The Master TOC is expected at LSN 510. A region there that was kept raw gives null, the same
  // as no region.
  const Region* r = region_at(disc.master_regions, 510);
  auto* m = r ? std::get_if<region::MasterToc>(r) : nullptr;
  return m ? &m->record : nullptr;
}

const AreaToc* area_toc_of(const DiscArea& area) {
  // Only the first copy of the Area TOC block is searched; a record that parsed only in the second
  // copy is not used as a substitute.
  for (const Region& r : area.toc_1_block)
    if (auto* t = std::get_if<region::AreaToc>(&r)) return &t->record;
  return nullptr;
}

std::optional<std::uint8_t> block_byte(ByteView block, std::size_t i) {
  if (i >= block.size()) return std::nullopt;
  return block[i];
}

const region::MasterText* master_text_of_channel(std::span<const Region> master_regions, std::uint8_t channel) {
  const Region* r = region_at(master_regions, 510);
  auto* m = r ? std::get_if<region::MasterToc>(r) : nullptr;
  // The first element of text_channels is used as the channel count, and channel counts from 0, so
  // it must be below that count as well as below 8. The emptiness test has to come before the
  // element is read.
  if (!m || m->record.text_channels.empty() || channel > 7 || channel >= m->record.text_channels[0]) return nullptr;
  // Each channel's text is looked up one sector after the previous one, from 511: channel 2 is at
  // LSN 513. The region found must also name the same channel and be copy 0.
  const Region* t = region_at(master_regions, 511u + channel);
  auto* mt = t ? std::get_if<region::MasterText>(t) : nullptr;
  if (!mt || mt->channel != channel || mt->copy != 0) return nullptr;
  return mt;
}

// Works backwards from the audio, because the TOC-1 block ends where the audio begins. With the
// audio at sector 700, a block of 3 sectors and one sector before the wanted member, the result is
// 700 - 3 + 1 = 698.
std::optional<std::uint64_t> toc1_member_lsn(const DiscArea& area, std::size_t index) {
  if (index >= area.toc_1_block.size()) return std::nullopt;
  std::uint64_t total = 0, before = 0;
  for (std::size_t i = 0; i < area.toc_1_block.size(); ++i) {
    auto next = checked_add(total, region_size(area.toc_1_block[i]), "");
    if (!next) return std::nullopt;
    // The loop goes on after the wanted member because the block's start depends on its total
    // size.
    if (i == index) before = total;
    total = *next;
  }
  // Prevents the subtraction below from wrapping when the block is larger than the space before
  // the audio.
  if (total > area.audio.offset) return std::nullopt;
  auto at = checked_add(area.audio.offset - total, before, "");
  if (!at) return std::nullopt;
  return *at / kImageSectorBytes;
}

// ---- image readers -----------------------------------------------------

SectorRead read_open_image_sector(const File& image, std::uint64_t lsn) {
  SectorRead out;
  // Starts out as Failed so that each early return only has to add its error text.
  out.kind = SectorRead::Kind::Failed;
  // The limit is checked before the multiplication that turns the sector number into a byte
  // offset.
  if (lsn > MAX_SECTOR_LSN) {
    out.error = "sector offset overflow";
    return out;
  }
  Bytes sector(kImageSectorBytes);
  if (auto r = image.pread_exact(sector, lsn * kImageSectorBytes); !r) {
    out.error = io_text("read", r.error());
    return out;
  }
  out.kind = SectorRead::Kind::Sector;
  out.sector = std::move(sector);
  return out;
}

SectorRead read_image_sectors(const std::optional<std::string>& image_path, std::uint64_t lsn) {
  if (!image_path) return {};
  // Checked before opening, so an impossible sector number is reported as such even if the file
  // can't be opened.
  if (lsn > MAX_SECTOR_LSN) return {SectorRead::Kind::Failed, {}, "sector offset overflow"};
  auto file = File::open_read(*image_path);
  if (!file) return {SectorRead::Kind::Failed, {}, io_text("open", file.error())};
  return read_open_image_sector(*file, lsn);
}

// Opens the image once for the whole list and returns the sectors in the order asked, so result i
// belongs to lsns[i]; the scans below rely on that. One failed sector discards the rest, and no
// image is not applicable.
std::expected<std::vector<Bytes>, RuleOutcome> read_image_sector_list(const std::optional<std::string>& image_path,
                                                                      std::span<const std::uint64_t> lsns) {
  if (!image_path) return std::unexpected(RuleOutcome::not_applicable());
  auto file = File::open_read(*image_path);
  if (!file) return std::unexpected(RuleOutcome::read_error(io_text("open", file.error())));
  std::vector<Bytes> out;
  out.reserve(lsns.size());
  for (std::uint64_t lsn : lsns) {
    SectorRead s = read_open_image_sector(*file, lsn);
    if (s.kind != SectorRead::Kind::Sector) return std::unexpected(RuleOutcome::read_error(std::move(s.error)));
    out.push_back(std::move(s.sector));
  }
  return out;
}

// Allocates the full length before reading, so the caller must have bounded it. Both callers in
// this file first compare it with MAX_LIST_REGION_BYTES. A short read is an error, not a shorter
// result.
std::expected<Bytes, IoError> read_file_bytes_at(const File& image, std::uint64_t offset, std::uint64_t len) {
  Bytes out(std::size_t(len), 0);
  VN_TRY(image.pread_exact(out, offset));
  return out;
}

std::expected<Bytes, std::string> read_area_list_bytes(const File& image, std::uint64_t offset, std::uint64_t len) {
  if (len > MAX_LIST_REGION_BYTES)
    return std::unexpected(fmt::format("Area TOC list region is implausibly large ({} bytes)", len));
  auto bytes = read_file_bytes_at(image, offset, len);
  if (!bytes) return std::unexpected(io_text("read", bytes.error()));
  return std::move(*bytes);
}

RegionBytes read_list_data_at(const std::optional<std::string>& image_path, std::span<const Region> regions,
                              std::uint64_t n) {
  // Zero stands for no list, so the region at the start of the block is never returned.
  if (n == 0) return std::nullopt;
  std::uint64_t count = 0;
  for (const Region& r : regions) {
    if (count == n) {
      // The region starting exactly n sectors in must be raw and of kind 12; a different structure
      // there gives nothing rather than its bytes.
      if (region_kind_byte(r) != 12 || !raw_region_kind(r)) return std::nullopt;
      return region_payload(image_path, r, "list region");
    }
    if (count > n) return std::nullopt;
    // Saturates so that an oversized region can't wrap the count round to n and produce a false
    // match.
    count = saturating_add(count, region_sectors(r));
  }
  return std::nullopt;
}

// Takes the first Access List region wherever it lies and does not check it against the pointer in
// the Area TOC.
RegionBytes read_access_list_data(const std::optional<std::string>& image_path, std::span<const Region> regions) {
  for (const Region& r : regions)
    if (raw_region_kind(r) == SpanKind::AccessListBlock) return region_payload(image_path, r, "Access_List region");
  return std::nullopt;
}

std::optional<std::vector<RegionExtent>> area_region_extents(std::span<const Region> regions,
                                                             std::uint64_t first_offset) {
  std::vector<RegionExtent> out;
  std::uint64_t offset = first_offset;
  for (const Region& r : regions) {
    // A padded region makes the whole result empty rather than being skipped, so a caller never
    // gets a partial list.
    if (std::holds_alternative<region::BytesWithPadding>(r)) return std::nullopt;
    const std::uint64_t size = region_size(r);
    // Unlisted regions are left out of the result but still advance the offset; otherwise those
    // after them would be placed too early.
    const bool left_out = raw_region_kind(r) == SpanKind::Unlisted;
    if (!left_out) out.push_back({offset, region_kind_byte(r), size});
    auto next = checked_add(offset, size, "");
    if (!next) return std::nullopt;
    offset = *next;
  }
  return out;
}

std::optional<std::vector<OpaqueListRegion>> opaque_list_regions(std::span<const Region> regions) {
  std::vector<OpaqueListRegion> out;
  for (const Region& r : regions) {
    if (std::holds_alternative<region::BytesWithPadding>(r)) return std::nullopt;
    auto kind = raw_region_kind(r);
    // Typed regions have no raw kind and are skipped, as are raw kinds outside 7 to 12.
    if (!kind || std::uint8_t(*kind) < 7 || std::uint8_t(*kind) > 12) continue;
    // A span keeps its place in the image. A region held in memory has none, so its offset is
    // given as 0 and the flag says not to use it.
    if (auto* s = std::get_if<region::SourceSpan>(&r)) out.push_back({true, s->offset, s->len, std::uint8_t(*kind)});
    else out.push_back({false, 0, region_size(r), std::uint8_t(*kind)});
  }
  return out;
}

// Recomputes where each text item lies, since items store only their content. An item is a type
// byte, a padding byte, the text, a terminator and filler up to a multiple of 4. With an entry at
// 100, the first item starts at 104; 2 bytes of one-byte text end at 108, the terminator ends at
// 109 and the item at 112, so its length is 8 and padding2 has 3 bytes.
std::vector<TocTextItem> toc_text_items(const TrackText& text) {
  std::vector<TocTextItem> out;
  const std::uint64_t held_start = text.first_entry_offset;
  const std::uint64_t held_end = saturating_add(held_start, text.heap.size());
  // Cuts a range out of the heap, whose first byte has the position first_entry_offset. A range
  // not wholly held gives nothing, while an empty range inside the heap gives empty bytes, so "not
  // known" and "no padding" stay distinct.
  auto held = [&](std::uint64_t from, std::uint64_t to) -> std::optional<Bytes> {
    if (from < held_start || to > held_end || from > to) return std::nullopt;
    const auto b = text.heap.begin() + std::ptrdiff_t(from - held_start);
    return Bytes(b, b + std::ptrdiff_t(to - from));
  };
  for (std::size_t c = 0; c < text.entries.size(); ++c) {
    // A channel without a charset entry is treated as one-byte, which sets the terminator width.
    const bool two_byte = c < text.charsets.size() && text.charsets[c].is_two_byte();
    const std::uint64_t width = two_byte ? 2 : 1;
    for (std::size_t t = 0; t < text.entries[c].size(); ++t) {
      const auto& entry = text.entries[c][t];
      if (!entry || entry->items.empty()) continue;
      // The first item follows the entry's 4 leading bytes.
      std::uint64_t p = saturating_add(entry->position, 4);
      for (const TrackTextItem& item : entry->items) {
        const std::uint64_t e = saturating_add(saturating_add(p, 2), item.text.size());
        const std::uint64_t term_end = saturating_add(e, width);
        // Alignment is relative to position 0, not to the start of the entry.
        const std::uint64_t q = term_end % 4 == 0 ? term_end : saturating_add(term_end, 4 - term_end % 4);
        TocTextItem i;
        i.terminator = held(e, term_end);
        i.padding2 = held(term_end, q);
        i.channel = c;
        i.track = t;
        i.length = q - p;
        i.text_type = item.text_type;
        i.padding1 = item.padding1;
        out.push_back(std::move(i));
        p = q;
      }
    }
  }
  return out;
}

// ---- shared scans -------------------------------------------------------

RuleOutcome conclude(bool unjudged, bool examined, std::string_view reason, bool empty_walk_passes) {
  // Anything left unjudged outweighs what was examined, because a pass must cover all of it. An
  // empty walk passes only if the caller asks for that.
  if (unjudged) return RuleOutcome::inconclusive(std::string(reason));
  if (examined || empty_walk_passes) return RuleOutcome::pass();
  return RuleOutcome::not_applicable();
}

std::optional<std::size_t> first_nonzero(ByteView bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] != 0) return i;
  return std::nullopt;
}

RuleOutcome check_track_list_signature(const CheckSubject& subject, TrackListWhich which, std::string_view signature) {
  const TypedDisc& disc = *subject.disc;
  if (disc.areas.empty()) return RuleOutcome::not_applicable();
  bool unjudged = false, checked = false;
  for (const DiscArea& area : disc.areas) {
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < area.toc_1_block.size() && !index; ++i) {
      const Region& r = area.toc_1_block[i];
      if (which == TrackListWhich::TrackList1 ? std::holds_alternative<region::Trl1>(r)
                                              : std::holds_alternative<region::Trl2>(r))
        index = i;
    }
    // The sector number is empty both when no list of this type parsed and when its place could
    // not be worked out. Either leaves the area unjudged.
    const auto lsn = index ? toc1_member_lsn(area, *index) : std::nullopt;
    if (!lsn) {
      unjudged = true;
      continue;
    }
    SectorRead s = read_image_sectors(subject.image_path, *lsn);
    if (s.kind == SectorRead::Kind::Failed) return RuleOutcome::read_error(s.error);
    // Without an image nothing is marked as checked, so the final result is not applicable unless
    // some area was unjudged.
    if (s.kind == SectorRead::Kind::NoImage) continue;
    if (std::memcmp(s.sector.data(), signature.data(), std::min<std::size_t>(8, signature.size())) != 0)
      return RuleOutcome::fail(
          fmt::format("{0} sector at LSN {1} does not start with the \"{0}\" signature", signature, *lsn));
    checked = true;
  }
  return conclude(unjudged, checked,
                  "an audio area's Track List did not parse, or its sector could not be located inside the area's "
                  "TOC-1 block, so the signature could not be read");
}

namespace {

// The first 8 bytes of the sector `pointer` sectors into a copy of the Area TOC
// block: found, not found, or the read's failure (a ReadError) or no image.
struct SignatureProbe {
  // Unfound is the default, so the bare returns in the probe below all mean that no usable sector
  // starts at the pointer.
  enum class Kind : std::uint8_t { Found, Unfound, NoImage, Failed } kind = Kind::Unfound;
  Bytes head;
  std::string error;
};

SignatureProbe probe_block_sector(const std::optional<std::string>& image_path, std::span<const Region> block,
                                  std::uint64_t pointer) {
  std::uint64_t count = 0;
  for (const Region& r : block) {
    std::uint64_t sectors = 0;
    // Typed regions count by fixed sizes, one sector each and two for index 6; others count by
    // their byte size. After an AreaToc, Trl1, Trl2 and Igl the count is 1 + 1 + 1 + 2 = 5, so
    // pointer 5 names the next region. Like the switch above, this depends on the variant's order.
    switch (r.index()) {
      case 1: case 2: case 3: case 4: case 5: sectors = 1; break;
      case 6: sectors = 2; break;
      default: {
        const std::uint64_t size = region_size(r);
        // An empty region is skipped so that it can't be taken for the one starting at the
        // pointer.
        if (size == 0) continue;
        if (size % kImageSectorBytes != 0) return {};
        sectors = size / kImageSectorBytes;
      }
    }
    if (count == pointer) {
      if (auto* b = std::get_if<region::Bytes>(&r)) {
        if (b->bytes.size() < 8) return {};
        return {SignatureProbe::Kind::Found, Bytes(b->bytes.begin(), b->bytes.begin() + 8), {}};
      }
      auto* s = std::get_if<region::SourceSpan>(&r);
      // A typed region at the pointer also ends here as Unfound, since it is neither raw bytes nor
      // a span.
      if (!s || s->offset % kImageSectorBytes != 0) return {};
      // Reads at the span's own place in the image; the count serves only to choose the region.
      SectorRead read = read_image_sectors(image_path, s->offset / kImageSectorBytes);
      if (read.kind == SectorRead::Kind::NoImage) return {SignatureProbe::Kind::NoImage, {}, {}};
      if (read.kind == SectorRead::Kind::Failed) return {SignatureProbe::Kind::Failed, {}, read.error};
      return {SignatureProbe::Kind::Found, Bytes(read.sector.begin(), read.sector.begin() + 8), {}};
    }
    if (count > pointer) return {};
    count = saturating_add(count, sectors);
  }
  return {};
}

}  // namespace

RuleOutcome check_list_ptr_signature(const CheckSubject& subject, ListPtrWhich which) {
  const TypedDisc& disc = *subject.disc;
  if (disc.areas.empty()) return RuleOutcome::not_applicable();
  const bool index_list = which == ListPtrWhich::IndexList;
  const std::string_view name = index_list ? "Index_List_Ptr" : "Track_WebLink_List_Ptr";
  const std::string_view signature = index_list ? INDEX_LIST_SIGNATURE : TRACK_WEBLINK_LIST_SIGNATURE;
  bool unjudged = false;
  for (std::size_t a = 0; a < disc.areas.size(); ++a) {
    const DiscArea& area = disc.areas[a];
    const AreaToc* toc = area_toc_of(area);
    if (!toc) {
      unjudged = true;
      continue;
    }
    const std::uint16_t ptr = index_list ? toc->index_list_ptr : toc->track_weblink_list_ptr;
    // A zero pointer means the list is absent, which is allowed, so an area without one
    // contributes to a pass.
    if (ptr == 0) continue;
    if (ptr <= toc->track_text_ptr)
      return RuleOutcome::fail(fmt::format(
          "area {}: {} = {} is not past Track_Text_Ptr = {}, so it names no list - with the list absent the pointer "
          "must be zero",
          a + 1, name, ptr, toc->track_text_ptr));
    if (ptr >= toc->area_toc_length)
      return RuleOutcome::fail(fmt::format("area {}: {} = {} lies outside the Area TOC, whose length is {} Sectors",
                                           a + 1, name, ptr, toc->area_toc_length));
    if (toc->access_list_ptr != 0) {
      // The Access_List takes 32 sectors, so with a pointer of 40 it fills 40 to 71 and the list
      // may start at 72. The sum is made in 32 bits and capped at 0xFFFF, so it can't wrap.
      const std::uint32_t end = std::min<std::uint32_t>(std::uint32_t(toc->access_list_ptr) + 32, 0xFFFF);
      if (ptr < end)
        return RuleOutcome::fail(
            fmt::format("area {}: {} = {} falls inside the Access_List, which fills Sectors {} to {}", a + 1, name,
                        ptr, toc->access_list_ptr, std::min<std::uint32_t>(std::uint32_t(toc->access_list_ptr) + 31, 0xFFFF)));
    }
    // An absent index list has pointer 0, which any nonzero web-link pointer exceeds, so the rule
    // needs no separate case.
    if (!index_list && ptr <= toc->index_list_ptr)
      return RuleOutcome::fail(fmt::format(
          "area {}: Track_WebLink_List_Ptr = {} is not past Index_List_Ptr = {} - the web-link list must come after "
          "the index list",
          a + 1, ptr, toc->index_list_ptr));
    // Both copies of the block are probed with the pointer taken from the first copy's Area TOC,
    // so the list must be at the same place in each.
    for (int copy = 1; copy <= 2; ++copy) {
      SignatureProbe p = probe_block_sector(subject.image_path, copy == 1 ? area.toc_1_block : area.toc_2_block, ptr);
      if (p.kind == SignatureProbe::Kind::Failed) return RuleOutcome::read_error(p.error);
      if (p.kind == SignatureProbe::Kind::NoImage) break;  // accepted unchecked
      if (p.kind == SignatureProbe::Kind::Unfound || std::memcmp(p.head.data(), signature.data(), 8) != 0)
        return RuleOutcome::fail(fmt::format("area {}, Area TOC-{}: {} = {} names a Sector that does not open with \"{}\"",
                                             a + 1, copy, name, ptr, signature));
    }
  }
  // Reached only if no area failed, so one unparsed TOC does not hide a definite fault in another
  // area.
  if (unjudged)
    return RuleOutcome::inconclusive(
        "an audio area's TOC did not parse, so its List_Pointers could not be followed to the lists they name");
  return RuleOutcome::pass();
}

std::string packet_summary_text(std::span<const PacketSummary> packets) {
  std::string out;
  for (const PacketSummary& p : packets) {
    if (!out.empty()) out += ", ";
    const char* type = p.type == audio::DataType::Audio ? "Audio" : p.type == audio::DataType::Supplementary ? "SD" : "Padding";
    out += p.frame_start ? fmt::format("{} {} (frame start)", type, p.length) : fmt::format("{} {}", type, p.length);
  }
  return out;
}

RuleOutcome scan_plain_dsd_sectors(const CheckSubject& subject, std::uint8_t frame_format,
                                   std::span<const PlainSectorLayout> layouts) {
  const TypedDisc& disc = *subject.disc;
  if (disc.areas.empty()) return RuleOutcome::not_applicable();
  bool unjudged = false, compared = false;
  for (const DiscArea& area : disc.areas) {
    const AreaToc* toc = area_toc_of(area);
    if (!toc) {
      unjudged = true;
      continue;
    }
    // The low four bits of the flags hold the frame format. Areas of other formats are not this
    // rule's concern and leave no trace, so a disc with only those is not applicable.
    if ((toc->area_flags & 0x0F) != frame_format) continue;
    // At least two sectors are required, which also keeps the subtraction in the next step from
    // reaching zero or wrapping.
    if (area.audio.len < 2 * kImageSectorBytes) {
      unjudged = true;
      continue;
    }
    const std::uint64_t first = area.audio.offset / kImageSectorBytes;
    // Leaves the area's last sector out: with 14 layouts and an area of 10 sectors, 9 are
    // compared.
    const std::uint64_t n = std::min<std::uint64_t>(layouts.size(), area.audio.len / kImageSectorBytes - 1);
    std::vector<std::uint64_t> lsns;
    for (std::uint64_t i = 0; i < n; ++i) lsns.push_back(saturating_add(first, i));
    auto sectors = read_image_sector_list(subject.image_path, lsns);
    if (!sectors) return sectors.error();
    for (std::size_t i = 0; i < sectors->size(); ++i) {
      auto header = audio::parse_audio_sector((*sectors)[i], frame_format);
      // An unparsed sector ends the walk of this area only; later areas are still compared.
      if (!header) {
        unjudged = true;
        break;
      }
      const PlainSectorLayout& want = layouts[i];
      // The expected order is the supplementary packet first, then the audio packets.
      // frame_start_packet counts audio packets alone, so 0 means the second packet of the sector.
      std::vector<PacketSummary> expected{{want.sd_length, audio::DataType::Supplementary, false}};
      for (std::size_t k = 0; k < want.audio_lengths.size(); ++k)
        expected.push_back({want.audio_lengths[k], audio::DataType::Audio, want.frame_start_packet == k});
      std::vector<PacketSummary> found;
      for (const audio::PacketInfo& p : header->packets) found.push_back({p.packet_length, p.data_type, p.frame_start});
      const std::string opening = fmt::format("in the area starting at LSN {}, Sector n+{} of the first group (LSN {}) ",
                                              first, i, saturating_add(first, i));
      if (found != expected || header->frames.size() != want.frame_infos)
        return RuleOutcome::fail(opening + fmt::format("holds {} with {} Frame_Info; the format lays it out as {}",
                                                       packet_summary_text(found), header->frames.size(),
                                                       packet_summary_text(expected)));
      // Must follow the layout comparison, which has just established that the first packet is the
      // supplementary one.
      if (i == 0 && !header->payloads.empty() && first_nonzero(header->payloads[0]))
        return RuleOutcome::fail(opening +
                                 "is the first Sector of the Track Area, and its Supplementary Data Packet - the last "
                                 "of a group that does not exist - is not all zero");
      compared = true;
    }
  }
  return conclude(unjudged, compared,
                  "a Plain-DSD area's TOC or one of its first Sectors did not parse, so its fixed format could not be "
                  "judged");
}

std::optional<std::expected<FrameInfoScan, RuleOutcome>> scan_frame_infos(const std::optional<std::string>& image_path,
                                                                          std::uint64_t offset, std::uint64_t len,
                                                                          std::uint8_t frame_format) {
  // Scans at most the first 48 whole sectors: 200000 bytes hold 97, of which 48 are read. Less
  // than one sector gives an empty result, distinct from a failed read.
  const std::uint64_t count = std::min<std::uint64_t>(len / kImageSectorBytes, 48);
  if (count == 0) return std::nullopt;
  std::vector<std::uint64_t> lsns;
  for (std::uint64_t i = 0; i < count; ++i) lsns.push_back(saturating_add(offset / kImageSectorBytes, i));
  auto sectors = read_image_sector_list(image_path, lsns);
  if (!sectors) return std::expected<FrameInfoScan, RuleOutcome>(std::unexpected(sectors.error()));
  FrameInfoScan scan;
  for (std::size_t i = 0; i < sectors->size(); ++i) {
    auto header = audio::parse_audio_sector((*sectors)[i], frame_format);
    if (!header) {
      // A parse failure is part of the result, not an error: the frames collected so far are kept
      // along with the sector where the scan stopped.
      scan.parse_error = header.error();
      scan.error_lsn = lsns[i];
      break;
    }
    for (const audio::FrameInfo& f : header->frames) scan.frames.push_back({lsns[i], f});
  }
  return std::expected<FrameInfoScan, RuleOutcome>(std::move(scan));
}

std::optional<std::expected<std::vector<TrackStartRecord>, RuleOutcome>> scan_track_start_sectors(
    const std::optional<std::string>& image_path, std::span<const Region> toc1_regions) {
  const sacd::Trl1* trl1 = nullptr;
  const sacd::Trl2* trl2 = nullptr;
  const AreaToc* toc = nullptr;
  for (const Region& r : toc1_regions) {
    if (auto* a = std::get_if<region::Trl1>(&r); a && !trl1) trl1 = &a->record;
    if (auto* b = std::get_if<region::Trl2>(&r); b && !trl2) trl2 = &b->record;
    if (auto* c = std::get_if<region::AreaToc>(&r); c && !toc) toc = &c->record;
  }
  // All three structures are needed: addresses from the first list, start times from the second,
  // and the area bounds and frame format from the TOC.
  if (!trl1 || !trl2 || !toc) return std::nullopt;
  // Lists of different lengths are paired up to the shorter one, which keeps both indexes in
  // range.
  const std::size_t n = std::min(trl1->track_start_addresses.size(), trl2->starts.size());
  std::vector<TrackStartRecord> records;
  std::vector<std::uint64_t> lsns;
  // Maps each track to its place among the sectors read, with SIZE_MAX for none. If the second of
  // three tracks starts outside the area, the result is 0, SIZE_MAX, 1.
  std::vector<std::size_t> read_index(n, SIZE_MAX);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t address = trl1->track_start_addresses[i];
    const auto& s = trl2->starts[i];
    records.push_back({i + 1, address, {s[0], s[1], s[2]}, std::nullopt});
    // Both bounds are inclusive. A track outside them keeps its record, but its sector is not
    // read.
    if (address >= toc->track_area_start_address && address <= toc->track_area_end_address) {
      read_index[i] = lsns.size();
      lsns.push_back(address);
    }
  }
  std::vector<Bytes> sectors;
  // With nothing to read the image is not touched, so a missing image can't turn the records into
  // a not-applicable result.
  if (!lsns.empty()) {
    auto read = read_image_sector_list(image_path, lsns);
    if (!read) return std::expected<std::vector<TrackStartRecord>, RuleOutcome>(std::unexpected(read.error()));
    sectors = std::move(*read);
  }
  const std::uint8_t frame_format = toc->area_flags & 0x0F;
  for (std::size_t i = 0; i < n; ++i) {
    if (read_index[i] == SIZE_MAX) continue;
    auto header = audio::parse_audio_sector(sectors[read_index[i]], frame_format);
    // An unparsed sector leaves the time codes unset, which differs from the empty list given by a
    // sector where no frame starts.
    if (!header) continue;
    std::vector<audio::TimeCode> codes;
    for (const audio::FrameInfo& f : header->frames) codes.push_back(f.time_code);
    records[i].sector_time_codes = std::move(codes);
  }
  return std::expected<std::vector<TrackStartRecord>, RuleOutcome>(std::move(records));
}

std::string identifier_text(ByteView id) { return utf8_lossy(id); }

}  // namespace sacd::conformance
