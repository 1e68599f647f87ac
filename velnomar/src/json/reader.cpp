/*
 * Reads JSON from a text in memory with one cursor that moves forward, checking syntax and UTF-8
 * as it goes. A caller looks ahead with peek, then calls the read or begin step for that token;
 * those steps move over the first byte on trust that the peek was done. Containers run as begin,
 * then next_key or next_element until it returns 0, then end. The first failure is stored with its
 * byte offset and makes the later reading steps return at once, so steps can be chained and
 * error() asked at the end. read_value builds a tree on these steps, while skip_value walks the
 * same grammar and keeps nothing.
 */
#include "velnomar/json/reader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <variant>

#include "sacd/base/utf8.h"
#include "velnomar/json/texts.h"

namespace velnomar::json {
namespace {

inline bool is_ws(unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Bytes a string can hold without a closer look: printable ASCII other than the
// quote and the backslash.
struct PlainTable {
  bool plain[256];
  constexpr PlainTable() : plain() {
    // Control bytes and bytes from 0x80 up stay false from the value-initialisation, so the fast
    // loops stop at them and the slower checks decide. 0x7F counts as plain.
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  }
};
constexpr PlainTable kPlain;

// A number literal that from_chars found out of range: whether its magnitude is
// below 1 (an underflow to zero) rather than above the largest double.
bool literal_underflows(std::string_view lit) {
  // Adds the exponent of the first non-zero digit to the written exponent and looks at the sign of
  // the sum. "0.001e-400" gives -3 + -400 = -403, an underflow; "123e400" gives 2 + 400 = 402, an
  // overflow.
  std::size_t i = 0;
  if (i < lit.size() && lit[i] == '-') ++i;
  long long first_exp = 0;  // decimal exponent of the first non-zero digit, before the e-part
  bool found = false;
  long long int_digits = 0;
  std::size_t j = i;
  for (; j < lit.size() && is_digit(static_cast<unsigned char>(lit[j])); ++j) ++int_digits;
  for (std::size_t k = i; k < j; ++k) {
    if (lit[k] != '0') {
      first_exp = int_digits - 1 - (long long)(k - i);
      found = true;
      break;
    }
  }
  if (j < lit.size() && lit[j] == '.') {
    ++j;
    long long pos = 0;
    for (; j < lit.size() && is_digit(static_cast<unsigned char>(lit[j])); ++j) {
      ++pos;
      if (!found && lit[j] != '0') {
        first_exp = -pos;
        found = true;
      }
    }
  }
  long long e = 0;
  if (j < lit.size() && (lit[j] == 'e' || lit[j] == 'E')) {
    ++j;
    bool neg = false;
    if (j < lit.size() && (lit[j] == '+' || lit[j] == '-')) neg = lit[j++] == '-';
    for (; j < lit.size() && is_digit(static_cast<unsigned char>(lit[j])); ++j) {
      // Growth stops once e reaches a billion, so e stays below ten billion and a very long
      // exponent cannot overflow it.
      if (e < 1'000'000'000) e = e * 10 + (lit[j] - '0');
    }
    if (neg) e = -e;
  }
  // A literal with no digit but zeros is zero whatever its exponent says, so it counts as an
  // underflow.
  return !found || first_exp + e < 0;
}

}  // namespace

// category() reads the category from the alternative's position.
template <ErrorCategory C, typename Alternative>
constexpr bool kAt = std::is_same_v<std::variant_alternative_t<std::size_t(C), JsonReadError::Variant>, Alternative>;
// Reordering the enumerators or the variant's alternatives without the other stops the build here
// instead of mislabelling errors.
static_assert(kAt<ErrorCategory::Input, json_read::Input> && kAt<ErrorCategory::Syntax, json_read::Syntax> &&
              kAt<ErrorCategory::Data, json_read::Data> && kAt<ErrorCategory::Eof, json_read::Eof>);

std::string_view category_name(ErrorCategory c) {
  switch (c) {
    case ErrorCategory::Input: return "input";
    case ErrorCategory::Syntax: return "syntax";
    case ErrorCategory::Data: return "data";
    case ErrorCategory::Eof: return "end of text";
  }
  return "?";
}

void line_and_column(std::string_view text, std::size_t offset, std::uint64_t& line, std::uint64_t& column) {
  if (offset > text.size()) offset = text.size();
  line = 1;
  std::size_t line_start = 0;
  const char* base = text.data();
  const char* p = base;
  const char* stop = base + offset;
  // An empty text may have no storage at all: memchr must not see its null pointer.
  while (p != stop) {
    const void* nl = std::memchr(p, '\n', std::size_t(stop - p));
    if (!nl) break;
    p = static_cast<const char*>(nl) + 1;
    ++line;
    line_start = std::size_t(p - base);
  }
  column = offset - line_start;
}

// Only the first error is kept, since later ones would merely follow from it. The result is false
// in either case, so a caller can return the call itself.
bool Reader::set_error(ErrorCategory c, std::size_t offset, std::string message) {
  if (!failed_) {
    failed_ = true;
    err_category_ = c;
    err_offset_ = offset;
    err_message_ = std::move(message);
  }
  return false;
}

// For an offending byte that is still unread: one is added so that the column counts that byte. At
// the end of the text there is no such byte and nothing is added.
bool Reader::syntax_at_next(const char* message) {
  std::size_t off = offset();
  if (p_ < end_) ++off;
  return set_error(ErrorCategory::Syntax, off, message);
}

// For an offending byte the cursor has already stepped over. Calling this before the step, or
// syntax_at_next after it, would shift the reported column by one.
bool Reader::syntax_here(const char* message) { return set_error(ErrorCategory::Syntax, offset(), message); }

bool Reader::eof(const char* message) { return set_error(ErrorCategory::Eof, std::size_t(end_ - begin_), message); }

bool Reader::fail_data(std::string message) { return set_error(ErrorCategory::Data, offset(), std::move(message)); }

// Syntax leaves the switch and shares the final return, so the function also has a result for a
// value outside the enumerators.
JsonReadError JsonReadError::of(ErrorCategory c, json_read::Place place) {
  switch (c) {
    case ErrorCategory::Input: return json_read::Input{std::move(place)};
    case ErrorCategory::Syntax: break;
    case ErrorCategory::Data: return json_read::Data{std::move(place)};
    case ErrorCategory::Eof: return json_read::Eof{std::move(place)};
  }
  return json_read::Syntax{std::move(place)};
}

// Rescans the text up to the stored offset, which keeps line counting out of the reading steps.
// The place means something only after a step has failed.
JsonReadError Reader::error() const {
  std::uint64_t line = 1, column = 0;
  line_and_column(std::string_view(begin_, std::size_t(end_ - begin_)), err_offset_, line, column);
  return JsonReadError::of(err_category_, {line, column, err_message_});
}

// Moves the cursor over whitespace for good, and leaves it on the byte returned. The unsigned cast
// keeps a byte 0xFF at 255, apart from the -1 that marks the end.
int Reader::peek_byte() {
  while (p_ < end_ && is_ws(static_cast<unsigned char>(*p_))) ++p_;
  return p_ < end_ ? static_cast<unsigned char>(*p_) : -1;
}

// One byte decides the token, so the result is a promise about the start only: "nul" is reported
// as Null and "-x" as Number, and the matching read then fails.
Reader::Token Reader::peek() {
  switch (peek_byte()) {
    case -1: return Token::End;
    case 'n': return Token::Null;
    case 't':
    case 'f': return Token::Bool;
    case '"': return Token::String;
    case '[': return Token::Array;
    case '{': return Token::Object;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': return Token::Number;
    default: return Token::Other;
  }
}

bool Reader::fail_expected_value() {
  if (peek_byte() < 0) return eof("EOF while parsing a value");
  return syntax_at_next("expected value");
}

namespace {
// Moves the caller's cursor past each byte compared, the wrong one included, as syntax_here
// expects. In "nuxl" the x is the third byte and the cursor ends behind it, so the column is 3.
bool match_ident(const char*& p, const char* end, const char* word, bool& at_eof) {
  for (; *word; ++word) {
    if (p == end) {
      at_eof = true;
      return false;
    }
    if (*p++ != *word) return false;
  }
  return true;
}
}  // namespace

bool Reader::read_null() {
  if (failed_) return false;
  // The n is taken as seen by peek; only the rest of the word is compared. What follows the word
  // is left to the caller's next step.
  ++p_;
  bool at_eof = false;
  if (match_ident(p_, end_, "ull", at_eof)) return true;
  return at_eof ? eof("EOF while parsing a value") : syntax_here("expected ident");
}

bool Reader::read_bool(bool& out) {
  if (failed_) return false;
  bool at_eof = false;
  const bool t = *p_ == 't';
  ++p_;
  if (match_ident(p_, end_, t ? "rue" : "alse", at_eof)) {
    out = t;
    return true;
  }
  return at_eof ? eof("EOF while parsing a value") : syntax_here("expected ident");
}

// Walks the grammar first and converts afterwards, because from_chars alone would accept forms
// JSON forbids, such as leading zeros. The literal left in out is a view into the text and needs
// the text to stay alive.
bool Reader::read_number(Number& out) {
  if (failed_) return false;
  const char* s = p_;
  out = Number{};
  if (*p_ == '-') {
    out.negative = true;
    ++p_;
    if (p_ == end_) return eof("EOF while parsing a value");
  }
  if (*p_ == '0') {
    ++p_;
    // A zero must stand alone before the point or exponent, so "01" fails at the 1.
    if (p_ < end_ && is_digit(static_cast<unsigned char>(*p_))) return syntax_at_next("invalid number");
  } else if (is_digit(static_cast<unsigned char>(*p_))) {
    while (p_ < end_ && is_digit(static_cast<unsigned char>(*p_))) ++p_;
  } else {
    return syntax_at_next("invalid number");
  }
  const char* int_end = p_;
  if (p_ < end_ && *p_ == '.') {
    out.integral_literal = false;
    ++p_;
    if (p_ == end_) return eof("EOF while parsing a value");
    if (!is_digit(static_cast<unsigned char>(*p_))) return syntax_at_next("invalid number");
    while (p_ < end_ && is_digit(static_cast<unsigned char>(*p_))) ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    out.integral_literal = false;
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_) return eof("EOF while parsing a value");
    if (!is_digit(static_cast<unsigned char>(*p_))) return syntax_at_next("invalid number");
    while (p_ < end_ && is_digit(static_cast<unsigned char>(*p_))) ++p_;
  }
  out.literal = std::string_view(s, std::size_t(p_ - s));
  // Integers stay exact where 64 bits can hold them. Larger ones drop through to the double below
  // with integral_literal still true, which lets read_unsigned tell them from numbers written with
  // a point or exponent.
  if (out.integral_literal) {
    const char* d = s + (out.negative ? 1 : 0);
    std::uint64_t v = 0;
    bool overflow = false;
    for (; d < int_end; ++d) {
      const unsigned digit = unsigned(*d - '0');
      // Asks before multiplying whether v * 10 + digit would pass UINT64_MAX. For
      // 18446744073709551615 the last step compares 1844674407370955161 with itself and goes on;
      // with a final 6 the limit drops to 1844674407370955160 and overflow is set.
      if (v > (UINT64_MAX - digit) / 10) {
        overflow = true;
        break;
      }
      v = v * 10 + digit;
    }
    if (!overflow) {
      if (!out.negative) {
        out.kind = Number::Kind::U64;
        out.u = v;
        return true;
      }
      if (v <= std::uint64_t(INT64_MAX) + 1) {
        out.kind = Number::Kind::I64;
        // The magnitude 2^63 has no positive int64 counterpart to negate, so INT64_MIN is set
        // directly. "-0" also comes through here, as a signed zero integer.
        out.i = v == std::uint64_t(INT64_MAX) + 1 ? INT64_MIN : -std::int64_t(v);
        return true;
      }
    }
  }
  out.kind = Number::Kind::F64;
  double f = 0;
  auto r = std::from_chars(s, p_, f);
  // from_chars reports the same code for too large and too small and leaves f unset, so the
  // literal decides. "1e400" is an error, while "-1e-400" becomes -0.0 with its sign kept.
  if (r.ec == std::errc::result_out_of_range) {
    if (!literal_underflows(out.literal)) return syntax_here("number out of range");
    f = out.negative ? -0.0 : 0.0;
  } else if (r.ec != std::errc() || r.ptr != p_) {
    return syntax_here("invalid number");
  }
  out.f = f;
  return true;
}

// At a byte >= 0x80 inside a string: checks one UTF-8 sequence and steps over it.
bool Reader::check_utf8() {
  const auto* u = reinterpret_cast<const unsigned char*>(p_);
  const std::size_t left = std::size_t(end_ - p_);
  const unsigned char c = u[0];
  std::size_t n;
  // The limits lo and hi narrow the second byte only. They shut out overlong forms after E0 and
  // F0, surrogates after ED, and values above U+10FFFF after F4; C0 and C1 are refused as lead
  // bytes for being overlong.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    ++p_;
    return syntax_here("invalid unicode code point");
  }
  for (std::size_t k = 1; k < n; ++k) {
    // The bytes that are there have been checked by now, so a wrong byte is reported as such and
    // only a sequence that is right so far counts as cut off.
    if (k >= left) {
      p_ = end_;
      return eof("EOF while parsing a string");
    }
    const unsigned char b = u[k];
    const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) {
      p_ += k + 1;
      return syntax_here("invalid unicode code point");
    }
  }
  p_ += n;
  return true;
}

// Without escapes the view points into the text and nothing is copied. With an escape it points
// into scratch_, which the next escaped string overwrites, so a caller that needs it longer must
// copy it first.
bool Reader::read_string(std::string_view& out) {
  if (failed_) return false;
  ++p_;  // the opening quote
  const char* start = p_;
  while (true) {
    while (p_ < end_ && kPlain.plain[static_cast<unsigned char>(*p_)]) ++p_;
    if (p_ == end_) return eof("EOF while parsing a string");
    const unsigned char c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      out = std::string_view(start, std::size_t(p_ - start));
      ++p_;
      return true;
    }
    // The cursor still stands on the backslash, and the slow path decodes from there.
    if (c == '\\') return read_string_slow(start, out);
    if (c < 0x20) {
      ++p_;
      return syntax_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (!check_utf8()) return false;
  }
}

// Takes exactly four digits of either case, so the result is at most 0xFFFF. "00e9" gives 14 * 16
// + 9 = 233. A wrong character is consumed before the error is placed.
bool Reader::read_hex4(std::uint32_t& out) {
  out = 0;
  for (int k = 0; k < 4; ++k) {
    if (p_ == end_) return eof("EOF while parsing a string");
    const char c = *p_++;
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = unsigned(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = unsigned(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = unsigned(c - 'A' + 10);
    } else {
      return syntax_here("invalid escape");
    }
    out = out * 16 + d;
  }
  return true;
}

bool Reader::read_string_slow(const char* start, std::string_view& out) {
  // Everything from start to the cursor has already been checked, so it is copied as it is. The
  // assign also drops what an earlier string left in the buffer.
  scratch_.assign(start, p_);
  while (true) {
    const char* run = p_;
    while (p_ < end_ && kPlain.plain[static_cast<unsigned char>(*p_)]) ++p_;
    scratch_.append(run, p_);
    if (p_ == end_) return eof("EOF while parsing a string");
    const unsigned char c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      out = scratch_;
      return true;
    }
    if (c < 0x20) {
      ++p_;
      return syntax_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c >= 0x80) {
      const char* seq = p_;
      if (!check_utf8()) return false;
      scratch_.append(seq, p_);
      continue;
    }
    // A backslash.
    ++p_;
    if (p_ == end_) return eof("EOF while parsing a string");
    const char e = *p_++;
    switch (e) {
      case '"': scratch_ += '"'; break;
      case '\\': scratch_ += '\\'; break;
      case '/': scratch_ += '/'; break;
      case 'b': scratch_ += '\b'; break;
      case 'f': scratch_ += '\f'; break;
      case 'n': scratch_ += '\n'; break;
      case 'r': scratch_ += '\r'; break;
      case 't': scratch_ += '\t'; break;
      case 'u': {
        std::uint32_t cp;
        if (!read_hex4(cp)) return false;
        // A trailing surrogate is valid only as the second half of a pair, and that half is read
        // below, so one met here stands alone.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return syntax_here("lone trailing surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (end_ - p_ < 2) {
            // With nothing left, or just a backslash, the second escape could still have followed,
            // so the text is cut short. Any other single byte is already wrong and is a syntax
            // error.
            if (p_ == end_ || (p_ + 1 == end_ && *p_ == '\\')) return eof("EOF while parsing a string");
            ++p_;
            return syntax_here("unexpected end of hex escape");
          }
          if (p_[0] != '\\' || p_[1] != 'u') {
            p_ += p_[0] == '\\' ? 2 : 1;
            return syntax_here("unexpected end of hex escape");
          }
          p_ += 2;
          std::uint32_t lo;
          if (!read_hex4(lo)) return false;
          if (lo < 0xDC00 || lo > 0xDFFF) return syntax_here("lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        }
        sacd::append_utf8(scratch_, char32_t(cp));
        break;
      }
      default: return syntax_here("invalid escape");
    }
  }
}

bool Reader::read_string(std::string& out) {
  std::string_view v;
  if (!read_string(v)) return false;
  out.assign(v.data(), v.size());
  return true;
}

bool Reader::begin_object() {
  if (failed_) return false;
  // Bounds the recursion of read_value and skip_value, so deep nesting ends in an error and not in
  // an exhausted stack. Arrays count towards the same depth. A failure leaves depth_ raised, which
  // does no harm as the reader has then stopped.
  if (++depth_ > kMaxDepth) return syntax_at_next("recursion limit exceeded");
  ++p_;
  return true;
}

// Returns 1 with the cursor on the next item, 0 with it on the closing bracket, and -1 after an
// error. The caller starts with first set to true, and it is cleared here so that later calls
// demand a comma. For "[1,2]" the calls return 1, 1 and 0; in "[1,]" the second call finds the
// bracket behind the comma and fails.
int Reader::next_item(bool& first, char close, const char* eof_inside, const char* expected_separator) {
  if (failed_) return -1;
  int c = peek_byte();
  if (c == close) return 0;
  if (!first) {
    if (c == ',') {
      ++p_;
      c = peek_byte();
      if (c == close) return syntax_at_next("trailing comma"), -1;
      if (c < 0) return eof("EOF while parsing a value"), -1;
    } else if (c < 0) {
      return eof(eof_inside), -1;
    } else {
      return syntax_at_next(expected_separator), -1;
    }
  } else if (c < 0) {
    return eof(eof_inside), -1;
  }
  first = false;
  return 1;
}

// On 1 the cursor is behind the key and colon() has to come next. The key may lie in scratch_, so
// it must be used or copied before the value is read.
int Reader::next_key(bool& first, std::string_view& key) {
  if (const int r = next_item(first, '}', "EOF while parsing an object", "expected `,` or `}`"); r <= 0) return r;
  if (peek_byte() == '"') return read_string(key) ? 1 : -1;
  return syntax_at_next("key must be a string"), -1;
}

bool Reader::colon() {
  if (failed_) return false;
  const int c = peek_byte();
  if (c == ':') {
    ++p_;
    return true;
  }
  if (c < 0) return eof("EOF while parsing an object");
  return syntax_at_next("expected `:`");
}

// Steps over the closing brace without looking, so it may be called only once next_key has
// returned 0 or the brace has been seen.
bool Reader::end_object() {
  if (failed_) return false;
  ++p_;
  --depth_;
  return true;
}

// The same step as begin_object: over the opening bracket, one level down.
bool Reader::begin_array() { return begin_object(); }

int Reader::next_element(bool& first) {
  return next_item(first, ']', "EOF while parsing a list", "expected `,` or `]`");
}

// The same step as end_object: over the closing bracket, one level up.
bool Reader::end_array() { return end_object(); }

// For a caller that has read as many elements as it wants, and accepts nothing but the closing
// bracket. A comma is followed one step further just to tell "[1,2,]" from an array with an extra
// element.
bool Reader::end_fixed_array() {
  if (failed_) return false;
  const int c = peek_byte();
  if (c == ']') return end_array();
  if (c == ',') {
    ++p_;
    const int d = peek_byte();
    if (d == ']') return syntax_at_next("trailing comma");
    if (d < 0) return eof("EOF while parsing a value");
    return syntax_at_next("trailing characters");
  }
  if (c < 0) return eof("EOF while parsing a list");
  return syntax_at_next("trailing characters");
}

// Ends an object whose members the caller has read without next_key; another comma is an error
// here.
bool Reader::close_object() {
  if (failed_) return false;
  const int c = peek_byte();
  if (c == '}') return end_object();
  if (c < 0) return eof("EOF while parsing an object");
  return syntax_at_next("expected `}`");
}

// Recurses for nested values and assigns out only once the whole value has been read, so a failure
// leaves it as it was.
bool Reader::read_value(JsonValue& out) {
  if (failed_) return false;
  switch (peek()) {
    case Token::End: return eof("EOF while parsing a value");
    case Token::Other: return syntax_at_next("expected value");
    case Token::Null:
      if (!read_null()) return false;
      out = JsonValue::null();
      return true;
    case Token::Bool: {
      bool b = false;
      if (!read_bool(b)) return false;
      out = JsonValue::boolean(b);
      return true;
    }
    case Token::Number: {
      Number n;
      if (!read_number(n)) return false;
      switch (n.kind) {
        case Number::Kind::U64: out = JsonValue::unsigned_int(n.u); break;
        case Number::Kind::I64: out = JsonValue::signed_int(n.i); break;
        case Number::Kind::F64: out = JsonValue::floating(n.f); break;
      }
      return true;
    }
    case Token::String: {
      std::string s;
      if (!read_string(s)) return false;
      out = JsonValue::string(std::move(s));
      return true;
    }
    case Token::Array: {
      if (!begin_array()) return false;
      JsonValue::Array items;
      bool first = true;
      int more;
      while ((more = next_element(first)) == 1) {
        items.emplace_back();
        if (!read_value(items.back())) return false;
      }
      if (more < 0 || !end_array()) return false;
      out = JsonValue::array(std::move(items));
      return true;
    }
    case Token::Object: {
      if (!begin_object()) return false;
      JsonValue::Object members;
      bool first = true;
      std::string_view key;
      int more;
      while ((more = next_key(first, key)) == 1) {
        // The key is copied before the value is read, since a nested escaped string would
        // overwrite the buffer behind the view. Repeated keys are collected too and settled by
        // JsonValue::object.
        members.push_back(JsonMember{std::string(key), JsonValue()});
        if (!colon() || !read_value(members.back().value)) return false;
      }
      if (more < 0 || !end_object()) return false;
      out = JsonValue::object(std::move(members));
      return true;
    }
  }
  return false;
}

bool Reader::read_unsigned(std::uint64_t max, std::string_view type, std::uint64_t& out) {
  if (peek() != Token::Number) return fail_invalid_type(type);
  Number n;
  if (!read_number(n)) return false;
  // The way the number is written counts, not its value: 2.0 is refused as a wrong type even
  // though it is whole.
  if (!n.integral_literal) return fail_data(invalid_type_message(unexpected_float(n.f), type));
  if (n.kind == Number::Kind::I64 && n.i == 0) {  // "-0"
    out = 0;
    return true;
  }
  // Integers too large for 64 bits arrive as doubles and are refused here. The message quotes the
  // literal, so the digits appear as written and not rounded. With max 255, both 256 and -1 end up
  // here.
  if (n.negative || n.kind != Number::Kind::U64 || n.u > max) {
    return fail_data(invalid_value_message(unexpected_integer(n.literal), type));
  }
  out = n.u;
  return true;
}

// Skipped content must still be valid JSON: strings, numbers and nesting depth go through the same
// checks as in read_value.
bool Reader::skip_value() {
  if (failed_) return false;
  switch (peek()) {
    case Token::End: return eof("EOF while parsing a value");
    case Token::Other: return syntax_at_next("expected value");
    case Token::Null: return read_null();
    case Token::Bool: {
      bool b = false;
      return read_bool(b);
    }
    case Token::Number: {
      Number n;
      return read_number(n);
    }
    case Token::String: {
      std::string_view s;
      return read_string(s);
    }
    case Token::Array: {
      if (!begin_array()) return false;
      bool first = true;
      int more;
      while ((more = next_element(first)) == 1) {
        if (!skip_value()) return false;
      }
      return more == 0 && end_array();
    }
    case Token::Object: {
      if (!begin_object()) return false;
      bool first = true;
      std::string_view key;
      int more;
      while ((more = next_key(first, key)) == 1) {
        if (!colon() || !skip_value()) return false;
      }
      return more == 0 && end_object();
    }
  }
  return false;
}

bool Reader::finish() {
  if (failed_) return false;
  if (peek_byte() < 0) return true;
  return syntax_at_next("trailing characters");
}

// Scalars are read before they are named, so a malformed one reports its own syntax error, and a
// good one puts the place behind it. Arrays and objects are not entered, so there the place is the
// opening bracket.
bool Reader::fail_invalid_type(std::string_view expected) {
  if (failed_) return false;
  std::string unexpected;
  switch (peek()) {
    case Token::End: return eof("EOF while parsing a value");
    case Token::Other: return syntax_at_next("expected value");
    case Token::Null:
      if (!read_null()) return false;
      unexpected = unexpected_null();
      break;
    case Token::Bool: {
      bool b = false;
      if (!read_bool(b)) return false;
      unexpected = unexpected_bool(b);
      break;
    }
    case Token::Number: {
      Number n;
      if (!read_number(n)) return false;
      if (n.kind == Number::Kind::F64) {
        unexpected = unexpected_float(n.f);
      } else {
        unexpected = unexpected_integer(n.kind == Number::Kind::U64 ? std::to_string(n.u) : std::to_string(n.i));
      }
      break;
    }
    case Token::String: {
      std::string_view s;
      if (!read_string(s)) return false;
      unexpected = unexpected_string(s);
      break;
    }
    case Token::Array: unexpected = unexpected_sequence(); break;
    case Token::Object: unexpected = unexpected_map(); break;
  }
  return fail_data(invalid_type_message(unexpected, expected));
}

// Only whitespace may follow the value; finish turns anything else into an error, even though the
// value itself was read.
std::expected<JsonValue, JsonReadError> parse_json_value(std::string_view text) {
  Reader r(text);
  JsonValue v;
  if (!r.read_value(v) || !r.finish()) return std::unexpected(r.error());
  return v;
}

}  // namespace velnomar::json
