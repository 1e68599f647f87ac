/*
 * Gives the English text for a numeric reason code, or an empty view past the table.
 */
#include "sacd/audio/container/read_reason.h"

#include "sacd/audio/container/read_reason_texts.h"

namespace sacd::audio {

std::string_view audio_read_reason_english(std::uint8_t code) {
  if (code >= kAudioReadTextCount) return {};
  return kAudioReadTextRows[code].en;
}

}  // namespace sacd::audio
