/*
 * Turns an area-encoding error into one line of English. AreaEncodeError::text() visits the stored
 * alternative with AreaErrorText, whose overload for that type formats the values the error
 * carries. A sector-header error supplies its own text, and I/O errors are worded from the same
 * reasons the container readers use.
 */
#include "sacd/audio/area_error.h"

#include <fmt/format.h>

#include "sacd/audio/container/read_reason.h"
#include "plural_text.h"

namespace sacd::audio {

namespace {

// There is no catch-all overload, so an alternative added to the error needs its own overload here
// before text() can word it.
struct AreaErrorText {
  std::string operator()(const area_encode::NoTracks&) const { return "the area has no track in it"; }
  // Tracks are held counting from zero and shown from one: track 0 reads as "track 1". The DST
  // frame numbers further down are printed as stored.
  std::string operator()(const area_encode::EmptyTrack& e) const { return fmt::format("track {} has no audio in it", e.track + 1); }
  std::string operator()(const area_encode::FrameShape& e) const { return fmt::format("frame shape {}/{}", e.expected, e.got); }
  std::string operator()(const area_encode::FrameFormat& e) const {
    return fmt::format("frame format {} cannot be encoded", e.value);
  }
  // Noun and verb both follow the promised count: 1 promised and 0 arrived gives "1 frame was
  // promised, 0 arrived"; with 3 it is "3 frames were promised".
  std::string operator()(const area_encode::AudioShort& e) const {
    return fmt::format("the audio ran out early: {} {} {} promised, {} arrived", e.expected,
                       plural(e.expected, "frame", "frames"), plural(e.expected, "was", "were"), e.got);
  }
  std::string operator()(const area_encode::SelfCheck& e) const { return fmt::format("self-check: {}", e.what); }
  std::string operator()(const area_encode::Overflow& e) const { return fmt::format("overflow: {}", e.what); }
  // Works in two steps: the I/O class becomes a reason code, and the code becomes the sentence.
  std::string operator()(const area_encode::Io& e) const {
    return std::string(audio_read_reason_english(io_class_reason(e.io_class)));
  }
  std::string operator()(const area_encode::EmptyFrame& e) const { return fmt::format("empty DST frame {}", e.frame); }
  std::string operator()(const area_encode::FrameTooLarge& e) const {
    return fmt::format("DST frame {} is {} bytes, max {}", e.frame, e.len, e.max);
  }
  std::string operator()(const area_encode::TooManySectors& e) const {
    return fmt::format("DST frame {} spans {} sectors, max {}", e.frame, e.sectors, e.max);
  }
  std::string operator()(const area_encode::ChannelCount& e) const {
    return fmt::format("{} {} cannot be encoded - only 2, 5 or 6", e.channels, plural(e.channels, "channel", "channels"));
  }
  std::string operator()(const area_encode::FrameCountMismatch& e) const {
    return fmt::format("the compressed frames do not match the tracks: {} expected, {} supplied", e.expected, e.got);
  }
  std::string operator()(const area_encode::StepZero&) const { return "access-list step is zero"; }
  std::string operator()(const area_encode::StepNotAllowed& e) const {
    return fmt::format("the access-list step {} is not one the format allows (a multiple of 10, from 10 to 180)",
                       e.step);
  }
  std::string operator()(const area_encode::SectorHeader& e) const { return e.error.text(); }
  std::string operator()(const area_encode::TooManyEntries& e) const {
    return fmt::format("the area needs {} access-list entries - the format holds {}", e.entries, e.max);
  }
  std::string operator()(const area_encode::ByteRateExceeded& e) const {
    return fmt::format("the DST audio is faster than the disc may carry: {} against the maximum {}", e.rate, e.max);
  }
};

}  // namespace

std::string AreaEncodeError::text() const { return visit(AreaErrorText{}); }

}  // namespace sacd::audio
