// The reader of the small flat records the desktop reads leniently (Settings,
// ReviewFlagsDto): an object whose known keys must have their field's type,
// whose other keys are skipped whatever their value, and in which a repeated
// known key is refused; or an array of at most as many values as there are
// fields, read in field order. Fields that are not given keep what they held.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "velnomar/json/reader.h"

namespace velnomar::gui {

struct FlatField {
  std::string_view key;
  std::string* text = nullptr;  // a string field, or
  bool* flag = nullptr;         // a boolean field
};

// Reads the record where the reader stands. `name` names it in a type refusal
// ("invalid type: string \"x\", expected struct Settings"); on failure the
// reader holds the error.
bool read_flat_record(json::Reader& reader, std::string_view name, std::span<const FlatField> fields);

}  // namespace velnomar::gui
