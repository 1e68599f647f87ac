/*
 * Reads a record of string and boolean fields from JSON, given either as an object or as an array
 * in field order. read_flat_record matches keys or positions against the caller's table, and
 * read_field stores each value through the table's pointers at once, so a failure can leave
 * earlier fields already changed.
 */
#include "velnomar/gui/flat_record.h"

#include "velnomar/json/texts.h"

namespace velnomar::gui {
namespace {

using Token = json::Reader::Token;

bool read_field(json::Reader& r, const FlatField& f) {
  if (f.text != nullptr) {
    if (r.peek() != Token::String) return r.fail_invalid_type("a string");
    return r.read_string(*f.text);
  }
  if (r.peek() != Token::Bool) return r.fail_invalid_type("a boolean");
  return r.read_bool(*f.flag);
}

}  // namespace

bool read_flat_record(json::Reader& r, std::string_view name, std::span<const FlatField> fields) {
  switch (r.peek()) {
    case Token::Object: {
      if (!r.begin_object()) return false;
      // One bit per table entry, so the table may hold at most 64 fields. A second key for entry 3
      // finds bit value 8 set and is refused.
      std::uint64_t seen = 0;
      bool first = true;
      std::string_view key;
      int more;
      while ((more = r.next_key(first, key)) == 1) {
        std::size_t i = 0;
        while (i < fields.size() && fields[i].key != key) ++i;
        if (i == fields.size()) {
          if (!r.colon() || !r.skip_value()) return false;
          continue;
        }
        if (seen & (std::uint64_t{1} << i)) return r.fail_data(json::duplicate_field_message(key));
        seen |= std::uint64_t{1} << i;
        if (!r.colon() || !read_field(r, fields[i])) return false;
      }
      return more == 0 && r.end_object();
    }
    case Token::Array: {
      if (!r.begin_array()) return false;
      bool first = true;
      for (const FlatField& f : fields) {
        const int more = r.next_element(first);
        if (more < 0) return false;
        // A shorter array is accepted: with five fields and two elements, the last three keep the
        // caller's values.
        if (more == 0) return r.end_array();
        if (!read_field(r, f)) return false;
      }
      return r.end_fixed_array();
    }
    default: return r.fail_invalid_type("struct " + std::string(name));
  }
}

}  // namespace velnomar::gui
