// Index marks of a track on its area's time line. A mark counts from the
// track's marked start (its start Time_Code plus the lead-in frames of its
// source that lie beyond the pause); the resulting absolute Time_Codes feed
// the area's Index_List.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sacd/audio/sector.h"
#include "velnomar/build_error/build_error.h"
#include "velnomar/project/model.h"

namespace velnomar::build {

// The Time_Codes of track `track_number`'s marks (numbers from 1), in mark
// order, or BlockBuild "Index_List" naming the track and the mark: a start or
// length that is no Time_Code, a music start past 32 bits, a mark that is no
// Time_Code, at or before the marked start or not inside the track, not after
// the mark before it, or past 255:59:74.
BuildResult<std::vector<sacd::audio::TimeCode>> index_mark_time_codes(std::uint64_t track_number,
                                                                      sacd::audio::TimeCode start,
                                                                      sacd::audio::TimeCode length,
                                                                      std::uint32_t skip_frames,
                                                                      std::span<const project::TrackPoint> marks);

}  // namespace velnomar::build
