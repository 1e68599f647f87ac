#include "sacd/audio/container/read_reason.h"

#include "velnomar/messages/messages.h"

namespace sacd::audio {

std::uint8_t io_class_reason(IoClass c) {
  switch (c) {
    case IoClass::NotFound: return 13;
    case IoClass::PermissionDenied: return 14;
    case IoClass::Truncated: return 15;
    case IoClass::Other: break;
  }
  return 16;
}

// The English text of the audio-read catalogue: one copy of these texts serves
// the readers' text() and every front end.
std::string_view audio_read_reason_english(std::uint8_t code) {
  if (code >= velnomar::messages::kAudioReadTextCount) return {};
  return velnomar::messages::audio_read_text(velnomar::messages::Lang::English,
                                             static_cast<velnomar::messages::AudioReadText>(code));
}

}  // namespace sacd::audio
