// The Edited Master reader: one DSDIFF file that holds a whole area, its track
// starts, index points and album texts as DIIN markers, a DST frame index (DSTI)
// when DST-coded, and one ID3 tag per track. `read_edited_master` walks the file
// once, front to back, and refuses every file not consistent enough to author
// a disc from; nothing partial is ever returned.
//
// Beside it, three services for ordinary DSDIFF track files: the markers of the
// first DIIN chunk, where the first track starts relative to the program start,
// and the pause a track file carries before its first track.
//
// Memory stays bounded whatever the file declares: a DIIN or ID3 body above
// 16 MiB, more than 4096 ID3 chunks and more than 4 194 304 DST frames (about
// 15 hours; an area holds at most 1 152 000) are refused before anything is
// read. Sound data and DST frames are passed over by seeking, never read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/error.h"
#include "dst/frame_coding.h"
#include "sacd/audio/container/counting_reader.h"
#include "sacd/audio/container/dff_read.h"
#include "sacd/audio/container/id3.h"
#include "sacd/audio/roles.h"
#include "sacd/base/bytes.h"

namespace sacd::audio {

inline constexpr std::uint32_t kSamplesPerFrame = 37632;  // per channel, at 2 822 400 Hz
inline constexpr std::uint64_t kEmBodyCap = 16u << 20;    // a DIIN or ID3 body
inline constexpr std::uint64_t kEmMaxId3Chunks = 4096;
inline constexpr std::uint64_t kEmMaxDstFrames = 4194304;

// The markType values a kept marker can carry.
namespace mark_type {
inline constexpr std::uint16_t TrackStart = 0;
inline constexpr std::uint16_t TrackStop = 1;
inline constexpr std::uint16_t ProgramStart = 2;
inline constexpr std::uint16_t Index = 4;
}  // namespace mark_type

// One kept MARK local chunk of a DIIN chunk. position is the frame of its time
// stamp: (hours x 3600 + minutes x 60 + seconds) x 75 + samples / 37632 + offset / 37632.
struct DiinMarker {
  std::string marker_text;
  std::uint32_t position = 0;
  std::uint32_t samples = 0;
  std::int32_t offset = 0;
  std::uint16_t markType = 0;
  std::uint16_t hours = 0;
  std::uint16_t TrackFlags = 0;  // kept for a TrackStart on markChannel 0 only
  std::uint8_t minutes = 0;
  std::uint8_t seconds = 0;
  bool operator==(const DiinMarker&) const = default;
};

// One parsed DIIN body.
struct DiinInfo {
  Bytes emid;                       // the last EMID local chunk's body
  std::vector<DiinMarker> markers;  // kept markers, in file order
  std::optional<std::string> artist;  // DIAR; absent when none or the last is empty
  std::optional<std::string> title;   // DITI, same rule
  std::uint64_t markers_set_aside = 0;
  std::uint16_t max_mark_channel = 0;
  bool operator==(const DiinInfo&) const = default;
};

// One DSTI entry: where a DSTF frame's body lies in the file and its size.
struct DstiEntry {
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
  bool operator==(const DstiEntry&) const = default;
};

struct EmDsd {
  std::uint64_t data_offset = 0;  // the first byte of the "DSD " chunk body
  std::uint64_t data_len = 0;     // its declared size, without the pad byte
  bool operator==(const EmDsd&) const = default;
};
struct EmDst {
  std::vector<DstiEntry> index;  // one per frame, each checked against its DSTF frame
  bool operator==(const EmDst&) const = default;
};
using EmSound = std::variant<EmDsd, EmDst>;

struct EditedMaster {
  std::vector<DffChannelId> channel_ids;
  std::uint8_t channel_count = 0;  // 2, 5 or 6
  std::uint32_t sample_rate = 0;   // always 2 822 400
  bool is_dst = false;
  std::uint32_t frame_count = 0;
  std::optional<std::uint16_t> frame_rate;  // FRTE frameRate
  EmSound sound;
  std::optional<std::uint32_t> abss_samples;
  std::optional<std::uint16_t> lsco;
  bool has_dst_chunk = false;
  bool has_diin = false;
  std::uint64_t diin_chunks = 0;
  std::vector<DiinMarker> markers;
  std::uint64_t markers_set_aside = 0;
  std::uint64_t mark_chunks = 0;
  std::uint16_t max_mark_channel = 0;
  Bytes emid;
  bool has_emid = false;
  std::optional<std::string> artist;
  std::optional<std::string> title;
  std::vector<Id3Tag> id3_tags;  // one per top-level "ID3 " chunk; an empty body gives an empty tag
  bool operator==(const EditedMaster&) const = default;
};

namespace em_error {
struct NotEditMaster { bool operator==(const NotEditMaster&) const = default; };
struct FieldTruncated { std::string label; bool operator==(const FieldTruncated&) const = default; };
struct MissingChunk { std::string id; bool operator==(const MissingChunk&) const = default; };
struct UnsupportedVersion { std::uint32_t version; bool operator==(const UnsupportedVersion&) const = default; };
struct UnsupportedSampleRate { std::uint32_t rate; bool operator==(const UnsupportedSampleRate&) const = default; };
struct UnsupportedChannelCount {
  std::uint16_t count;
  bool operator==(const UnsupportedChannelCount&) const = default;
};
struct Inconsistent { std::string detail; bool operator==(const Inconsistent&) const = default; };
// Raised by the track frame source when it takes an Edited Master's frames.
struct WindowOutOfRange {
  std::uint32_t start_frame, frame_count, em_frame_count;
  bool operator==(const WindowOutOfRange&) const = default;
};
struct DstDecode { dst::DstError error; bool operator==(const DstDecode&) const = default; };
struct DecodedFrameShape { bool operator==(const DecodedFrameShape&) const = default; };
struct Id3 { Id3Error error; bool operator==(const Id3&) const = default; };
struct Diin { DffReadError error; bool operator==(const Diin&) const = default; };
struct Io { IoClass io_class; bool operator==(const Io&) const = default; };
}  // namespace em_error

class EditMasterReadError
    : public common::VariantError<em_error::NotEditMaster, em_error::FieldTruncated, em_error::MissingChunk,
                                  em_error::UnsupportedVersion, em_error::UnsupportedSampleRate,
                                  em_error::UnsupportedChannelCount, em_error::Inconsistent,
                                  em_error::WindowOutOfRange, em_error::DstDecode, em_error::DecodedFrameShape,
                                  em_error::Id3, em_error::Diin, em_error::Io> {
 public:
  using VariantError::VariantError;

  static EditMasterReadError from_read_failure(const ReadFailure& f, std::string_view label);
  // The English reason text of the audio-read catalogue (the code of edit_master_error_reason).
  std::string text() const;
  // `Name { field: value }`, e.g. `Inconsistent { detail: "too many DST frames" }`.
  std::string debug() const;
};

template <typename T>
using EmResult = std::expected<T, EditMasterReadError>;

EmResult<EditedMaster> read_edited_master(const std::string& path);
// The same walk over a reader at offset 0 of a file of `length` bytes (bytes in
// memory for fuzzing).
EmResult<EditedMaster> read_edited_master_from(CountingReader reader, std::uint64_t length);
DffResult<DiinInfo> parse_diin(ByteView body);
EmResult<std::vector<DstiEntry>> parse_dsti(ByteView body);
// The markers of the first top-level DIIN chunk; none when there is no DIIN or
// it kept no marker.
DffResult<std::optional<std::vector<DiinMarker>>> read_dff_markers(const std::string& path);
// The first TrackStart relative to the first ProgramStart (0 when the program
// starts later), or the TrackStart itself without a ProgramStart; none without
// a TrackStart.
std::optional<std::uint32_t> first_track_start_offset(std::span<const DiinMarker> markers);
// The markers of a track file, as the project's per-track values (pause, index
// marks, switched-off channels) are taken from them: none for a DSF path
// (never opened) or a file whose markers do not make a DIIN chunk. A file that
// could not be opened or read is its error: no value is taken from bytes that
// did not come back.
DffResult<std::vector<DiinMarker>> track_file_markers(const std::string& path);
// The frames a DSDIFF track file holds before its first track
// (first_track_start_offset of its track_file_markers); 0 without a TrackStart.
DffResult<std::uint32_t> dff_pause_in_file(const std::string& path);
// The AUDIO_READ_TEXTS code: NotEditMaster 31, FieldTruncated 1, ... Diin 39, Io its I/O
// class's code (io_class_reason).
std::uint8_t edit_master_error_reason(const EditMasterReadError& e);

}  // namespace sacd::audio
