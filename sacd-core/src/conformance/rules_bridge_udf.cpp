// Entries 285-287, 289, 290, 292 and 297-300: whether a recognised bridge is
// readable at all, and the volume-level structures of its UDF side (the
// recognition sequence, the anchors, both descriptor sequences, the revisions
// and the ends of the integrity and file set sequences).
//
// A structure that may legitimately be missing (no anchor at 256, no Logical
// Volume Descriptor, an empty extent) makes a rule NotApplicable; a declared
// structure that does not make sense makes it Inconclusive. Bytes that could
// not be read make every rule ReadError: nothing was judged.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "rules_bridge.h"
#include "sacd/conformance/bridge_access.h"
#include "sacd/fs/udf_tag.h"

namespace sacd::conformance::rules {

namespace {

// ECMA-167 keeps the extent type in the top two bits of an extent length, so they are masked off
// before the value is used as a byte count: 0x40000800 gives 0x800, or 2048 bytes.
constexpr std::uint32_t kLowThirtyBits = 0x3FFFFFFFu;

// A part-filled sector counts as a whole one: 4096 bytes give 2 sectors, 4097 give 3 and 0 gives
// 0. The division and the remainder are taken apart, so no sum can overflow for a very large
// length.
std::uint64_t sectors_rounded_up(std::uint64_t bytes) { return bytes / kFsSector + (bytes % kFsSector != 0 ? 1 : 0); }

// The result points into the caller's list and is valid only while that list lives and is not
// changed. It is null when the sequence has no descriptor of type T.
template <typename T>
const T* first_vds_of(const std::vector<VdsEntry>& list) {
  for (const VdsEntry& e : list)
    if (const T* d = std::get_if<T>(&e.v)) return d;
  return nullptr;
}

// The main Volume Descriptor Sequence of an opened UDF volume; a sequence that
// does not make sense is NotApplicable.
std::expected<std::vector<VdsEntry>, RuleOutcome> main_sequence(const UdfVolume& v) {
  auto list = read_udf_vds(v.source, v.anchor.main_vds);
  if (!list) return std::unexpected(unread_or(list.error(), RuleOutcome::not_applicable()));
  return std::move(*list);
}

// The first Logical Volume Descriptor of the main sequence of an opened UDF
// volume; a sequence that does not read, or one without it, is NotApplicable.
std::expected<vds::LogicalVolume, RuleOutcome> main_lvd(const UdfVolume& v) {
  VN_TRY_ASSIGN(const auto list, main_sequence(v));
  const auto* lvd = first_vds_of<vds::LogicalVolume>(list);
  if (!lvd) return std::unexpected(RuleOutcome::not_applicable());
  // Returned by value: the list is local to this function, so a pointer into it would dangle.
  return *lvd;
}

}  // namespace

// Shared start of the rules that need an anchor. Only sector 256 is tried, so a volume whose sole
// anchor is a backup at the end gives NotApplicable here; bridge_avdp_at_256_and_n covers that
// case.
std::expected<UdfVolume, RuleOutcome> open_udf_volume(const CheckSubject& s) {
  VN_TRY_ASSIGN(ByteSource source, open_bridge_volume(s.image_path));
  auto anchor = read_udf_avdp(source, 256);
  if (!anchor) return std::unexpected(unread_or(anchor.error(), RuleOutcome::not_applicable()));
  // The anchor is read before this line because the move hands the source over to the returned
  // volume.
  return UdfVolume{std::move(source), *anchor};
}

// One working file system is enough to pass. The rule fails only when the volume is recognised and
// both sides were read but neither makes its structure.
RuleOutcome bridge_fs_optional_present_or_none(const CheckSubject& s) {
  auto image = open_bridge_image(s.image_path);
  if (!image) return RuleOutcome::read_error(std::move(image.error()));
  if (!*image) return RuleOutcome::not_applicable();
  const ByteSource& source = **image;
  auto recognised = recognise_volume(source);
  if (!recognised)
    return RuleOutcome::read_error(
        fmt::format("could not read the file-system recognition area to tell whether this image carries a bridge: {}",
                    recognised.error().debug()));
  // The bridge is optional, so an image without a recognised one meets the rule instead of being
  // NotApplicable.
  if (!*recognised) return RuleOutcome::pass();
  const auto pvd = read_iso9660_pvd(source);
  // made() turns a result into a yes or no and keeps an error for bytes that could not be read.
  // When the descriptor itself failed there is nothing to walk, so its own failure is converted
  // instead.
  const auto iso_read = pvd ? made(read_iso9660_tree(source, *pvd)) : made(pvd);
  if (!iso_read) return iso_read.error();
  const auto anchor_read = made(read_udf_avdp(source, 256));
  if (!anchor_read) return anchor_read.error();
  if (*iso_read || *anchor_read) return RuleOutcome::pass();
  return RuleOutcome::fail(
      "a bridge FS is present (ISO9660/UDF recognition sequence) but neither the ISO9660 PVD/inventory nor the UDF "
      "AVDP parses");
}

// Takes the revision from the domain identifier of the first Logical Volume Descriptor. The number
// is judged only when that identifier is the OSTA one, since the bytes after another name need not
// be a UDF revision.
RuleOutcome bridge_udf_version_102(const CheckSubject& s) {
  auto volume = open_udf_volume(s);
  if (!volume) return volume.error();
  const auto lvd = main_lvd(*volume);
  if (!lvd) return lvd.error();
  // Nineteen characters and four zeros fill the 23-byte identifier field, so a longer name that
  // merely starts the same way does not match.
  static constexpr std::array<std::uint8_t, 23> kDomain = {'*', 'O', 'S', 'T', 'A', ' ', 'U', 'D', 'F', ' ', 'C', 'o',
                                                           'm', 'p', 'l', 'i', 'a', 'n', 't', 0,   0,   0,   0};
  const auto domain = volume->source.read_at(lvd->position + 217, kDomain.size());
  if (!domain) return unread_or(domain.error(), RuleOutcome::not_applicable());
  if (!std::ranges::equal(*domain, kDomain)) return RuleOutcome::not_applicable();
  // The suffix follows the identifier directly, 217 + 23 = 240, and opens with the revision as a
  // little-endian number: bytes 02 01 read as 0x0102.
  const auto revision = volume->source.read_at(lvd->position + 240, 2);
  if (!revision) return unread_or(revision.error(), RuleOutcome::not_applicable());
  const std::uint16_t r = raw::u16le(revision->data());
  // Later revisions are accepted: 0x0150 passes, 0x0100 fails.
  if (r <= 0x0101)
    return RuleOutcome::fail(
        fmt::format("UDF revision 0x{:04X}, below the required 0x0102 (UDF 1.02 or higher) (OSTA UDF 1.02 §2.1.5.3)", r));
  return RuleOutcome::pass();
}

// Follows the integrity extent named by the Logical Volume Descriptor and judges the descriptor in
// its first sector. Unlike bridge_udf_version_102 it wants exactly 0x0102, so a higher value such
// as 0x0150 fails.
RuleOutcome bridge_udf_minimum_read_revision_0102(const CheckSubject& s) {
  auto volume = open_udf_volume(s);
  if (!volume) return volume.error();
  const auto lvd = main_lvd(*volume);
  if (!lvd) return lvd.error();
  const UdfExtent integrity = lvd->integrity_sequence;
  if (integrity.length == 0) return RuleOutcome::not_applicable();
  // The location is widened first so that the byte offset is computed in 64 bits; sector 2097152
  // already lies at 4 GiB.
  const std::uint64_t position = std::uint64_t{integrity.location} * kFsSector;
  const auto head = volume->source.read_at(position, 80);
  if (!head) return unread_or(head.error(), RuleOutcome::not_applicable());
  // The implementation use area must hold at least 42 bytes: 40 come before the revision and the
  // revision takes 2. A shorter area does not contain the field, so there is nothing to compare.
  if (raw::u16le(head->data()) != udf_tag::kIntegrity || raw::u32le(head->data() + 76) < 42)
    return RuleOutcome::not_applicable();
  const std::uint64_t partitions = raw::u32le(head->data() + 72);
  // Two tables of 4 bytes per partition start at byte 80, and the revision lies 40 bytes into the
  // area behind them. With one partition that is 80 + 8 + 40 = 128. The count is held in 64 bits
  // so that a huge value does not wrap.
  const auto value = volume->source.read_at(position + 120 + 8 * partitions, 2);
  if (!value) return unread_or(value.error(), RuleOutcome::not_applicable());
  const std::uint16_t revision = raw::u16le(value->data());
  if (revision == 0x0102) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format(
      "the Logical Volume Integrity Descriptor declares Minimum UDF Read Revision 0x{:04X}; the SACD standard requires "
      "it to be set to 0x0102 (UDF 1.02 §2.2.6.4), so a player that supports only UDF 1.02 is told it cannot read "
      "this disc",
      revision));
}

// Steps through the sectors as a reader would, with two flags for progress: BEA01 opens the area,
// an NSR descriptor counts only after it, and TEA01 passes only after both. A bridge with CD001 in
// sectors 16 and 17, BEA01 in 18, NSR02 in 19 and TEA01 in 20 passes at sector 20.
RuleOutcome bridge_udf_volume_recognition_sequence(const CheckSubject& s) {
  auto volume = open_udf_volume(s);
  if (!volume) return volume.error();
  // CD001, BOOT2 and CDW02 do not advance the search, but they are valid members that keep the
  // sequence going. Without CD001 here, the ISO 9660 descriptors of a bridge would end it at once.
  static constexpr std::array<std::string_view, 7> kKnown = {"BEA01", "BOOT2", "CD001", "CDW02",
                                                             "NSR02", "NSR03", "TEA01"};
  bool extended = false;
  bool nsr = false;
  // Sectors 16 to 79 at most, so a long run of valid descriptors cannot keep the search going
  // through the whole image.
  for (std::uint64_t sector = 16; sector < 16 + 64; ++sector) {
    const auto d = volume->source.read_at(sector * kFsSector, 7);
    // Running out of image before the sequence is complete is a failure of the disc, whereas bytes
    // that exist but could not be read are a ReadError.
    if (!d)
      return unread_or(d.error(), RuleOutcome::fail(fmt::format(
                                      "the volume recognition sequence runs off the end of the image at sector {} "
                                      "before a UDF reader finds the NSR descriptor (ECMA-167 §2/8.3.1, UDF 1.02 "
                                      "§6.9.2.1)",
                                      sector)));
    const std::string_view id(reinterpret_cast<const char*>(d->data() + 1), 5);
    if (std::ranges::find(kKnown, id) == kKnown.end()) {
      // Names the first step still missing, so the message tells how far a reader gets.
      const std::string_view before = !extended ? "a Beginning Extended Area Descriptor (BEA01)"
                                      : !nsr    ? "the NSR descriptor"
                                                : "the Terminating Extended Area Descriptor (TEA01)";
      return RuleOutcome::fail(fmt::format(
          "sector {} is not a valid volume structure descriptor, so the volume recognition sequence ends there - "
          "before {}; a UDF reader looking for the NSR descriptor from sector 16 does not find this disc's UDF volume "
          "(ECMA-167 §2/8.3.1, UDF 1.02 §6.9.2.1)",
          sector, before));
    }
    if (id == "BEA01") {
      extended = true;
    } else if (id == "NSR02" || id == "NSR03") {
      // An NSR descriptor before BEA01 leaves the flag unset; once set, it stays set.
      nsr = nsr || extended;
    } else if (id == "TEA01" && nsr) {
      return RuleOutcome::pass();
    }
  }
  return RuleOutcome::fail(fmt::format(
      "the volume recognition sequence runs {} sectors from sector 16 without a BEA01 - NSR - TEA01 extended area "
      "(ECMA-167 §2/8.3.1)",
      64));
}

// The main sequence is judged first and its outcome is returned unless it passes, so a problem in
// the reserve is reported only when the main sequence is in order.
RuleOutcome bridge_udf_vds_well_recorded(const CheckSubject& s) {
  auto volume = open_udf_volume(s);
  if (!volume) return volume.error();
  const UdfAvdp& a = volume->anchor;
  if (RuleOutcome main = vds_tag_walk(volume->source, a.main_vds.location, a.main_vds.length, "MAIN");
      !main.is(OutcomeKind::Pass))
    return main;
  // An absent reserve is not held against the volume here;
  // bridge_udf_vds_extents_at_least_16_sectors does count a zero length as too short.
  if (a.reserve_vds.length != 0)
    return vds_tag_walk(volume->source, a.reserve_vds.location, a.reserve_vds.length, "RESERVE");
  return RuleOutcome::pass();
}

// Opens the volume without going through open_udf_volume, which gives NotApplicable when sector
// 256 has no anchor and would hide the very case this rule must fail. The positions tried are 256,
// the last sector and 256 before the last: for 1000 sectors these are 256, 999 and 743.
RuleOutcome bridge_avdp_at_256_and_n(const CheckSubject& s) {
  auto opened = open_bridge_volume(s.image_path);
  if (!opened) return opened.error();
  const ByteSource& source = *opened;
  const std::uint64_t sectors = source.length() / kFsSector;
  // Must come before the subtraction below, which would wrap to a huge sector number for zero
  // sectors.
  if (sectors == 0)
    return RuleOutcome::inconclusive(
        "the image carries a file system but measures less than one sector, so the Anchor VDP positions could not be "
        "derived");
  const std::uint64_t last = sectors - 1;
  const auto anchor_at = [&source](std::uint64_t sector) { return made(read_udf_avdp(source, sector)); };
  const auto at_256_read = anchor_at(256);
  const auto at_last_read = anchor_at(last);
  // The position exists from 257 sectors on, where it is sector 0. With fewer the subtraction
  // would wrap, so the anchor simply counts as not found.
  const auto at_last_256_read = sectors >= 257 ? anchor_at(last - 256) : std::expected<bool, RuleOutcome>(false);
  // Bytes that could not be read at one of the positions leave the rule unjudged, even if another
  // position holds a good anchor.
  for (const auto* read : {&at_256_read, &at_last_read, &at_last_256_read})
    if (!*read) return read->error();
  const bool at_256 = *at_256_read, at_last = *at_last_read, at_last_256 = *at_last_256_read;
  // With no anchor at all three positions there is no UDF side to judge. Past this line at least
  // one was found, so a missing one at 256 is a real failure.
  if (!at_256 && !at_last && !at_last_256) return RuleOutcome::not_applicable();
  const auto tail = source.read_at(last * kFsSector, kFsSector);
  if (const auto tail_read = made(tail); !tail_read) return tail_read.error();
  // Tells a volume that ends with the file from one that may be padded: a non-zero byte in the
  // last sector means the end was derived correctly, so a missing backup can be failed. An
  // all-zero sector may be padding, and the outcome stays Inconclusive.
  const bool holds_data = tail && std::ranges::any_of(*tail, [](std::uint8_t b) { return b != 0; });
  if (!at_256) return RuleOutcome::fail("no Anchor VDP at sector 256, where the SACD standard requires one");
  if (at_last || at_last_256) return RuleOutcome::pass();
  if (holds_data)
    return RuleOutcome::fail(fmt::format(
        "no backup Anchor VDP at the end of the volume: the image's last sector {} holds data, so the volume ends "
        "there, and neither it nor sector {} is an Anchor VDP, where the SACD standard requires one",
        last, last >= 256 ? last - 256 : 0));
  return RuleOutcome::inconclusive(
      "the backup Anchor VDP was not found at either sector derived from the FILE length, and the true end of the "
      "Volume Space cannot be read from a possibly-padded image, so this rule could not be judged");
}

// Judged from the lengths in the anchor alone, without reading the sequences: 16 sectors of 2048
// bytes are 32768. Both extents are tested before the outcome is made, so a failure can name both.
RuleOutcome bridge_udf_vds_extents_at_least_16_sectors(const CheckSubject& s) {
  auto volume = open_udf_volume(s);
  if (!volume) return volume.error();
  std::vector<std::string> items;
  const std::pair<std::string_view, UdfExtent> sequences[] = {{"main", volume->anchor.main_vds},
                                                              {"reserve", volume->anchor.reserve_vds}};
  for (const auto& [name, extent] : sequences)
    if (extent.length < 32768)
      items.push_back(fmt::format("the {} sequence at LSN {} is {} bytes", name, extent.location, extent.length));
  if (items.empty()) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format(
      "a UDF Volume Descriptor Sequence extent is shorter than the 16 sectors ({} bytes) UDF 1.02 asks of the main and "
      "of the reserve sequence: {}",
      32768, fmt::join(items, "; ")));
}

// A sequence counts as ended by a Terminating Descriptor, by a link to a further extent, or by
// filling its own extent with valid descriptors.
RuleOutcome bridge_udf_integrity_sequence_terminated(const CheckSubject& s) {
  auto volume = open_udf_volume(s);
  if (!volume) return volume.error();
  const auto lvd = main_lvd(*volume);
  if (!lvd) return lvd.error();
  const UdfExtent extent = lvd->integrity_sequence;
  if (extent.length == 0) return RuleOutcome::not_applicable();
  // The cap bounds the loop when the recorded length is absurdly large. Below it, 5000 bytes make
  // 3 sectors.
  const std::uint64_t n = std::min<std::uint64_t>(sectors_rounded_up(extent.length), kUdfMaxVdsSectors);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t q = std::uint64_t{extent.location} + i;
    // Forty bytes reach to the end of the next-extent field, which starts at byte 32 after the tag
    // (16), the date (12) and the integrity type (4).
    const auto d = volume->source.read_at(q * kFsSector, 40);
    if (!d)
      return unread_or(d.error(), RuleOutcome::inconclusive(fmt::format(
                                      "the integrity extent did not read at LSN {}, so its end could not be checked ({})",
                                      q, d.error().text())));
    const std::uint16_t id = raw::u16le(d->data());
    // The checksum goes first: in a sector without a valid tag the identifier could match by
    // chance.
    if (!udf_tag::checksum_ok(d->data()) || (id != udf_tag::kTerminating && id != udf_tag::kIntegrity))
      return RuleOutcome::fail(fmt::format(
          "sector LSN {} of the UDF integrity extent (LSN {}, {} bytes) holds neither a Logical Volume Integrity "
          "Descriptor nor a Terminating Descriptor - the sequence is not ended (ECMA-167 3/8.8.2)",
          q, extent.location, extent.length));
    // A non-zero next extent length means the sequence carries on elsewhere. That extent is not
    // followed; the link is enough to end this one.
    if (id == udf_tag::kTerminating || (raw::u32le(d->data() + 32) & kLowThirtyBits) != 0) return RuleOutcome::pass();
  }
  return RuleOutcome::pass();
}

// Needs two descriptors of the main sequence: the Logical Volume Descriptor says where the File
// Set extent lies inside the partition, and the Partition Descriptor says where the partition
// begins.
RuleOutcome bridge_udf_file_set_sequence_terminated(const CheckSubject& s) {
  auto volume = open_udf_volume(s);
  if (!volume) return volume.error();
  const auto list = main_sequence(*volume);
  if (!list) return list.error();
  const auto* lvd = first_vds_of<vds::LogicalVolume>(*list);
  const auto* pd = first_vds_of<vds::Partition>(*list);
  if (!lvd || !pd) return RuleOutcome::not_applicable();
  // The field is a long allocation descriptor: the length in the first 4 bytes, the block number
  // in the next 4. The rest is not used, so 8 bytes are enough below.
  const auto use = volume->source.read_at(lvd->position + 248, 16);
  if (!use)
    return unread_or(use.error(), RuleOutcome::inconclusive(fmt::format(
                                      "the File Set Descriptor extent could not be read from the LVD ({})",
                                      use.error().text())));
  if (use->size() < 8) return RuleOutcome::inconclusive("the LVD's File Set Descriptor extent was cut short");
  const std::uint32_t len = raw::u32le(use->data()) & kLowThirtyBits;
  if (len == 0) return RuleOutcome::not_applicable();
  // Block numbers count from the start of the partition: block 2 of a partition starting at sector
  // 272 is sector 274.
  const std::uint64_t start = std::uint64_t{pd->start} + raw::u32le(use->data() + 4);
  const std::uint64_t n = std::min<std::uint64_t>(sectors_rounded_up(len), kUdfMaxVdsSectors);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t b = start + i;
    const auto d = volume->source.read_at(b * kFsSector, kFsSector);
    if (!d)
      return unread_or(d.error(), RuleOutcome::inconclusive(fmt::format(
                                      "the File Set Descriptor extent did not read at LSN {}, so its end could not be "
                                      "checked ({})",
                                      b, d.error().text())));
    const std::uint16_t id = raw::u16le(d->data());
    if (!udf_tag::checksum_ok(d->data()) || (id != udf_tag::kFileSet && id != udf_tag::kTerminating))
      return RuleOutcome::fail(fmt::format(
          "block LSN {} of the UDF File Set Descriptor extent (LSN {}, {} bytes) holds neither a File Set Descriptor "
          "nor a Terminating Descriptor - the sequence is not ended (ECMA-167 4/8.3.1)",
          b, start, len));
    // As in the integrity rule, a link to a further extent also ends this one; here the next
    // extent field sits at byte 448.
    if (id == udf_tag::kTerminating || (raw::u32le(d->data() + 448) & kLowThirtyBits) != 0)
      return RuleOutcome::pass();
  }
  return RuleOutcome::pass();
}

// Compares each descriptor with those before it in the main sequence. Sharing a number is allowed
// for exact repeats, so only pairs that differ in tag identifier or body become items; three
// different descriptors with one number give three items.
RuleOutcome bridge_udf_volume_descriptor_sequence_numbers(const CheckSubject& s) {
  auto volume = open_udf_volume(s);
  if (!volume) return volume.error();
  const auto list = main_sequence(*volume);
  if (!list) return list.error();
  // Keeps its own copy of the descriptor bytes, so later comparisons need no second read.
  struct Seen {
    std::uint64_t position;
    std::uint16_t id;
    std::uint32_t number;
    Bytes bytes;
  };
  std::vector<Seen> seen;
  std::vector<std::string> items;
  for (const VdsEntry& e : *list) {
    if (std::holds_alternative<vds::Terminating>(e.v)) continue;
    const std::uint64_t position = e.position();
    auto d = volume->source.read_at(position, 512);
    if (!d)
      return unread_or(d.error(), RuleOutcome::inconclusive(fmt::format(
                                      "a volume descriptor did not read at byte {}, so its sequence number could not "
                                      "be checked ({})",
                                      position, d.error().text())));
    // The sequence number takes bytes 16 to 19, so 20 bytes are the least the reads below need.
    if (d->size() < 20)
      return RuleOutcome::inconclusive(fmt::format("the volume descriptor at byte {} was cut short", position));
    // Members in a braced list are initialised from left to right, so both numbers are read from
    // the buffer before the last member moves it away.
    Seen now{position, raw::u16le(d->data()), raw::u32le(d->data() + 16), std::move(*d)};
    // The 16-byte tag is left out because it records the descriptor's own location, which differs
    // even between true copies. The view points into now.bytes and must not be used after now is
    // moved.
    const ByteView body = ByteView(now.bytes).subspan(16);
    for (const Seen& before : seen) {
      if (before.number != now.number) continue;
      if (before.id != now.id || !std::ranges::equal(ByteView(before.bytes).subspan(16), body))
        items.push_back(fmt::format("LSN {} (tag {}) and LSN {} (tag {}) share number {}", before.position / kFsSector,
                                    before.id, now.position / kFsSector, now.id, now.number));
    }
    // Added after the comparison, so a descriptor is not compared with itself.
    seen.push_back(std::move(now));
  }
  if (items.empty()) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format(
      "different UDF volume descriptors share a Volume Descriptor Sequence Number - descriptors with one number must "
      "be identical (ECMA-167 3/8.4.2): {}",
      fmt::join(items, "; ")));
}

}  // namespace sacd::conformance::rules
