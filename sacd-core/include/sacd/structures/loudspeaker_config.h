// Loudspeaker_Config, the low five bits of an Area TOC's channel-configuration
// byte, as a named value: 0 stereo, 3 five channels, 4 five channels plus LFE;
// every other value is reserved.
#pragma once

#include <cstdint>
#include <string>

namespace sacd {

struct LoudspeakerConfig {
  enum class Kind : std::uint8_t { Stereo, FiveChannel, FivePointOne, Reserved };
  Kind kind = Kind::Stereo;
  std::uint8_t value = 0;  // the raw value, kept for Reserved

  static constexpr LoudspeakerConfig from_value(std::uint8_t v) {
    switch (v) {
      case 0: return {Kind::Stereo, v};
      case 3: return {Kind::FiveChannel, v};
      case 4: return {Kind::FivePointOne, v};
      default: return {Kind::Reserved, v};
    }
  }
  // The variant name, "Reserved(n)" for a reserved value.
  std::string text() const {
    switch (kind) {
      case Kind::Stereo: return "Stereo";
      case Kind::FiveChannel: return "FiveChannel";
      case Kind::FivePointOne: return "FivePointOne";
      case Kind::Reserved: break;
    }
    return "Reserved(" + std::to_string(value) + ")";
  }
  bool operator==(const LoudspeakerConfig&) const = default;
};

}  // namespace sacd
