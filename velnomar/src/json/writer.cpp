/*
 * Serialises a JsonValue tree, and single strings, into JSON text appended to a std::string.
 * value() switches on the kind of a node and passes scalars to the matching writer method, while
 * arrays and objects make it call itself for their children. String text goes through
 * append_json_string, which looks each byte up in a table built at compile time. The two free
 * functions at the end create an empty string, bind a compact or a pretty writer to it, write one
 * tree and return the string.
 */
#include "velnomar/json/writer.h"

#include "velnomar/json/texts.h"

namespace velnomar::json {
namespace {

// 0: written as it is; otherwise the character after the backslash, 'u' for \u00xx.
struct EscapeTable {
  // Indexed by the byte value 0-255, so an index must be an unsigned char; a plain char may be
  // negative.
  char esc[256];
  constexpr EscapeTable() : esc() {
    // Gives the whole control range the long form first. The assignments below then overwrite the
    // bytes that have a short form, so they must stay after this loop.
    for (int c = 0; c < 0x20; ++c) esc[c] = 'u';
    esc['\b'] = 'b';
    esc['\t'] = 't';
    esc['\n'] = 'n';
    esc['\f'] = 'f';
    esc['\r'] = 'r';
    esc['"'] = '"';
    esc['\\'] = '\\';
  }
};
constexpr EscapeTable kEscape;

}  // namespace

// Appends to out and keeps what is already there. Text is copied in runs of bytes that need no
// escape: a"b gives the run a, then \", then the run b. Bytes from 0x80 up have a zero entry, so
// UTF-8 sequences pass through unchanged. Empty text gives two quotes.
void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* run = p;
    while (p < end && kEscape.esc[static_cast<unsigned char>(*p)] == 0) ++p;
    // The run is empty when an escape comes first or follows another one; the append then adds
    // nothing.
    out.append(run, p);
    // The run reached the end of the text, so there is no byte left to escape and *p must not be
    // read.
    if (p == end) break;
    const unsigned char c = static_cast<unsigned char>(*p++);
    const char e = kEscape.esc[c];
    if (e == 'u') {
      static constexpr char hex[] = "0123456789abcdef";
      const char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
      out.append(u, 6);
    } else {
      const char two[2] = {'\\', e};
      out.append(two, 2);
    }
  }
  out += '"';
}

template <bool Pretty>
void Writer<Pretty>::floating(double v) {
  append_float_json(out_, v);
}

// Recurses once per nesting level, so the depth of the tree sets the stack use. Array items and
// object members are written in the order their containers yield them.
template <bool Pretty>
void Writer<Pretty>::value(const JsonValue& v) {
  switch (v.kind()) {
    case JsonValue::Kind::Null: null(); break;
    case JsonValue::Kind::Bool: boolean(v.as_bool()); break;
    case JsonValue::Kind::U64: unsigned_int(v.as_u64()); break;
    case JsonValue::Kind::I64: signed_int(v.as_i64()); break;
    case JsonValue::Kind::F64: floating(v.as_f64()); break;
    case JsonValue::Kind::String: string(v.as_string()); break;
    case JsonValue::Kind::Array:
      begin_array();
      for (const JsonValue& e : v.as_array()) {
        // Announces the item before its value is written, the first item included; in objects
        // key() takes this place.
        element();
        value(e);
      }
      end_array();
      break;
    case JsonValue::Kind::Object:
      begin_object();
      for (const JsonMember& m : v.as_object()) {
        key(m.key);
        value(m.value);
      }
      end_object();
      break;
  }
}

// The member templates above are defined in this source file, so other translation units link
// against these two instantiations.
template class Writer<false>;
template class Writer<true>;

std::string to_compact_json(const JsonValue& v) {
  std::string out;
  CompactWriter w(out);
  w.value(v);
  return out;
}

std::string to_pretty_json(const JsonValue& v) {
  std::string out;
  PrettyWriter w(out);
  w.value(v);
  return out;
}

}  // namespace velnomar::json
