// Audio issues: the problems the per-area audio plan finds in the audio files
// of a project, as values. An issue is a kind, the area it belongs to and, by
// kind, one or two track indices and the values its texts use. Indices are
// zero-based; texts show them from 1.
//
// Why a file is unusable is typed as the audio-reading catalogue code it selects
// (`messages::AudioReadText`); a raw reason byte is converted with
// `audio_read_text_from_code`, which refuses codes past the catalogue.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "velnomar/messages/codes.h"

namespace velnomar::project {

// The audio-reading catalogue code of a raw reason byte; none past the catalogue.
std::optional<messages::AudioReadText> audio_read_text_from_code(std::uint64_t code);

#define VELNOMAR_AUDIO_ISSUE_KINDS(X)                                                                              \
  X(DffUnreadable) X(AudioTrackCountMismatch) X(StereoFileInMultichannelArea) X(MultichannelFileInStereoArea)      \
  X(SixChannelsInFiveChannelArea) X(MonoFileInMultichannelArea) X(StereoChannelsForMonoFile) X(TooManyChannels)   \
  X(McDsfLayoutUnsupported) X(McChannelRoleUnnamed) X(McRoleLayoutNotAllowed) X(McChannelMapLength)               \
  X(DffWrongSampleRate) X(DffPartialFrame) X(TrackTooShort) X(TotalPlayTimeExceeded) X(EditMasterUnreadable)      \
  X(EditMasterChannelMismatch) X(EditMasterWindowOutOfRange) X(EditMasterWindowsOverlap) X(IndexMarkPastTrackEnd)    \
  X(McNamedLayoutNotGiven) X(McMapPositionNotInArea)

#define VELNOMAR_DETAIL_AUDIO_ENUM_ENTRY(name) name,
enum class AudioIssueKind : std::uint8_t { VELNOMAR_AUDIO_ISSUE_KINDS(VELNOMAR_DETAIL_AUDIO_ENUM_ENTRY) };
inline constexpr std::size_t kAudioIssueKindCount = 23;

// The payloads, one per kind, named as the kind. The area index is held by
// AudioIssue itself, for every kind.
namespace audio_issue {
#define VELNOMAR_DETAIL_MEMBERS(...) \
  auto members() const { return std::tie(__VA_ARGS__); }
#define VELNOMAR_DETAIL_EQ(name) bool operator==(const name&) const = default;

struct DffUnreadable {
  std::uint64_t track = 0;
  std::filesystem::path path;
  messages::AudioReadText reason = messages::AudioReadText::NotDsdiff;
  VELNOMAR_DETAIL_MEMBERS(track, path, reason) VELNOMAR_DETAIL_EQ(DffUnreadable)
};
struct AudioTrackCountMismatch {
  std::uint64_t declared_tracks = 0, audio_files = 0;
  VELNOMAR_DETAIL_MEMBERS(declared_tracks, audio_files) VELNOMAR_DETAIL_EQ(AudioTrackCountMismatch)
};
struct StereoFileInMultichannelArea {
  std::uint64_t track = 0;
  bool project_has_stereo_area = false;
  VELNOMAR_DETAIL_MEMBERS(track, project_has_stereo_area) VELNOMAR_DETAIL_EQ(StereoFileInMultichannelArea)
};
struct MultichannelFileInStereoArea {
  std::uint64_t track = 0, file_channels = 0;
  bool project_has_multichannel_area = false;
  VELNOMAR_DETAIL_MEMBERS(track, file_channels, project_has_multichannel_area)
  VELNOMAR_DETAIL_EQ(MultichannelFileInStereoArea)
};
struct SixChannelsInFiveChannelArea {
  std::uint64_t track = 0;
  VELNOMAR_DETAIL_MEMBERS(track) VELNOMAR_DETAIL_EQ(SixChannelsInFiveChannelArea)
};
struct MonoFileInMultichannelArea {
  std::uint64_t track = 0;
  bool project_has_stereo_area = false;
  VELNOMAR_DETAIL_MEMBERS(track, project_has_stereo_area) VELNOMAR_DETAIL_EQ(MonoFileInMultichannelArea)
};
struct StereoChannelsForMonoFile {
  std::uint64_t track = 0;
  VELNOMAR_DETAIL_MEMBERS(track) VELNOMAR_DETAIL_EQ(StereoChannelsForMonoFile)
};
struct TooManyChannels {
  std::uint64_t track = 0, file_channels = 0;
  VELNOMAR_DETAIL_MEMBERS(track, file_channels) VELNOMAR_DETAIL_EQ(TooManyChannels)
};
struct McDsfLayoutUnsupported {
  std::uint64_t track = 0;
  std::vector<std::uint8_t> sounding_positions;  // 1-based channel numbers
  VELNOMAR_DETAIL_MEMBERS(track, sounding_positions) VELNOMAR_DETAIL_EQ(McDsfLayoutUnsupported)
};
struct McChannelRoleUnnamed {
  std::uint64_t track = 0, channel_index = 0;  // zero-based channel of the file
  std::string channel_name;                    // as the file names it
  std::uint8_t area_channels = 0;
  VELNOMAR_DETAIL_MEMBERS(track, channel_index, channel_name, area_channels) VELNOMAR_DETAIL_EQ(McChannelRoleUnnamed)
};
struct McRoleLayoutNotAllowed {
  std::uint64_t track = 0;
  std::vector<std::uint8_t> sounding_positions;  // 1-based channel numbers
  std::uint8_t area_channels = 0;
  VELNOMAR_DETAIL_MEMBERS(track, sounding_positions, area_channels) VELNOMAR_DETAIL_EQ(McRoleLayoutNotAllowed)
};
struct McChannelMapLength {
  std::uint64_t track = 0, map_channels = 0, file_channels = 0;
  VELNOMAR_DETAIL_MEMBERS(track, map_channels, file_channels) VELNOMAR_DETAIL_EQ(McChannelMapLength)
};
struct DffWrongSampleRate {
  std::uint64_t track = 0;
  std::uint32_t sample_rate = 0;  // Hz
  VELNOMAR_DETAIL_MEMBERS(track, sample_rate) VELNOMAR_DETAIL_EQ(DffWrongSampleRate)
};
struct DffPartialFrame {
  std::uint64_t track = 0;
  VELNOMAR_DETAIL_MEMBERS(track) VELNOMAR_DETAIL_EQ(DffPartialFrame)
};
struct TrackTooShort {
  std::uint64_t track = 0;
  std::uint32_t frames = 0;
  VELNOMAR_DETAIL_MEMBERS(track, frames) VELNOMAR_DETAIL_EQ(TrackTooShort)
};
// The area's true total in frames: a total past the maximum is shown as it
// is, never held at 255 minutes (that would print a time below the maximum).
struct TotalPlayTimeExceeded {
  std::uint64_t frames = 0;
  VELNOMAR_DETAIL_MEMBERS(frames) VELNOMAR_DETAIL_EQ(TotalPlayTimeExceeded)
};
struct EditMasterUnreadable {
  std::filesystem::path path;
  messages::AudioReadText reason = messages::AudioReadText::NotDsdiff;
  VELNOMAR_DETAIL_MEMBERS(path, reason) VELNOMAR_DETAIL_EQ(EditMasterUnreadable)
};
struct EditMasterChannelMismatch {
  std::uint8_t file_channels = 0, area_channels = 0;
  VELNOMAR_DETAIL_MEMBERS(file_channels, area_channels) VELNOMAR_DETAIL_EQ(EditMasterChannelMismatch)
};
struct EditMasterWindowOutOfRange {
  std::uint64_t track = 0;
  std::uint32_t start_frame = 0, frame_count = 0, total_frames = 0;
  VELNOMAR_DETAIL_MEMBERS(track, start_frame, frame_count, total_frames) VELNOMAR_DETAIL_EQ(EditMasterWindowOutOfRange)
};
struct EditMasterWindowsOverlap {
  std::uint64_t first_track = 0, second_track = 0;
  std::uint32_t first_start = 0, first_count = 0, second_start = 0;
  VELNOMAR_DETAIL_MEMBERS(first_track, second_track, first_start, first_count, second_start)
  VELNOMAR_DETAIL_EQ(EditMasterWindowsOverlap)
};
struct IndexMarkPastTrackEnd {
  std::uint64_t track = 0, mark = 0, mark_frame = 0, track_frames = 0;
  VELNOMAR_DETAIL_MEMBERS(track, mark, mark_frame, track_frames) VELNOMAR_DETAIL_EQ(IndexMarkPastTrackEnd)
};
// The area's channels name a layout (a non-zero trackMuteFlags) that the
// placement of its tracks does not give: the mask and layout named, and those
// the tracks would write. Layouts are sacd::audio::ChannelLayout codes.
struct McNamedLayoutNotGiven {
  std::uint8_t area_channels = 0, named_flags = 0, written_flags = 0, named_layout = 0, built_layout = 0;
  VELNOMAR_DETAIL_MEMBERS(area_channels, named_flags, written_flags, named_layout, built_layout)
  VELNOMAR_DETAIL_EQ(McNamedLayoutNotGiven)
};
// The channel map in force for a track sends a file channel to a position
// where the area has no loudspeaker: 0, or one past its channel count.
struct McMapPositionNotInArea {
  std::uint64_t track = 0, channel_index = 0;  // zero-based channel of the file
  std::uint8_t position = 0;                   // as the map gives it
  std::uint8_t area_channels = 0;
  VELNOMAR_DETAIL_MEMBERS(track, channel_index, position, area_channels) VELNOMAR_DETAIL_EQ(McMapPositionNotInArea)
};

#undef VELNOMAR_DETAIL_MEMBERS
#undef VELNOMAR_DETAIL_EQ
}  // namespace audio_issue

#define VELNOMAR_DETAIL_AUDIO_VARIANT_ENTRY(name) audio_issue::name,

// One audio problem of an area.
class AudioIssue {
 public:
  // The alternatives in kind order (the trailing monostate only absorbs the list's last comma and is never held).
  using Payload = std::variant<VELNOMAR_AUDIO_ISSUE_KINDS(VELNOMAR_DETAIL_AUDIO_VARIANT_ENTRY) std::monostate>;

  // Made, copied, moved, compared and destroyed in the library only, as a
  // project issue is: the variant's visit tables are compiled once.
#define VELNOMAR_DETAIL_FROM_AUDIO_PAYLOAD(name) AudioIssue(std::uint64_t area, audio_issue::name payload);
  VELNOMAR_AUDIO_ISSUE_KINDS(VELNOMAR_DETAIL_FROM_AUDIO_PAYLOAD)
#undef VELNOMAR_DETAIL_FROM_AUDIO_PAYLOAD
  AudioIssue(const AudioIssue&);
  AudioIssue(AudioIssue&&) noexcept;
  AudioIssue& operator=(const AudioIssue&);
  AudioIssue& operator=(AudioIssue&&) noexcept;
  ~AudioIssue();
  bool operator==(const AudioIssue&) const;

  AudioIssueKind kind() const { return AudioIssueKind(payload_.index()); }
  std::uint64_t area() const { return area_; }
  const Payload& payload() const { return payload_; }
  template <typename T>
  const T* get_if() const { return std::get_if<T>(&payload_); }

 private:
  std::uint64_t area_;
  Payload payload_;
};
static_assert(std::variant_size_v<AudioIssue::Payload> == kAudioIssueKindCount + 1);

std::string_view audio_issue_kind_name(AudioIssueKind kind);
std::optional<AudioIssueKind> audio_issue_kind_from_name(std::string_view name);
std::optional<AudioIssueKind> audio_issue_kind_from_code(std::uint64_t code);

}  // namespace velnomar::project
