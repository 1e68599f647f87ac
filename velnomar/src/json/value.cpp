/*
 * Gives JSON objects one settled form and compares and searches values on the strength of it.
 * JsonValue::object passes its members through normalize_object, which leaves them sorted by key
 * with each key once. The binary search in find needs that order, and equality needs it to ignore
 * the order in which members were written.
 */
#include "velnomar/json/value.h"

#include <algorithm>

namespace velnomar::json {

void normalize_object(JsonValue::Object& members) {
  // Order by key, and among repeated keys by position, so that the last of each
  // run is the one that came last.
  std::vector<std::size_t> order(members.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int c = members[a].key.compare(members[b].key);
    return c != 0 ? c < 0 : a < b;
  });
  JsonValue::Object sorted;
  sorted.reserve(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    // Skips a member when the next in order has the same key. Keys b, a, b sort to positions 1, 0,
    // 2, so position 0 is dropped and the later b stays.
    if (k + 1 < order.size() && members[order[k + 1]].key == members[order[k]].key) continue;
    sorted.push_back(std::move(members[order[k]]));
  }
  members = std::move(sorted);
}

JsonValue JsonValue::object(Object members) {
  normalize_object(members);
  JsonValue v(Kind::Object);
  v.object_ = std::move(members);
  return v;
}

const JsonValue* JsonValue::find(std::string_view key) const {
  if (kind() != Kind::Object) return nullptr;
  const Object& m = as_object();
  auto it = std::lower_bound(m.begin(), m.end(), key,
                             [](const JsonMember& a, std::string_view k) { return std::string_view(a.key) < k; });
  if (it == m.end() || it->key != key) return nullptr;
  return &it->value;
}

namespace {
// The sign test comes first, as a negative number would turn into a large unsigned one in the
// cast.
bool same_integer(std::uint64_t u, std::int64_t i) { return i >= 0 && u == static_cast<std::uint64_t>(i); }
}  // namespace

bool operator==(const JsonValue& a, const JsonValue& b) {
  if (a.kind_ == JsonValue::Kind::U64 && b.kind_ == JsonValue::Kind::I64) return same_integer(a.scalar_.u, b.scalar_.i);
  if (a.kind_ == JsonValue::Kind::I64 && b.kind_ == JsonValue::Kind::U64) return same_integer(b.scalar_.u, a.scalar_.i);
  // Integers match across signedness, but an integer never equals a double: 1 and 1.0 differ.
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case JsonValue::Kind::Null: return true;
    case JsonValue::Kind::Bool: return a.scalar_.b == b.scalar_.b;
    case JsonValue::Kind::U64: return a.scalar_.u == b.scalar_.u;
    case JsonValue::Kind::I64: return a.scalar_.i == b.scalar_.i;
    case JsonValue::Kind::F64: return a.scalar_.f == b.scalar_.f;
    case JsonValue::Kind::String: return a.string_ == b.string_;
    case JsonValue::Kind::Array: return a.array_ == b.array_;
    case JsonValue::Kind::Object: return a.object_ == b.object_;
  }
  return false;
}

}  // namespace velnomar::json
