#include "sacd/audio/container/read_reason.h"

#include <array>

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

std::string_view audio_read_reason_english(std::uint8_t code) {
  static constexpr std::array<std::string_view, 40> kTexts = {
      "not a DSDIFF (.dff) DSD file",
      "the file is truncated (ended inside a chunk)",
      "the file is missing a required DSDIFF chunk",
      "unsupported DSDIFF version (only 1.x is read)",
      "the file is DST-compressed",
      "unsupported sample rate",
      "the file uses an audio compression this program does not know",
      "the DSD payload is not a whole number of frames",
      "a DST audio frame is implausibly large (corrupt file)",
      "the file declares more audio frames than it contains (truncated or corrupt)",
      "it holds more audio frames than its header states - the file is corrupt",
      "a DST audio frame could not be decoded",
      "a decoded DST frame had the wrong shape",
      "file not found",
      "permission denied",
      "the file is truncated",
      "the file could not be read",
      "not a Sony DSF (.dsf) DSD file",
      "the file is missing a required DSF chunk",
      "unsupported DSF file-format version (only version 1 is read)",
      "unsupported DSF format (not raw DSD)",
      "unsupported bits per sample (not 1-bit DSD)",
      "unsupported DSF block size (not 4096)",
      "the file has an invalid channel count",
      "the file declares an inconsistent channel layout (channelType vs channelNum)",
      "the trailing metadata tag is too large to read",
      "the DSD payload length is invalid",
      "the DSF data chunk size is inconsistent",
      "the DST audio is implausibly long (corrupt file)",
      "the file declares more audio than it contains (truncated file)",
      "the file has no audio (empty DSD payload)",
      "not a DSDIFF Edited Master (.dff)",
      "unsupported sample rate (SACD requires DSD64 / 2822400 Hz)",
      "an unsupported channel count (SACD allows 2, 5 or 6)",
      "the sound data layout is inconsistent (corrupt or crafted file)",
      "a track frame window is out of range",
      "a DST frame could not be decoded",
      "a decoded frame had the wrong shape",
      "a per-track ID3 tag could not be parsed",
      "the marker/album metadata could not be parsed",
  };
  return code < kTexts.size() ? kTexts[code] : std::string_view{};
}

std::string_view io_class_name(IoClass c) {
  switch (c) {
    case IoClass::Truncated: return "UnexpectedEof";
    case IoClass::NotFound: return "NotFound";
    case IoClass::PermissionDenied: return "PermissionDenied";
    case IoClass::Other: break;
  }
  return "Other";
}

}  // namespace sacd::audio
