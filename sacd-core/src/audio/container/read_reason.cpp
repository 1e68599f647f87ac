#include "sacd/audio/container/read_reason.h"

#include "velnomar/messages/messages.h"

namespace sacd::audio {

std::uint8_t io_class_reason(IoClass c) {
  namespace msg = velnomar::messages;
  return static_cast<std::uint8_t>(msg::io_reason_text_code(msg::io_reason_kind(c)));
}

// The English text of the audio-read catalogue: one copy of these texts serves
// the readers' text() and every front end.
std::string_view audio_read_reason_english(std::uint8_t code) {
  if (code >= velnomar::messages::kAudioReadTextCount) return {};
  return velnomar::messages::audio_read_text(velnomar::messages::Lang::English,
                                             static_cast<velnomar::messages::AudioReadText>(code));
}

}  // namespace sacd::audio
