// The reason codes of the audio-read catalogue that the container readers'
// errors map to, with their English texts, and the I/O classes' share of them.
#pragma once

#include <cstdint>
#include <string_view>

#include "sacd/base/posix_file.h"

namespace sacd::audio {

// 13 file not found, 14 permission denied, 15 the file is truncated, 16 could not be read,
// 40 no space left, 41 read-only.
std::uint8_t io_class_reason(IoClass c);
// The English text of a reason code of the audio-read catalogue; empty past it.
std::string_view audio_read_reason_english(std::uint8_t code);

}  // namespace sacd::audio
