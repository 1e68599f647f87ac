/*
 * Finds the channels of a DFF track and its length in DSD bytes, whether the sound is stored plain
 * or DST-compressed. The plain reader goes first, and the DST reader is tried when the first one
 * fails because of compression. Both routes give a length in uncompressed bytes, so callers can
 * compare tracks of either kind.
 */
#include "velnomar/audio_source/dff_track_facts.h"

#include <string_view>

#include "sacd/audio/container/dff_read.h"
#include "velnomar/audio_source/track_frames.h"

namespace velnomar::audio_source {

namespace au = sacd::audio;

// Multiplies in two checked steps, bytes per frame and then frames, so an overflow in either comes
// back as an error instead of a wrapped length.
sacd::CheckedNum<std::uint64_t> decoded_dst_bytes(std::uint32_t frames, std::uint64_t channels) {
  constexpr std::string_view kWhat = "DST track decoded DSD length overflow";
  const auto per_frame = sacd::checked_mul(channels, au::kDstFrameBytesPerChannel, kWhat);
  if (!per_frame) return per_frame;
  return sacd::checked_mul(std::uint64_t{frames}, *per_frame, kWhat);
}

build::BuildResult<DffTrackSourceInfo> dff_track_source_info(const std::string& path, std::uint64_t track) {
  auto plain = au::read_dff_header_file(path);
  if (plain) return DffTrackSourceInfo{std::move(plain->channels), plain->sound_bytes};
  // Any other failure is reported from the plain reader, since a second attempt as DST would hide
  // the real cause.
  if (!dff_compression_kind(plain.error())) {
    return std::unexpected(build::build_error::TrackDffUnreadable{std::move(plain.error()), track});
  }
  auto dst = au::read_dff_dst_header_file(path);
  if (!dst) return std::unexpected(build::build_error::TrackDffUnreadable{std::move(dst.error()), track});
  const auto bytes = decoded_dst_bytes(dst->frame_count, dst->channels.size());
  if (!bytes) return std::unexpected(build::BuildError(au::AreaEncodeError(bytes.error())));
  return DffTrackSourceInfo{std::move(dst->channels), *bytes};
}

build::BuildResult<DffTrackDsdSize> dff_track_dsd_size(const std::string& path, std::uint64_t track) {
  VN_TRY_ASSIGN(const DffTrackSourceInfo info, dff_track_source_info(path, track));
  return DffTrackDsdSize{info.channel_ids.size(), info.dsd_bytes};
}

}  // namespace velnomar::audio_source
