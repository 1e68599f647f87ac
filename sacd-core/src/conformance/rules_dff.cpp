// The family `dff`: the chunk structure of a DSDIFF file, its property chunks,
// its sound data, comments and manufacturer chunk, from its DffStructure view.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <span>

#include "rules_source.h"
#include "sacd/base/checked.h"

namespace sacd::conformance::rules {

namespace {

using Chunks = std::span<const ChunkEntry>;

// Both comparisons take all four characters, so the trailing space belongs to the name.
// dff_cmpr_type_values also uses this test on the compressionType, because that field draws on the
// same two names.
bool is_sound(const ChunkId& id) { return chunk_id_is(id, "DSD ") || chunk_id_is(id, "DST "); }

// The array reference admits only literals of four characters plus the terminator, so a padded
// name such as "FS  " has to be spelled with its spaces. Only entries of the given list are
// counted, and nested chunks need a call on their own list.
std::size_t count_of(Chunks list, const char (&text)[5]) {
  return static_cast<std::size_t>(std::count_if(list.begin(), list.end(), [&](const ChunkEntry& e) { return chunk_id_is(e.id, text); }));
}
// DSD and DST entries add up in one count, so a list holding one of each gives 2 and fails the
// "exactly one" rules.
std::size_t sound_count(Chunks list) {
  return static_cast<std::size_t>(std::count_if(list.begin(), list.end(), [](const ChunkEntry& e) { return is_sound(e.id); }));
}
// Index of the first entry that matches, or the list's size.
template <typename P>
std::size_t first_index(Chunks list, P pred) {
  // No match gives list.size(), which is not a valid index, so callers compare with size() before
  // they use the result.
  return static_cast<std::size_t>(std::find_if(list.begin(), list.end(), pred) - list.begin());
}

// Four printable ASCII characters with spaces only at the end.
bool well_formed_id(const ChunkId& id) {
  // Remembers whether the previous byte was a space. Once it is set, only further spaces are
  // accepted: "FS  " passes, while "F S " fails at the S.
  bool space = false;
  for (std::uint8_t b : id) {
    // Space itself (0x20) is inside the accepted range here, and its position is judged by the
    // next test. Control bytes, 0x7F and everything above it are refused wherever they stand.
    if (b < 0x20 || b > 0x7E) return false;
    if (space && b != 0x20) return false;
    space = b == 0x20;
  }
  return true;
}

// The PROP-before-sound order test of rules 215 and 219, on FRM8's local chunks:
// absent (NotApplicable) without a PROP or a sound chunk.
std::optional<bool> prop_precedes_sound(Chunks frm8) {
  // Only the first PROP and the first sound chunk are compared. Duplicates do not change the
  // answer, so the rules that need exactly one count them separately.
  const std::size_t prop = first_index(frm8, [](const ChunkEntry& e) { return chunk_id_is(e.id, "PROP"); });
  const std::size_t sound = first_index(frm8, [](const ChunkEntry& e) { return is_sound(e.id); });
  // This must come before the comparison, because a missing chunk has the index size(). With PROP
  // at 1 and no sound chunk in a list of three, 1 < 3 would otherwise read as correct order.
  if (prop == frm8.size() || sound == frm8.size()) return std::nullopt;
  return prop < sound;
}

// "exactly once in PROP" shape rules (220, 222, 226).
bool once_in_prop(const DffProp& p, const char (&text)[5]) { return count_of(p.local_chunks, text) == 1; }

// The run's census, or one taken into `own` for a rule called alone.
const DffChunkCensus& census_of(const CheckSubject& s, DffChunkCensus& own) {
  // The result refers either to the shared census or to the caller's `own`, so `own` must live as
  // long as the reference is used. Callers check s.dff first, since it is dereferenced when no
  // census was supplied.
  if (s.dff_census) return *s.dff_census;
  own = take_dff_census(*s.dff);
  return own;
}

}  // namespace

// Byte order is inferred from the layout, not read from a field. A size of 4 stored little-endian,
// for example, reads big-endian as 0x0400000000000000 and runs far past the end of the file. Both
// flags must hold, as sizes can fit the file and still leave the containers badly filled.
RuleOutcome dff_chunk_byte_order_be(const CheckSubject& s) {
  if (!s.dff) return RuleOutcome::not_applicable();
  if (s.dff->chunks_fit_file && s.dff->chunks_tile_containers) return RuleOutcome::pass();
  return RuleOutcome::fail(
      "chunk sizes do not tile their containers when read big-endian - the multi-byte fields are not big-endian "
      "(DSDIFF §2.2, p.8)");
}

RuleOutcome dff_chunk_header_shape(const CheckSubject& s) {
  if (!s.dff) return RuleOutcome::not_applicable();
  const DffStructure& d = *s.dff;
  // The flag covers the structure as a whole but names no chunk, so this message is general. The
  // loop below can name the offending entry, though only among FRM8's direct children.
  if (!d.chunks_fit_file)
    return RuleOutcome::fail(
        "a chunk's 12-byte header + declared ckData ran past end-of-file - ckDataSize must exclude the 12-byte header "
        "(DSDIFF §2.3, p.9)");
  for (const ChunkEntry& e : d.frm8_chunks) {
    // Offset is where the header starts, so the body ends at offset + 12 + size: a chunk at 16
    // with size 8 ends at 36. The additions saturate because a huge declared size could otherwise
    // wrap to a small number and pass. An end equal to the file length is accepted.
    const std::uint64_t end = saturating_add(saturating_add(e.offset, 12), e.size);
    if (end > d.file_len)
      return RuleOutcome::fail(fmt::format("chunk {} at offset {} claims a body ending at {} past the {}-byte file (DSDIFF §2.3, p.9)",
                                           id_text(e.id), e.offset, end, d.file_len));
  }
  return RuleOutcome::pass();
}

RuleOutcome dff_chunk_id_charset(const CheckSubject& s) {
  if (!s.dff) return RuleOutcome::not_applicable();
  const DffStructure& d = *s.dff;
  // The census walks all_chunks only, so the outer id gets its own test here. An absent outer id
  // is skipped and does not fail the rule.
  if (d.outer_id && !well_formed_id(*d.outer_id))
    return RuleOutcome::fail(fmt::format(
        "FRM8 ckID {} is not 4 printable ASCII chars with only trailing spaces (DSDIFF §2.2:280-282)", id_text(*d.outer_id)));
  DffChunkCensus own;
  // first_bad_id is an index into all_chunks and must be compared with kNone before it is used.
  // Only the first malformed id is reported, however many there are.
  const std::size_t bad = census_of(s, own).first_bad_id;
  if (bad != DffChunkCensus::kNone)
    return RuleOutcome::fail(fmt::format(
        "chunk ckID {} is not 4 printable ASCII chars with only trailing spaces (DSDIFF §2.2:280-282)",
        id_text(d.all_chunks[bad].id)));
  return RuleOutcome::pass();
}

RuleOutcome dff_chunk_even_pad(const CheckSubject& s) {
  // The place of a pad byte follows from the chunk sizes, so nothing can be said about padding
  // when those sizes do not fit the file.
  if (!s.dff || !s.dff->chunks_fit_file) return RuleOutcome::not_applicable();
  DffChunkCensus own;
  const std::size_t bad = census_of(s, own).first_bad_pad;
  if (bad == DffChunkCensus::kNone) return RuleOutcome::pass();
  // The census index refers to all_chunks of the same structure, so the entry must be taken from
  // that list and not from frm8_chunks.
  const ChunkEntry& e = s.dff->all_chunks[bad];
  return RuleOutcome::fail(
      fmt::format("chunk {} has an odd ckDataSize {} but its pad byte is not 0x00 (DSDIFF §2.3, p.9)", id_text(e.id), e.size));
}

RuleOutcome dff_frm8_ckid(const CheckSubject& s) {
  // An outer id that could not be obtained gives NotApplicable. Only an id that was read and
  // differs from FRM8 is a Fail.
  if (!s.dff || !s.dff->outer_id) return RuleOutcome::not_applicable();
  if (chunk_id_is(*s.dff->outer_id, "FRM8")) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format("outer ckID is {}, expected \"FRM8\" (DSDIFF §3, p.12)", id_text(*s.dff->outer_id)));
}

RuleOutcome dff_frm8_formtype_dsd(const CheckSubject& s) {
  if (!s.dff || !s.dff->form_type) return RuleOutcome::not_applicable();
  if (chunk_id_is(*s.dff->form_type, "DSD ")) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format("FRM8 formType is {}, expected \"DSD \" (DSDIFF §3, p.12)", id_text(*s.dff->form_type)));
}

RuleOutcome dff_frm8_ckdatasize(const CheckSubject& s) {
  // The length test keeps the subtraction below from wrapping around on a file shorter than one
  // 12-byte header.
  if (!s.dff || !s.dff->frm8_size || s.dff->file_len < 12) return RuleOutcome::not_applicable();
  const std::uint64_t size = *s.dff->frm8_size;
  // The declared size leaves out FRM8's own header, so a 1000-byte file must declare 988.
  const std::uint64_t expected = s.dff->file_len - 12;
  if (size != expected)
    return RuleOutcome::fail(
        fmt::format("FRM8 ckDataSize = {}, expected file length - 12 = {} (DSDIFF §3, p.12)", size, expected));
  // Reached only when the size already agrees with the file length, so it catches files of odd
  // length: 1001 bytes with a matching size of 989 fails here.
  if (size % 2 != 0)
    return RuleOutcome::fail(fmt::format("FRM8 ckDataSize = {} is odd; it must be even (DSDIFF §3, p.12)", size));
  return RuleOutcome::pass();
}

// The tests run in a fixed order and the first one that fails is the one reported. Repeated FVER
// or PROP chunks pass here; dff_prop_once_before_sound is the rule that limits PROP to one.
RuleOutcome dff_frm8_required_children(const CheckSubject& s) {
  if (!s.dff) return RuleOutcome::not_applicable();
  const Chunks frm8 = s.dff->frm8_chunks;
  if (count_of(frm8, "FVER") == 0) return RuleOutcome::fail("FRM8 is missing the required FVER chunk (DSDIFF §3, p.12)");
  if (count_of(frm8, "PROP") == 0) return RuleOutcome::fail("FRM8 is missing the required PROP chunk (DSDIFF §3, p.12)");
  const std::size_t sounds = sound_count(frm8);
  if (sounds != 1)
    return RuleOutcome::fail(fmt::format("FRM8 has {} DSD/DST sound chunks, expected exactly one (DSDIFF §3, p.12)", sounds));
  return RuleOutcome::pass();
}

RuleOutcome dff_frm8_order_fver_first(const CheckSubject& s) {
  // front() below needs a non-empty list, and an empty FRM8 is already a Fail in
  // dff_frm8_required_children.
  if (!s.dff || s.dff->frm8_chunks.empty()) return RuleOutcome::not_applicable();
  const ChunkEntry& first = s.dff->frm8_chunks.front();
  if (!chunk_id_is(first.id, "FVER"))
    return RuleOutcome::fail(fmt::format("first FRM8 local chunk is {}, expected FVER (DSDIFF §3, p.12)", id_text(first.id)));
  // FVER in first place is settled by now, so what remains is PROP against the sound chunk. If
  // either is absent there is no order to judge, and dff_frm8_required_children reports the
  // absence.
  const std::optional<bool> order = prop_precedes_sound(s.dff->frm8_chunks);
  if (!order) return RuleOutcome::not_applicable();
  return *order ? RuleOutcome::pass() : RuleOutcome::fail("PROP does not precede the sound chunk (DSDIFF §3, p.12)");
}

RuleOutcome dff_fver_ckid_size(const CheckSubject& s) {
  if (!s.dff) return RuleOutcome::not_applicable();
  // The parsed group is preferred, and its size alone decides the result. The census is consulted
  // only when there is no group.
  if (s.dff->fver) {
    if (s.dff->fver->size == 4) return RuleOutcome::pass();
    return RuleOutcome::fail(fmt::format("FVER ckDataSize = {}, expected 4 (DSDIFF §3.1, p.13)", s.dff->fver->size));
  }
  DffChunkCensus own;
  // Looks for an FVER entry in all_chunks although no FVER group was parsed. Finding one is a Fail
  // that quotes the entry's declared size, and finding none leaves nothing to judge.
  const std::size_t fver = census_of(s, own).first_fver;
  if (fver == DffChunkCensus::kNone) return RuleOutcome::not_applicable();
  return RuleOutcome::fail(fmt::format(
      "FVER ckDataSize = {}, expected 4 (DSDIFF §3.1, p.13) - the chunk was too large to read, but its own "
      "declaration is the defect",
      s.dff->all_chunks[fver].size));
}

RuleOutcome dff_fver_version(const CheckSubject& s) {
  if (!s.dff || !s.dff->fver) return RuleOutcome::not_applicable();
  const auto& v = s.dff->fver->version;
  if (v[0] != 1) return RuleOutcome::fail(fmt::format("FVER version main byte = {}, expected 1 (DSDIFF §3.1, p.13)", v[0]));
  if (v[2] != 0 || v[3] != 0)
    return RuleOutcome::fail(fmt::format(
        "FVER version reserved low bytes = {:#04x} {:#04x}, expected 0 0 (DSDIFF §3.1, p.13)", v[2], v[3]));
  return RuleOutcome::pass();
}

RuleOutcome dff_prop_ckid_type(const CheckSubject& s) {
  if (!s.dff || !s.dff->prop) return RuleOutcome::not_applicable();
  if (chunk_id_is(s.dff->prop->prop_type, "SND ")) return RuleOutcome::pass();
  return RuleOutcome::fail(
      fmt::format("PROP propType is {}, expected \"SND \" (DSDIFF §3.2, p.14)", id_text(s.dff->prop->prop_type)));
}

RuleOutcome dff_prop_once_before_sound(const CheckSubject& s) {
  if (!s.dff) return RuleOutcome::not_applicable();
  const Chunks frm8 = s.dff->frm8_chunks;
  // Counting first means a missing PROP is a Fail here. NotApplicable from the order test below
  // can then only mean that there is no sound chunk.
  const std::size_t props = count_of(frm8, "PROP");
  if (props != 1)
    return RuleOutcome::fail(fmt::format("PROP occurs {} times, expected exactly once (DSDIFF §3.2, p.14)", props));
  const std::optional<bool> order = prop_precedes_sound(frm8);
  if (!order) return RuleOutcome::not_applicable();
  return *order ? RuleOutcome::pass() : RuleOutcome::fail("PROP does not precede the sound chunk (DSDIFF §3.2, p.14)");
}

RuleOutcome dff_fs_ckid_size(const CheckSubject& s) {
  if (!s.dff || !s.dff->prop) return RuleOutcome::not_applicable();
  const DffProp& p = *s.dff->prop;
  // The count comes from PROP's chunk list and not from the parsed group. A missing or repeated FS
  // therefore fails, while a single FS without parsed values falls through to NotApplicable. The
  // CHNL and CMPR shape rules use the same sequence.
  if (!once_in_prop(p, "FS  ")) return RuleOutcome::fail("FS is not present exactly once in PROP (DSDIFF §3.2.1, p.15)");
  if (!p.fs) return RuleOutcome::not_applicable();
  if (p.fs->size == 4) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format("FS ckDataSize = {}, expected 4 (DSDIFF §3.2.1, p.15)", p.fs->size));
}

RuleOutcome dff_fs_value_sacd(const CheckSubject& s) {
  if (!s.dff || !s.dff->prop || !s.dff->prop->fs) return RuleOutcome::not_applicable();
  const std::uint32_t rate = s.dff->prop->fs->sample_rate;
  // 2822400 Hz is 64 times 44100 Hz. The comparison is exact, so higher DSD rates such as 5644800
  // fail this rule.
  if (rate == 2822400) return RuleOutcome::pass();
  return RuleOutcome::fail(
      fmt::format("FS sampleRate = {}, expected 2822400 for a SACD DSD/DST file (DSDIFF §4.3, p.33)", rate));
}

RuleOutcome dff_chnl_ckid_shape(const CheckSubject& s) {
  if (!s.dff || !s.dff->prop) return RuleOutcome::not_applicable();
  const DffProp& p = *s.dff->prop;
  if (!once_in_prop(p, "CHNL")) return RuleOutcome::fail("CHNL is not present exactly once in PROP (DSDIFF §3.2.2, p.15)");
  if (!p.chnl) return RuleOutcome::not_applicable();
  // Two bytes hold the channel count and each channel id takes four more, so stereo needs 10 and
  // six channels need 26. The count is widened to 64 bits before the multiplication.
  const std::uint64_t expected = 2 + 4 * std::uint64_t{p.chnl->num_channels};
  if (p.chnl->size == expected) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format("CHNL ckDataSize = {}, expected 2 + 4*{} = {} (DSDIFF §3.2.2, p.15)", p.chnl->size,
                                       p.chnl->num_channels, expected));
}

RuleOutcome dff_chnl_numchannels_positive(const CheckSubject& s) {
  if (!s.dff || !s.dff->prop || !s.dff->prop->chnl) return RuleOutcome::not_applicable();
  // A count of zero is reported here, which lets dff_dsd_ckid_multiple treat it as NotApplicable
  // when it would otherwise divide by it.
  if (s.dff->prop->chnl->num_channels != 0) return RuleOutcome::pass();
  return RuleOutcome::fail("CHNL numChannels = 0 (DSDIFF §3.2.2, p.15)");
}

namespace {
// Accepts the eight fixed names or a C followed by three digits, from C000 to C999. "C   " has to
// come from the table, since spaces are not digits.
bool predefined_channel_id(const ChunkId& id) {
  for (const char* name : {"SLFT", "SRGT", "MLFT", "MRGT", "LS  ", "RS  ", "C   ", "LFE "}) {
    // Compares exactly the four id bytes, which carry no terminator, so the padding spaces in the
    // table are significant.
    if (std::memcmp(id.data(), name, 4) == 0) return true;
  }
  const auto digit = [](std::uint8_t b) { return b >= '0' && b <= '9'; };
  return id[0] == 'C' && digit(id[1]) && digit(id[2]) && digit(id[3]);
}

// Gives the prescribed channel order for 2, 5 or 6 channels. Other counts give an empty span,
// which dff_chnl_order reads as "no order prescribed".
std::span<const char* const> required_order(std::uint16_t channels) {
  // The tables are static because the returned span only points at them. Ordinary local arrays
  // would be gone once the function returned.
  static constexpr const char* kTwo[] = {"SLFT", "SRGT"};
  static constexpr const char* kFive[] = {"MLFT", "MRGT", "C   ", "LS  ", "RS  "};
  static constexpr const char* kSix[] = {"MLFT", "MRGT", "C   ", "LFE ", "LS  ", "RS  "};
  switch (channels) {
    case 2: return kTwo;
    case 5: return kFive;
    case 6: return kSix;
    default: return {};
  }
}

// Packs the id with its first character in the highest byte, so "SLFT" becomes 0x534C4654. Ids can
// then be sorted and compared as plain integers, and id_word must keep the same byte order to
// match.
std::uint32_t id_value(const ChunkId& id) { return raw::u32be(id.data()); }
}  // namespace

RuleOutcome dff_chnl_predefined_ids(const CheckSubject& s) {
  if (!s.dff || !s.dff->prop || !s.dff->prop->chnl) return RuleOutcome::not_applicable();
  // Stops at the first unknown id. Neither order nor duplicates matter here, and an empty list
  // passes.
  for (const ChunkId& id : s.dff->prop->chnl->ids) {
    if (!predefined_channel_id(id))
      return RuleOutcome::fail(fmt::format("CHNL channel id {} is not a predefined DSDIFF channel id (DSDIFF §3.2.2, p.15)",
                                           id_text(id)));
  }
  return RuleOutcome::pass();
}

RuleOutcome dff_chnl_order(const CheckSubject& s) {
  if (!s.dff || !s.dff->prop || !s.dff->prop->chnl) return RuleOutcome::not_applicable();
  const DffChnl& c = *s.dff->prop->chnl;
  // The table is chosen by the declared count, not by the number of ids held, which is why the two
  // are compared before the ids are examined.
  const std::span<const char* const> required = required_order(c.num_channels);
  if (required.empty()) return RuleOutcome::not_applicable();
  if (c.ids.size() != c.num_channels)
    return RuleOutcome::fail(fmt::format("CHNL has {} channel ids, expected {} for {} channels (DSDIFF §3.2.2, p.16)",
                                         c.ids.size(), c.num_channels, c.num_channels));
  // The ids are compared twice: sorted, to see whether the right set is present, and in file
  // order, to see whether the sequence is right. Only a correct set in the wrong sequence is this
  // rule's Fail.
  std::vector<std::uint32_t> found, wanted;
  for (const ChunkId& id : c.ids) found.push_back(id_value(id));
  for (const char* name : required) wanted.push_back(raw::u32be(reinterpret_cast<const std::uint8_t*>(name)));
  // The copy must be taken before the sort below, which destroys the file order.
  const std::vector<std::uint32_t> in_order = found;
  std::sort(found.begin(), found.end());
  std::vector<std::uint32_t> wanted_sorted = wanted;
  std::sort(wanted_sorted.begin(), wanted_sorted.end());
  // Sorting keeps duplicates, so SLFT, SLFT does not equal the stereo set and ends here. SRGT,
  // SLFT does equal it and goes on to fail the order test.
  if (found != wanted_sorted) return RuleOutcome::not_applicable();  // other rules report unknown or missing ids
  if (in_order == wanted) return RuleOutcome::pass();
  std::string list = "[";
  // Ids are listed in file order from c.ids, because `found` has been sorted by now.
  for (std::size_t i = 0; i < c.ids.size(); ++i) list += fmt::format("{}\"{}\"", i ? ", " : "", id_text(c.ids[i]));
  list += "]";
  return RuleOutcome::fail(
      fmt::format("CHNL channel order is wrong for {} channels: found {} (DSDIFF §3.2.2, p.16)", c.num_channels, list));
}

RuleOutcome dff_cmpr_ckid_shape(const CheckSubject& s) {
  if (!s.dff || !s.dff->prop) return RuleOutcome::not_applicable();
  const DffProp& p = *s.dff->prop;
  if (!once_in_prop(p, "CMPR")) return RuleOutcome::fail("CMPR is not present exactly once in PROP (DSDIFF §3.2.3, p.16)");
  if (!p.cmpr) return RuleOutcome::not_applicable();
  // Five bytes are fixed, four for the compression type and one for the count, and the name
  // follows with one byte per character. A count of 14 therefore needs 19. The sum is 64-bit so
  // that the small count type cannot limit it.
  const std::uint64_t expected = std::uint64_t{p.cmpr->count} + 5;
  if (p.cmpr->size == expected) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format("CMPR ckDataSize = {}, expected 5 + count({}) = {} (DSDIFF §3.2.3, p.16)",
                                       p.cmpr->size, p.cmpr->count, expected));
}

RuleOutcome dff_cmpr_type_values(const CheckSubject& s) {
  if (!s.dff || !s.dff->prop || !s.dff->prop->cmpr) return RuleOutcome::not_applicable();
  const ChunkId& type = s.dff->prop->cmpr->compression_type;
  // Judges the value on its own. Whether it agrees with the sound chunk actually present is left
  // to dff_cmpr_matches_sound_chunk.
  if (is_sound(type)) return RuleOutcome::pass();
  return RuleOutcome::fail(
      fmt::format("CMPR compressionType {} is not \"DSD \" or \"DST \" (DSDIFF §3.2.3, p.16)", id_text(type)));
}

RuleOutcome dff_cmpr_matches_sound_chunk(const CheckSubject& s) {
  if (!s.dff || !s.dff->prop || !s.dff->prop->cmpr || !s.dff->sound) return RuleOutcome::not_applicable();
  const ChunkId& type = s.dff->prop->cmpr->compression_type;
  // All four bytes must be equal, and no list of known names is consulted, so this rule reports
  // disagreement and not an unknown type.
  if (type == s.dff->sound->id) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format("CMPR compressionType {} does not match sound chunk id {} (DSDIFF §3.3/§3.4, p.18/19)",
                                       id_text(type), id_text(s.dff->sound->id)));
}

RuleOutcome dff_abss_shape_ranges(const CheckSubject& s) {
  if (!s.dff || !s.dff->prop) return RuleOutcome::not_applicable();
  const DffProp& p = *s.dff->prop;
  // ABSS is optional, so its absence is a Pass and not NotApplicable.
  if (!p.abss) return RuleOutcome::pass();
  const DffAbss& a = *p.abss;
  // The size is tested before the values, so a chunk of the wrong length is reported as such and
  // its time fields are not judged.
  if (a.size != 8) return RuleOutcome::fail(fmt::format("ABSS ckDataSize = {}, expected 8 (DSDIFF §3.2.4, p.17)", a.size));
  if (a.hours > 23) return RuleOutcome::fail(fmt::format("ABSS hours = {} > 23 (DSDIFF §3.2.4, p.17)", a.hours));
  if (a.minutes > 59) return RuleOutcome::fail(fmt::format("ABSS minutes = {} > 59 (DSDIFF §3.2.4, p.17)", a.minutes));
  if (a.seconds > 59) return RuleOutcome::fail(fmt::format("ABSS seconds = {} > 59 (DSDIFF §3.2.4, p.17)", a.seconds));
  // The upper limit for samples is the sample rate, so without FS this last field cannot be
  // judged. The hour, minute and second tests above do not need it and have already run.
  if (!p.fs) return RuleOutcome::not_applicable();
  // Samples count from zero within a second, so the limit is exclusive: at 2822400 Hz the highest
  // accepted value is 2822399.
  if (a.samples < p.fs->sample_rate) return RuleOutcome::pass();
  return RuleOutcome::fail(
      fmt::format("ABSS samples = {} not < sampleRate {} (DSDIFF §3.2.4, p.17)", a.samples, p.fs->sample_rate));
}

RuleOutcome dff_lsco_shape(const CheckSubject& s) {
  if (!s.dff || !s.dff->prop) return RuleOutcome::not_applicable();
  const auto& l = s.dff->prop->lsco;
  // LSCO is optional, so an absent chunk passes. The absence test must come first, because it
  // guards the access to the size.
  if (!l || l->size == 2) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format("LSCO ckDataSize = {}, expected 2 (DSDIFF §3.2.5, p.17)", l->size));
}

RuleOutcome dff_lsco_values(const CheckSubject& s) {
  if (!s.dff || !s.dff->prop) return RuleOutcome::not_applicable();
  const auto& l = s.dff->prop->lsco;
  // A missing LSCO passes here as well. The value is judged whatever the chunk size is, since
  // dff_lsco_shape covers the size.
  if (!l || l->ls_config == 0 || l->ls_config == 3 || l->ls_config == 4) return RuleOutcome::pass();
  return RuleOutcome::fail(
      fmt::format("LSCO lsConfig = {} is not 0/3/4 (reserved or undefined) (DSDIFF §3.2.5, p.17)", l->ls_config));
}

RuleOutcome dff_dsd_ckid_multiple(const CheckSubject& s) {
  // The rule applies only when CMPR declares uncompressed DSD and a sound chunk exists.
  // dff_dst_ckid handles the DST declaration, so a given CMPR is judged by at most one of the two.
  if (!s.dff || !s.dff->prop || !s.dff->prop->cmpr || !chunk_id_is(s.dff->prop->cmpr->compression_type, "DSD ") || !s.dff->sound)
    return RuleOutcome::not_applicable();
  const DffSound& sound = *s.dff->sound;
  if (!chunk_id_is(sound.id, "DSD "))
    return RuleOutcome::fail(
        fmt::format("CMPR is \"DSD \" but the sound chunk id is {} (DSDIFF §3.3, p.18)", id_text(sound.id)));
  const auto& chnl = s.dff->prop->chnl;
  // Without this guard a channel count of zero would reach the modulo below as a divisor.
  if (!chnl || chnl->num_channels == 0) return RuleOutcome::not_applicable();
  // Each channel must contribute the same number of bytes. A payload of 12 bytes suits six
  // channels, while 8 bytes leaves a remainder of 2 and fails.
  if (sound.size % chnl->num_channels == 0) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format("DSD payload length {} is not a whole multiple of numChannels {} (DSDIFF §3.3, p.18)",
                                       sound.size, chnl->num_channels));
}

RuleOutcome dff_dst_ckid(const CheckSubject& s) {
  if (!s.dff || !s.dff->prop || !s.dff->prop->cmpr || !chunk_id_is(s.dff->prop->cmpr->compression_type, "DST ") || !s.dff->sound)
    return RuleOutcome::not_applicable();
  // Unlike the DSD case there is no length test, because coded DST frames vary in size and need
  // not divide by the channel count.
  if (chunk_id_is(s.dff->sound->id, "DST ")) return RuleOutcome::pass();
  return RuleOutcome::fail(
      fmt::format("CMPR is \"DST \" but the sound chunk id is {} (DSDIFF §3.4, p.19)", id_text(s.dff->sound->id)));
}

RuleOutcome dff_sound_once_after_prop(const CheckSubject& s) {
  if (!s.dff) return RuleOutcome::not_applicable();
  const Chunks frm8 = s.dff->frm8_chunks;
  // With the sound chunk count settled first, NotApplicable from the order test can only mean that
  // PROP is missing. This mirrors dff_prop_once_before_sound, which settles the PROP count
  // instead.
  const std::size_t sounds = sound_count(frm8);
  if (sounds != 1)
    return RuleOutcome::fail(fmt::format("found {} DSD/DST sound chunks, expected exactly one (DSDIFF §3.3, p.18)", sounds));
  const std::optional<bool> order = prop_precedes_sound(frm8);
  if (!order) return RuleOutcome::not_applicable();
  return *order ? RuleOutcome::pass() : RuleOutcome::fail("the sound chunk does not follow PROP (DSDIFF §3.3, p.18)");
}

namespace {
// The local chunks of a DST sound chunk; absent when the view holds none.
const DffSound* dst_sound(const CheckSubject& s) {
  // The three conditions must stay in this order, since each one guards the next access. A null
  // result means "not a DST file" to the callers, which answer NotApplicable.
  if (!s.dff || !s.dff->sound || !chunk_id_is(s.dff->sound->id, "DST ")) return nullptr;
  // Points into the subject's own view, so nothing is copied and the pointer must not outlive that
  // view.
  return &*s.dff->sound;
}
}  // namespace

RuleOutcome dff_frte_shape(const CheckSubject& s) {
  const DffSound* sound = dst_sound(s);
  if (!sound) return RuleOutcome::not_applicable();
  const Chunks local = sound->local_chunks;
  // An empty list is a Fail here and also guards the front() call below.
  if (local.empty()) return RuleOutcome::fail("DST body has no FRTE chunk (DSDIFF §3.4.1, p.21)");
  if (!chunk_id_is(local.front().id, "FRTE"))
    return RuleOutcome::fail(
        fmt::format("first DST sub-chunk is {}, expected FRTE (DSDIFF §3.4.1, p.21)", id_text(local.front().id)));
  DffChunkCensus own;
  // The first entry is known to be FRTE by now, so the count is at least 1 and a larger value
  // means a repeat further along.
  if (census_of(s, own).frte_count > 1) return RuleOutcome::fail("FRTE occurs more than once in the DST body (DSDIFF §3.4.1, p.21)");
  if (!sound->frte) return RuleOutcome::not_applicable();
  // The six bytes are a 32-bit frame count followed by a 16-bit frame rate.
  if (sound->frte->size == 6) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format("FRTE ckDataSize = {}, expected 6 (DSDIFF §3.4.1, p.20)", sound->frte->size));
}

RuleOutcome dff_frte_framerate_75(const CheckSubject& s) {
  const DffSound* sound = dst_sound(s);
  if (!sound || !sound->frte) return RuleOutcome::not_applicable();
  if (sound->frte->frame_rate == 75) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format("FRTE frameRate = {}, expected 75 (DSDIFF §3.4.1, p.21)", sound->frte->frame_rate));
}

RuleOutcome dff_dstf_ckid_pad(const CheckSubject& s) {
  const DffSound* sound = dst_sound(s);
  if (!sound) return RuleOutcome::not_applicable();
  DffChunkCensus own;
  const DffChunkCensus& c = census_of(s, own);
  // This index refers to the sound chunk's local_chunks, unlike first_bad_pad, which refers to
  // all_chunks. Mixing up the two lists would report the wrong chunk.
  if (c.first_bad_dstf_pad != DffChunkCensus::kNone)
    return RuleOutcome::fail(fmt::format("DSTF frame with odd ckDataSize {} has a non-0x00 pad byte (DSDIFF §3.4.2, p.21)",
                                         sound->local_chunks[c.first_bad_dstf_pad].size));
  // Reached only when no DSTF pad is bad, so one frame is enough to pass. A body without frames
  // has no bad pad either and drops through to the Fail.
  if (c.dstf_count > 0) return RuleOutcome::pass();
  return RuleOutcome::fail(
      "a DST sound chunk carries no DSTF frame - the coded audio is empty. DSTF holds the DST audio itself; our writer "
      "and every factory DST disc emit one frame per 1/75 s, so a DST body without frames is not a usable file");
}

RuleOutcome dff_dst_crc_interleave(const CheckSubject& s) {
  const DffSound* sound = dst_sound(s);
  if (!sound) return RuleOutcome::not_applicable();
  DffChunkCensus own;
  const DffChunkCensus& c = census_of(s, own);
  // CRC chunks are optional, so none at all passes. This has to come before the alternation test,
  // because a plain run of DSTF frames also clears dstf_dstc_alternate.
  if (c.dstc_count == 0) return RuleOutcome::pass();
  // The count and alternation tests catch different faults. DSTF, DSTC, DSTF alternates but has 2
  // frames to 1 CRC, while DSTF, DSTF, DSTC, DSTC has equal counts but does not alternate.
  if (c.dstc_count != c.dstf_count)
    return RuleOutcome::fail(fmt::format("DSTC count {} != DSTF count {} (DSDIFF §3.4, p.19)", c.dstc_count, c.dstf_count));
  if (!c.dstf_dstc_alternate) return RuleOutcome::fail("DST frames do not interleave DSTF,DSTC (DSDIFF §3.4, p.19)");
  return RuleOutcome::pass();
}

namespace {
// COMT and MANF are judged when their group is present; a chunk of that id
// that could not be read makes the rule NotApplicable; none at all passes.
template <typename G>
std::optional<RuleOutcome> optional_chunk(const CheckSubject& s, const std::optional<G>& group,
                                          bool DffChunkCensus::*any_of_id) {
  // An empty result tells the caller to go on and judge the group, and it guarantees that
  // dereferencing the group is valid. Any returned outcome is final and must be passed on
  // unchanged.
  if (group) return std::nullopt;
  DffChunkCensus own;
  const DffChunkCensus& c = census_of(s, own);
  // The member pointer selects the census flag to read, which lets COMT and MANF share this
  // function. The flag is set for an entry of that id anywhere in all_chunks.
  if (c.*any_of_id) return RuleOutcome::not_applicable();
  return RuleOutcome::pass();
}
}  // namespace

RuleOutcome dff_comt_shape(const CheckSubject& s) {
  if (!s.dff) return RuleOutcome::not_applicable();
  if (auto r = optional_chunk(s, s.dff->comt, &DffChunkCensus::any_comt)) return *r;
  const DffComt& c = *s.dff->comt;
  if (c.size < 2)
    return RuleOutcome::fail(fmt::format("COMT ckDataSize = {} < 2 (no room for numComments) (DSDIFF §3.6, p.23)", c.size));
  // Two bytes for the count and 14 for the fixed part of a first comment make 16. With zero
  // comments a size of 2 is enough. The demand does not grow with the number of comments.
  if (c.num_comments != 0 && c.size < 16)
    return RuleOutcome::fail(
        fmt::format("COMT declares {} comments but ckDataSize = {} < 2 + 14 (DSDIFF §3.6, p.23)", c.num_comments, c.size));
  return RuleOutcome::pass();
}

RuleOutcome dff_comt_count_excludes_pad(const CheckSubject& s) {
  if (!s.dff) return RuleOutcome::not_applicable();
  if (auto r = optional_chunk(s, s.dff->comt, &DffChunkCensus::any_comt)) return *r;
  const DffComt& c = *s.dff->comt;
  // Only the first comment's fields are used here, so the total size can be worked out only when
  // it is the sole comment.
  if (c.num_comments != 1) return RuleOutcome::not_applicable();
  // The text count leaves out the pad byte but the chunk size includes it. A count of 5 needs 2 +
  // 14 + 5 + 1 = 22, and a count of 4 needs 20.
  const std::uint64_t expected = 2 + 14 + std::uint64_t{c.first_count} + (c.first_count % 2);
  if (c.size == expected) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format(
      "COMT ckDataSize = {} but a single comment of count {} needs {} (2 + 14 + count + even-pad) (DSDIFF §3.6, p.24)",
      c.size, c.first_count, expected));
}

RuleOutcome dff_comt_cmttype_cmtref(const CheckSubject& s) {
  if (!s.dff) return RuleOutcome::not_applicable();
  if (auto r = optional_chunk(s, s.dff->comt, &DffChunkCensus::any_comt)) return *r;
  const DffComt& c = *s.dff->comt;
  // As in the size rule above, only a single comment is judged. Zero comments and several comments
  // both give NotApplicable.
  if (c.num_comments != 1) return RuleOutcome::not_applicable();
  if (c.first_cmt_type >= 4)
    return RuleOutcome::fail(
        fmt::format("COMT cmtType = {} is reserved (must be 0..=3) (DSDIFF §3.6, p.24)", c.first_cmt_type));
  // The reference must be zero only for type 0. For types 1 to 3 its value is not examined here.
  if (c.first_cmt_type == 0 && c.first_cmt_ref != 0)
    return RuleOutcome::fail(fmt::format(
        "COMT General Comment (cmtType 0) has cmtRef = {}, expected 0 (DSDIFF §3.6, p.24)", c.first_cmt_ref));
  return RuleOutcome::pass();
}

RuleOutcome dff_manf_shape(const CheckSubject& s) {
  if (!s.dff) return RuleOutcome::not_applicable();
  if (auto r = optional_chunk(s, s.dff->manf, &DffChunkCensus::any_manf)) return *r;
  const DffManf& m = *s.dff->manf;
  if (m.size < 4)
    return RuleOutcome::fail(fmt::format("MANF ckDataSize = {} < 4 (no room for the manID) (DSDIFF §3.8, p.31)", m.size));
  // The size is judged even without a sound chunk, but the position cannot be, so the rule ends as
  // NotApplicable at this point.
  if (!s.dff->sound) return RuleOutcome::not_applicable();
  // Order is taken from file offsets and not from list positions, so it does not depend on which
  // chunk list holds the two entries.
  if (s.dff->sound->offset >= m.offset)
    return RuleOutcome::fail("MANF does not occur after the sound chunk (DSDIFF §3.8, p.31)");
  return RuleOutcome::pass();
}

RuleOutcome dff_sacd_dst_mandatory_mch(const CheckSubject& s) {
  if (!s.dff || !s.dff->prop) return RuleOutcome::not_applicable();
  const DffProp& p = *s.dff->prop;
  // Only 5 and 6 channels are covered. Stereo and other counts are free to use either compression
  // type here and give NotApplicable.
  if (!p.chnl || (p.chnl->num_channels != 5 && p.chnl->num_channels != 6) || !p.cmpr) return RuleOutcome::not_applicable();
  if (chunk_id_is(p.cmpr->compression_type, "DST ")) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format(
      "a SACD {}-channel area must use DST compression, found CMPR {} (Recommended usage of DSDIFF version 1.5, §2.3, "
      "p.13)",
      p.chnl->num_channels, id_text(p.cmpr->compression_type)));
}

}  // namespace sacd::conformance::rules

namespace sacd::conformance {

namespace {
// A name as the number rules::id_value reads from an id.
constexpr std::uint32_t id_word(const char (&text)[5]) {
  // Each character goes through uint8_t first, so a signed char with its top bit set cannot smear
  // ones over the higher bytes. "FVER" becomes 0x46564552. Being constexpr, the names compare as
  // constants in the census loops.
  return std::uint32_t{std::uint8_t(text[0])} << 24 | std::uint32_t{std::uint8_t(text[1])} << 16 |
         std::uint32_t{std::uint8_t(text[2])} << 8 | std::uint8_t(text[3]);
}
}  // namespace

// Four bytes from 0x21 to 0x7E: a well-formed id without spaces, told apart
// from the rest with a few word operations instead of a loop over the bytes.
bool printable_without_space(std::uint32_t id) {
  // Multiplying kOnes by a small number repeats it in all four bytes, and kHighs picks out the top
  // bit of each byte, so one operation tests four bytes.
  constexpr std::uint32_t kOnes = 0x01010101, kHighs = 0x80808080;
  // Subtracting 0x21 sets the top bit of a byte below it: a space gives 0x20 - 0x21 = 0xFF.
  // Borrows cannot raise a false alarm, because a borrow starts only at a byte that is itself too
  // low. Bytes that had the top bit from the start are masked out by ~id and left to the next
  // line.
  const bool below = ((id - kOnes * 0x21) & ~id & kHighs) != 0;
  // Adding 1 lifts 0x7F to 0x80 and leaves 0x7E at 0x7F, so only the former shows a top bit.
  // Or-ing in the id catches bytes that are already 0x80 or higher, including 0xFF, which the
  // addition would wrap.
  const bool above = (((id + kOnes * (0x7F - 0x7E)) | id) & kHighs) != 0;
  return !below && !above;
}

// Collects in two passes what several rules need, one over all chunks and one over the sound
// chunk's children, so that they do not each walk lists that can be very long. Indices from the
// first pass belong to all_chunks, and those from the second to sound->local_chunks.
DffChunkCensus take_dff_census(const DffStructure& dff) {
  DffChunkCensus c;
  for (std::size_t i = 0; i < dff.all_chunks.size(); ++i) {
    const ChunkEntry& e = dff.all_chunks[i];
    // The shortcut below may skip an entry only if none of the updates after it could apply. A new
    // chunk name or property recorded in this loop must therefore be added to the shortcut's
    // condition too. Ids with spaces, such as "DSD ", take the slow path and are judged by
    // well_formed_id.
    const std::uint32_t id = rules::id_value(e.id);
    // Most entries are well-formed, padded right and none of the three names.
    if (e.pad_ok && printable_without_space(id) && id != id_word("FVER") && id != id_word("COMT") &&
        id != id_word("MANF"))
      continue;
    // The kNone comparison keeps the first hit and also spares the byte loop once a bad id has
    // been found.
    if (c.first_bad_id == DffChunkCensus::kNone && !rules::well_formed_id(e.id)) c.first_bad_id = i;
    if (c.first_bad_pad == DffChunkCensus::kNone && !e.pad_ok) c.first_bad_pad = i;
    if (c.first_fver == DffChunkCensus::kNone && id == id_word("FVER")) c.first_fver = i;
    // These two flags look at the id alone, so they are set even for a chunk whose contents could
    // not be parsed. optional_chunk relies on that to tell "unreadable" from "absent".
    c.any_comt = c.any_comt || id == id_word("COMT");
    c.any_manf = c.any_manf || id == id_word("MANF");
  }
  // Without a sound chunk the frame and CRC fields keep their initial values.
  if (!dff.sound) return c;
  // True while the next audio entry should be a DSTF, so a body that opens with DSTC already
  // breaks the alternation.
  bool want_frame = true;
  for (std::size_t i = 0; i < dff.sound->local_chunks.size(); ++i) {
    const ChunkEntry& e = dff.sound->local_chunks[i];
    const std::uint32_t id = rules::id_value(e.id);
    const bool frame = id == id_word("DSTF");
    const bool crc = id == id_word("DSTC");
    if (frame) {
      ++c.dstf_count;
      // The index counts all local chunks, including FRTE, and not only frames, so it can be used
      // directly on local_chunks.
      if (c.first_bad_dstf_pad == DffChunkCensus::kNone && !e.pad_ok) c.first_bad_dstf_pad = i;
    } else if (crc) {
      ++c.dstc_count;
    } else if (id == id_word("FRTE")) {
      ++c.frte_count;
    }
    if (frame || crc) {
      // Other chunks, such as the leading FRTE, do not take part in the pattern.
      if (frame != want_frame) c.dstf_dstc_alternate = false;
      // The expectation flips after a mismatch too, so entries are judged by their position among
      // the frames and CRCs. In DSTF, DSTC, DSTC, DSTF the third entry clears the flag, and
      // nothing sets it again.
      want_frame = !want_frame;
    }
  }
  return c;
}

}  // namespace sacd::conformance
