// File names of an exact length in bytes, for tests of writers at the file
// system's limit (255 bytes a name on Linux file systems): a name of 255 bytes
// must be written, one of 256 refused as too long.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velnomar::testsupport {

enum class NameScript { Latin, Cyrillic };

// A name of exactly `bytes` bytes that ends in `suffix`: Latin letters, or
// Cyrillic ones (two bytes each in UTF-8, with one Latin "x" first when the
// count is odd, so that a cut after an even number of bytes, such as a
// temporary's 40-byte stem, falls inside a letter).
std::string name_of_bytes(std::size_t bytes, NameScript script, std::string_view suffix = ".txt");

}  // namespace velnomar::testsupport
