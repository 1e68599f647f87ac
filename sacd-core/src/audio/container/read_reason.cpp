#include "sacd/audio/container/read_reason.h"

#include "sacd/audio/container/read_reason_texts.h"

namespace sacd::audio {

std::uint8_t io_class_reason(IoClass c) {
  AudioReadText code = AudioReadText::FileUnreadable;
  switch (c) {
    case IoClass::Truncated: code = AudioReadText::FileTruncated; break;
    case IoClass::NotFound: code = AudioReadText::FileNotFound; break;
    case IoClass::PermissionDenied: code = AudioReadText::PermissionDenied; break;
    case IoClass::NoSpace: code = AudioReadText::NoSpaceLeft; break;
    case IoClass::ReadOnly: code = AudioReadText::ReadOnlyDisk; break;
    case IoClass::Other: break;
  }
  return static_cast<std::uint8_t>(code);
}

std::string_view audio_read_reason_english(std::uint8_t code) {
  if (code >= kAudioReadTextCount) return {};
  return kAudioReadTextRows[code].en;
}

}  // namespace sacd::audio
