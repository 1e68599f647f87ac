// The demultiplex check: packed plain-DSD sectors are read back the way a player
// reads them and every rebuilt frame is compared with the frame that was packed,
// before the sectors may be written.
#pragma once

#include <cstdint>
#include <span>

#include "sacd/audio/area_error.h"
#include "sacd/base/bytes.h"

namespace sacd::audio {

// `sectors`: the sectors just packed, back to back; `frames`: the frames packed
// into them, in order. Fails with a SelfCheck naming what did not match.
AreaResult<void> verify_area_by_demux(ByteView sectors, std::span<const Bytes> frames, std::uint64_t frame_count);
// The same check with the frames back to back in one buffer, each `frame_len`
// bytes long (the last one may be shorter), as the packer holds them.
AreaResult<void> verify_area_by_demux(ByteView sectors, ByteView joined_frames, std::size_t frame_len,
                                      std::uint64_t frame_count);

}  // namespace sacd::audio
