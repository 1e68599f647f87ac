// The author command's own texts: the words of its validation report and the
// notes it prints before a build, in English and Russian. Everything else it
// says comes from the shared catalogues.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "velnomar/messages/messages.h"

namespace velnomar::cli {

enum class AuthorText : std::uint8_t {
  IndexCount,         // "{n} {n:index|indexes}"
  NoteLastFrame,      // "note - track {track}: the last frame was not complete, ..."
  NoteOneSided,       // "note - track {track}: only the {channel} carries sound - ..."
  LeftChannel,        // "left channel"
  RightChannel,       // "right channel"
  UnlikeTracks,       // "warning - these tracks are not built like the first one. ..."
  UnlikeChannelCount, // "  track {n} ({file}): a different number of channels"
  UnlikeChannelOrder, // "  track {n} ({file}): the channels are in a different order"
};

std::string author_text(messages::Lang lang, AuthorText code, std::initializer_list<messages::MessageArg> args = {});

}  // namespace velnomar::cli
