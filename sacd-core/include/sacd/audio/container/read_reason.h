// The reason codes of the audio-read catalogue (AUDIO_READ_TEXTS) that the
// container readers' errors map to, with their English texts, and the I/O
// classes' share of them. The codes and their texts in both languages live
// here, below the message catalogues that serve them to every front end, so
// that a reader's text() needs nothing above this library; the texts
// themselves are in read_reason_texts.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sacd/base/posix_file.h"

namespace sacd::audio {

// Each enumerator names one text; the comment shows the start of its English
// template. The numeric values are the catalogue codes and never change.
enum class AudioReadText : std::uint8_t {
  NotDsdiff = 0,  // "not a DSDIFF (.dff) DSD file"
  TruncatedInChunk = 1,  // "the file is truncated (ended inside a chunk)"
  MissingDsdiffChunk = 2,  // "the file is missing a required DSDIFF chunk"
  UnsupportedDsdiffVersion = 3,  // "unsupported DSDIFF version (only 1.x is read)"
  DstCompressed = 4,  // "the file is DST-compressed"
  UnsupportedSampleRate = 5,  // "unsupported sample rate"
  UnknownCompression = 6,  // "the file uses an audio compression this program does not know"
  PayloadNotWholeFrames = 7,  // "the DSD payload is not a whole number of frames"
  DstFrameTooLarge = 8,  // "a DST audio frame is implausibly large (corrupt file)"
  DeclaredFramesMissing = 9,  // "the file declares more audio frames than it contains (truncated or ..."
  MoreFramesThanHeader = 10,  // "it holds more audio frames than its header states - the file is cor..."
  DstFrameUndecodable = 11,  // "a DST audio frame could not be decoded"
  DstFrameWrongShape = 12,  // "a decoded DST frame had the wrong shape"
  FileNotFound = 13,  // "file not found"
  PermissionDenied = 14,  // "permission denied"
  FileTruncated = 15,  // "the file is truncated"
  FileUnreadable = 16,  // "the file could not be read"
  NotDsf = 17,  // "not a Sony DSF (.dsf) DSD file"
  MissingDsfChunk = 18,  // "the file is missing a required DSF chunk"
  UnsupportedDsfVersion = 19,  // "unsupported DSF file-format version (only version 1 is read)"
  DsfNotRawDsd = 20,  // "unsupported DSF format (not raw DSD)"
  BitsPerSampleNotOne = 21,  // "unsupported bits per sample (not 1-bit DSD)"
  DsfBlockSizeNot4096 = 22,  // "unsupported DSF block size (not 4096)"
  InvalidChannelCount = 23,  // "the file has an invalid channel count"
  InconsistentChannelLayout = 24,  // "the file declares an inconsistent channel layout (channelType vs ch..."
  MetadataTagTooLarge = 25,  // "the trailing metadata tag is too large to read"
  PayloadLengthInvalid = 26,  // "the DSD payload length is invalid"
  DataChunkSizeInconsistent = 27,  // "the DSF data chunk size is inconsistent"
  DstAudioTooLong = 28,  // "the DST audio is implausibly long (corrupt file)"
  DeclaredAudioMissing = 29,  // "the file declares more audio than it contains (truncated file)"
  NoAudio = 30,  // "the file has no audio (empty DSD payload)"
  NotEditedMaster = 31,  // "not a DSDIFF Edited Master (.dff)"
  SampleRateNotDsd64 = 32,  // "unsupported sample rate (SACD requires DSD64 / 2822400 Hz)"
  ChannelCountNotSacd = 33,  // "an unsupported channel count (SACD allows 2, 5 or 6)"
  SoundDataLayoutInconsistent = 34,  // "the sound data layout is inconsistent (corrupt or crafted file)"
  TrackWindowOutOfRange = 35,  // "a track frame window is out of range"
  EmDstFrameUndecodable = 36,  // "a DST frame could not be decoded"
  EmFrameWrongShape = 37,  // "a decoded frame had the wrong shape"
  TrackTagUnparsable = 38,  // "a per-track ID3 tag could not be parsed"
  MarkerMetadataUnparsable = 39,  // "the marker/album metadata could not be parsed"
  NoSpaceLeft = 40,  // "no space left on the disk"
  ReadOnlyDisk = 41,  // "the disk or folder is read-only"
  WriteToDiskFailed = 42,  // "the write to the disk failed"
  NotUtf8Text = 43,  // "the file holds bytes that are not UTF-8"
  NameTooLong = 44,  // "the name is too long"
  LinkLoop = 45,  // "the links lead in a circle (too many levels of symbolic links)"
  NotAFolderOnTheWay = 46,  // "a folder on the way is not a folder"
  TemporaryPlaceTaken = 47,  // "the place of the temporary file is taken (something else was put under i..."
  // The two causes that name the folder that refused ({dir}), for a writer
  // that knows it (IoError::place): the texts of 46 and 14 with the place.
  NamedNotAFolder = 48,  // "{dir} is not a folder"
  FolderDeniedAccess = 49,  // "permission denied by the folder {dir}"
  IsAFolder = 50,  // "it is a folder"
  IsAPipe = 51,  // "it is a pipe"
  IsADevice = 52,  // "it is a device"
  IsASocket = 53,  // "it is a socket"
  NameRefused = 54,  // "the drive does not take this name - FAT and exFAT drives refuse < > : \" \\ | ? * ..."
};
inline constexpr std::size_t kAudioReadTextCount = 55;

// The one mapping of an I/O class to its reason code: 13 file not found, 14
// permission denied, 15 the file is truncated, 16 could not be read, 40 no
// space left, 41 read-only, 44 the name is too long, 45 links in a circle, 46
// a folder on the way is none, 47 a temporary's place is taken, 50 to 53 the
// name is a folder, a pipe, a device or a socket where a file was meant, 54
// the drive does not take the name.
// Inline, so that the message catalogues use it without linking the readers.
constexpr std::uint8_t io_class_reason(IoClass c) {
  AudioReadText code = AudioReadText::FileUnreadable;
  switch (c) {
    case IoClass::Truncated: code = AudioReadText::FileTruncated; break;
    case IoClass::NotFound: code = AudioReadText::FileNotFound; break;
    case IoClass::PermissionDenied: code = AudioReadText::PermissionDenied; break;
    case IoClass::NoSpace: code = AudioReadText::NoSpaceLeft; break;
    case IoClass::ReadOnly: code = AudioReadText::ReadOnlyDisk; break;
    case IoClass::NameTooLong: code = AudioReadText::NameTooLong; break;
    case IoClass::LinkLoop: code = AudioReadText::LinkLoop; break;
    case IoClass::NotAFolder: code = AudioReadText::NotAFolderOnTheWay; break;
    case IoClass::TemporaryTaken: code = AudioReadText::TemporaryPlaceTaken; break;
    case IoClass::IsAFolder: code = AudioReadText::IsAFolder; break;
    case IoClass::IsAPipe: code = AudioReadText::IsAPipe; break;
    case IoClass::IsADevice: code = AudioReadText::IsADevice; break;
    case IoClass::IsASocket: code = AudioReadText::IsASocket; break;
    case IoClass::NameRefused: code = AudioReadText::NameRefused; break;
    case IoClass::Other: break;
  }
  return static_cast<std::uint8_t>(code);
}
// The English text of a reason code of the audio-read catalogue; empty past it.
std::string_view audio_read_reason_english(std::uint8_t code);

}  // namespace sacd::audio
