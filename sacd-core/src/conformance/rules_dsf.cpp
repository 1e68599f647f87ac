// The family `dsf`: the header of a DSF file, from its DsfHead view. Every
// field is little-endian; a field the head does not hold is a Fail that says
// the file is too short for it.
#include <fmt/format.h>

#include <cstring>

#include "rules_source.h"
#include "sacd/base/utf8.h"

namespace sacd::conformance::rules {

// Signature bytes need not be valid text, so they are converted leniently. The rules below compare
// the raw bytes and use this only to show an id in a message.
std::string id_text(ByteView id) { return utf8_lossy(id); }

namespace {

// The last fixed field starts at 76 and is 4 bytes long, so the fields end at 80, which is 28 +
// 52.
constexpr std::uint64_t kMinFmtSize = 52;
// Applied by data_header alone, where it limits the data chunk's offset 28 + F to 65536. The fmt
// size rule itself sets no upper limit.
constexpr std::uint64_t kMaxFmtSize = 65508;

RuleOutcome truncated(std::string_view field) {
  return RuleOutcome::fail(fmt::format(
      "the .dsf file is truncated - it is too short to hold the {} (DSF spec p.3: the DSD and fmt chunks are "
      "mandatory and fixed-size)",
      field));
}

// The head's bytes when it holds at least `need` of them.
const Bytes* head_with(const CheckSubject& s, std::size_t need) {
  // Callers must have checked s.dsf_head already. The pointer refers to the view's own buffer, and
  // exactly `need` bytes are enough.
  return s.dsf_head->head.size() >= need ? &s.dsf_head->head : nullptr;
}

// A signature rule: 4 bytes at `at` must read `expected`.
RuleOutcome signature_rule(const CheckSubject& s, std::size_t at, const char (&expected)[5], std::string_view field,
                           int page) {
  // Three results are kept apart: no DSF view is NotApplicable, a head too short for the signature
  // is a Fail for truncation, and only then are the bytes compared.
  if (!s.dsf_head) return RuleOutcome::not_applicable();
  const Bytes* h = head_with(s, at + 4);
  if (!h) return truncated(field);
  const ByteView sig(h->data() + at, 4);
  if (std::memcmp(sig.data(), expected, 4) == 0) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format("{} is {}, expected \"{}\" (DSF spec p.{})", field, id_text(sig), expected, page));
}

// A rule on one little-endian 32-bit field at `at`: Fail with `text` (the value
// in its one placeholder) unless `ok` holds.
template <typename Ok>
RuleOutcome u32_rule(const CheckSubject& s, std::size_t at, std::string_view field, Ok ok,
                     fmt::format_string<std::uint32_t> text) {
  if (!s.dsf_head) return RuleOutcome::not_applicable();
  // The length check must precede the read. A field at 40, for instance, needs 44 bytes.
  const Bytes* h = head_with(s, at + 4);
  if (!h) return truncated(field);
  const std::uint32_t v = raw::u32le(h->data() + at);
  return ok(v) ? RuleOutcome::pass() : RuleOutcome::fail(fmt::format(text, std::uint32_t{v}));
}

// Does no bounds check, so the caller must have made sure of at + 8 bytes: 40 for the field at 32.
std::uint64_t u64_at(const Bytes& h, std::size_t at) { return raw::u64le(h.data() + at); }

// The fmt chunk's Size-of-chunk F when the data chunk header it places can be
// located and the head holds `need_past` bytes after 28 + F.
const Bytes* data_header(const CheckSubject& s, std::uint64_t need_past, std::uint64_t& f) {
  // F occupies bytes 32 to 39, so 40 bytes are needed before it can be read.
  const Bytes* h = head_with(s, 40);
  if (!h) return nullptr;
  f = u64_at(*h, 32);
  // need_past is added to F itself and so includes the 28 bytes of the DSD chunk: 32 covers the
  // 4-byte signature at 28 + F, and 40 covers the whole 12-byte header. The range test comes first
  // so that a huge F cannot wrap the sum.
  if (f < kMinFmtSize || f > kMaxFmtSize || h->size() < f + need_past) return nullptr;
  return h;
}

}  // namespace

RuleOutcome dsf_dsd_signature(const CheckSubject& s) {
  return signature_rule(s, 0, "DSD ", "DSD chunk signature", 3);
}

RuleOutcome dsf_dsd_chunk_size_28(const CheckSubject& s) {
  if (!s.dsf_head) return RuleOutcome::not_applicable();
  const Bytes* h = head_with(s, 12);
  if (!h) return truncated("DSD chunk size");
  const std::uint64_t v = u64_at(*h, 4);
  // The 28 bytes are the signature, this size field, the total file size and the metadata pointer:
  // 4 + 8 + 8 + 8.
  if (v == 28) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format("DSD chunk Size-of-chunk = {}, expected 28 (DSF spec p.3)", v));
}

RuleOutcome dsf_total_file_size(const CheckSubject& s) {
  if (!s.dsf_head) return RuleOutcome::not_applicable();
  const Bytes* h = head_with(s, 20);
  if (!h) return truncated("total-file-size field");
  const std::uint64_t v = u64_at(*h, 12);
  if (v == s.dsf_head->file_len) return RuleOutcome::pass();
  return RuleOutcome::fail(
      fmt::format("Total-file-size field = {} but the file is {} bytes (DSF spec p.3)", v, s.dsf_head->file_len));
}

RuleOutcome dsf_metadata_ptr_valid(const CheckSubject& s) {
  if (!s.dsf_head) return RuleOutcome::not_applicable();
  const Bytes* h = head_with(s, 28);
  if (!h) return truncated("metadata pointer");
  const std::uint64_t p = u64_at(*h, 20);
  // Zero means that there is no metadata. A pointer equal to the file length fails, because the
  // last byte is at file_len - 1.
  if (p == 0 || p < s.dsf_head->file_len) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format("Pointer-to-Metadata = {} is not 0 and not < file length {} (DSF spec p.3)", p,
                                       s.dsf_head->file_len));
}

RuleOutcome dsf_fmt_signature(const CheckSubject& s) {
  return signature_rule(s, 28, "fmt ", "fmt chunk signature", 3);
}

RuleOutcome dsf_fmt_chunk_size_52(const CheckSubject& s) {
  if (!s.dsf_head) return RuleOutcome::not_applicable();
  const Bytes* h = head_with(s, 40);
  if (!h) return truncated("fmt chunk size");
  const std::uint64_t f = u64_at(*h, 32);
  // Despite the name, sizes above 52 are accepted. The data chunk rules allow for this by locating
  // their chunk from F and not from a fixed offset.
  if (f >= kMinFmtSize) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format(
      "fmt chunk Size-of-chunk = {}, below the 52 bytes the fields it must hold occupy (DSF spec p.3)", f));
}

RuleOutcome dsf_format_version_1(const CheckSubject& s) {
  return u32_rule(s, 40, "format version", [](std::uint32_t v) { return v == 1; },
                  "Format-version = {}, expected 1 (DSF spec p.3)");
}

RuleOutcome dsf_format_id_0(const CheckSubject& s) {
  return u32_rule(s, 44, "format ID", [](std::uint32_t v) { return v == 0; },
                  "Format-ID = {}, expected 0 (DSD raw) (DSF spec p.3)");
}

RuleOutcome dsf_channel_type_range(const CheckSubject& s) {
  return u32_rule(s, 48, "channel type", [](std::uint32_t v) { return v >= 1 && v <= 7; },
                  "Channel-Type = {} is outside 1..=7 (DSF spec p.3)");
}

RuleOutcome dsf_channel_num_range(const CheckSubject& s) {
  return u32_rule(s, 52, "channel count", [](std::uint32_t v) { return v >= 1 && v <= 6; },
                  "Channel-num = {} is outside 1..=6 (DSF spec p.3)");
}

RuleOutcome dsf_channel_type_num_consistent(const CheckSubject& s) {
  if (!s.dsf_head) return RuleOutcome::not_applicable();
  // The two length checks differ only in the field they name, so the message points to the first
  // field that is cut off.
  if (!head_with(s, 52)) return truncated("channel type");
  const Bytes* h = head_with(s, 56);
  if (!h) return truncated("channel count");
  const std::uint32_t type = raw::u32le(h->data() + 48);
  const std::uint32_t num = raw::u32le(h->data() + 52);
  // Besides leaving the report to the other rule, this keeps type - 1 within the seven entries of
  // the table below.
  if (type < 1 || type > 7) return RuleOutcome::not_applicable();  // rule 197 reports it
  // Indexed by type - 1. Types 4 and 5 are different layouts that both have four channels, so the
  // table is not a simple count: type 5 implies 4 and type 7 implies 6.
  static constexpr std::uint32_t kImplied[] = {1, 2, 3, 4, 4, 5, 6};
  const std::uint32_t implied = kImplied[type - 1];
  if (num == implied) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format(
      "Channel-num = {} does not match Channel-Type {} (implies {} channels) (DSF spec p.4 Annotation 1)", num, type,
      implied));
}

RuleOutcome dsf_sampling_frequency(const CheckSubject& s) {
  // The two accepted rates are 64 and 128 times 44100 Hz.
  return u32_rule(s, 56, "sampling frequency", [](std::uint32_t v) { return v == 2822400 || v == 5644800; },
                  "Sampling-frequency = {} is not 2822400 or 5644800 (DSF spec p.3)");
}

RuleOutcome dsf_bits_per_sample(const CheckSubject& s) {
  return u32_rule(s, 60, "bits-per-sample field", [](std::uint32_t v) { return v == 1 || v == 8; },
                  "Bits-per-sample = {} is not 1 or 8 (DSF spec p.3)");
}

RuleOutcome dsf_block_size_4096(const CheckSubject& s) {
  return u32_rule(s, 72, "block size per channel", [](std::uint32_t v) { return v == 4096; },
                  "Block-size-per-channel = {}, expected 4096 (DSF spec p.4)");
}

RuleOutcome dsf_fmt_reserved_zero(const CheckSubject& s) {
  // This field ends at byte 80, where a fmt chunk of the minimum size ends as well.
  return u32_rule(s, 76, "fmt Reserved field", [](std::uint32_t v) { return v == 0; },
                  "fmt-chunk Reserved = {:#x}, expected 0 (DSF spec p.4)");
}

RuleOutcome dsf_data_signature(const CheckSubject& s) {
  if (!s.dsf_head) return RuleOutcome::not_applicable();
  std::uint64_t f = 0;
  // Must run before signature_rule, because it fills in f. With F = 52 the signature lies at 80
  // and needs 84 bytes, which is F + 32.
  if (!data_header(s, 32, f)) return truncated("data chunk signature");
  return signature_rule(s, static_cast<std::size_t>(28 + f), "data", "data chunk signature", 4);
}

RuleOutcome dsf_data_chunk_size(const CheckSubject& s) {
  if (!s.dsf_head) return RuleOutcome::not_applicable();
  std::uint64_t f = 0;
  const Bytes* h = data_header(s, 40, f);
  if (!h) return truncated("data chunk size");
  // The DSD chunk takes 28 bytes, the fmt chunk F, and the data header 12. With F = 52 the samples
  // start at 92.
  const std::uint64_t start = f + 40;  // the first byte of the sample data
  const std::uint64_t file_len = s.dsf_head->file_len;
  const std::uint64_t p = u64_at(*h, 20);
  std::uint64_t length = 0;
  // Sample data ends where the metadata begins, or at the end of the file if there is none. With
  // start 92 and a pointer of 8284 the length is 8192, and the chunk must declare 8204.
  if (p != 0) {
    // A pointer past the file or before the samples gives no usable end, and the subtraction below
    // would wrap in the second case.
    if (p >= file_len || p < start) return RuleOutcome::not_applicable();
    length = p - start;
  } else {
    if (file_len < start) return RuleOutcome::not_applicable();
    length = file_len - start;
  }
  std::uint64_t expected = 0;
  if (__builtin_add_overflow(length, 12, &expected)) expected = UINT64_MAX;
  // The size field follows the 4-byte signature at 28 + F. It ends at F + 40, the length that
  // data_header was asked to ensure.
  const std::uint64_t declared = u64_at(*h, static_cast<std::size_t>(32 + f));
  if (declared == expected) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format(
      "data-chunk Size-of-chunk = {}, expected {} (sample-data length {} + 12) (DSF spec p.4)", declared, expected,
      length));
}

RuleOutcome dsf_id3v2_at_end(const CheckSubject& s) {
  if (!s.dsf_head) return RuleOutcome::not_applicable();
  const Bytes* h = head_with(s, 28);
  if (!h) return truncated("metadata pointer");
  const std::uint64_t p = u64_at(*h, 20);
  const std::uint64_t file_len = s.dsf_head->file_len;
  if (p == 0) return RuleOutcome::pass();
  if (p >= file_len) return RuleOutcome::not_applicable();  // rule 192 reports it
  const Bytes& m = s.dsf_head->metadata;
  // The length test comes first because the later terms read up to m[9]. Or-ing the four size
  // bytes checks all their top bits at once, which ID3v2 requires to be zero.
  const bool well_formed = m.size() >= 10 && m[0] == 'I' && m[1] == 'D' && m[2] == '3' &&
                           ((m[6] | m[7] | m[8] | m[9]) & 0x80) == 0;
  if (!well_formed)
    return RuleOutcome::fail("Pointer-to-Metadata is non-zero but does not point at a well-formed ID3v2 tag (DSF spec p.3)");
  // Each size byte carries seven bits, so the shifts go in steps of 7 and not 8. The bytes 00 00
  // 02 01 give 2 * 128 + 1 = 257.
  const std::uint64_t size = std::uint64_t{m[6]} << 21 | std::uint64_t{m[7]} << 14 | std::uint64_t{m[8]} << 7 | m[9];
  std::uint64_t end = 0;
  // The stored size leaves out the 10-byte tag header. A tag at 1000 with size 257 ends at 1267,
  // and the file must be exactly that long.
  if (__builtin_add_overflow(p, size + 10, &end))
    return RuleOutcome::fail("ID3v2 tag length overflows the file offset (DSF spec p.3)");
  if (end == file_len) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format(
      "ID3v2 tag ends at byte {} but the file is {} bytes - the tag must be at the end of the file (DSF spec p.3)", end,
      file_len));
}

}  // namespace sacd::conformance::rules
