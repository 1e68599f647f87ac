// BuildError: every failure of a disc build, as one value.
//
// The variants keep a fixed order (their position is the variant's number) and
// carry what their message needs; track, area and channel indices are 0-based
// and shown from 1. `text()` is the English display form, `message()` renders
// it in either language through the build texts of the catalogue; area names
// depend on the project's area kinds, which the caller passes when it has them.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "sacd/audio/area_error.h"
#include "sacd/audio/container/dff_read.h"
#include "sacd/audio/container/dsf_read.h"
#include "sacd/audio/container/edit_master_read.h"
#include "sacd/audio/placement_error.h"
#include "sacd/base/posix_file.h"
#include "velnomar/messages/messages.h"
#include "velnomar/project/audio_issues.h"
#include "velnomar/project/issues.h"
#include "velnomar/project/model.h"

namespace velnomar::build {

// The class of an input/output failure.
using IoReason = messages::IoReason;

// Why a project text did not fit its field.
namespace text_field {
struct FieldTooLong {
  std::uint64_t actual = 0, limit = 0;  // bytes
  bool operator==(const FieldTooLong&) const = default;
};
struct CharacterNotEncodable {
  char32_t character = 0;
  std::uint8_t charset_code = 0;
  bool operator==(const CharacterNotEncodable&) const = default;
};
}  // namespace text_field

class TextFieldKind : public common::VariantError<text_field::FieldTooLong, text_field::CharacterNotEncodable> {
 public:
  using VariantError::VariantError;
};

// What the build was doing with one of its own files when the system refused.
// Each step has its own sentence in the messages; every step but Read is on the
// write side, where an unclassed failure is a failed write, never a read.
enum class FileStep : std::uint8_t {
  Create,                 // creating a temporary file (an area's audio, the image's scratch file)
  Write,                  // writing area audio into its temporary file or onto the combined file
  Flush,                  // writing out what was still buffered
  Sync,                   // making the written bytes durable (fsync, and the close after it)
  Rename,                 // renaming the image's scratch file onto the temporary image
  Read,                   // opening or reading a file the build wrote (area audio, the image under self-check)
  WriteImage,             // writing the image into its scratch file
  PlaceOutput,            // the final rename of the temporary image onto the output
  PlaceOutputLeftBehind,  // the same, and the temporary image could not be removed either
};
std::string_view file_step_name(FileStep step);  // "Create", "Write" ... as spelled above

namespace build_error {
// A file of the build (a temporary area file, the image, the output) failed.
struct BuildFileIo {
  FileStep step = FileStep::Read;
  IoReason reason = IoReason::Other;
  std::string path{};  // the file the step concerns
  bool operator==(const BuildFileIo&) const = default;
};
// A DSDIFF track file could not be read.
struct TrackDffUnreadable {
  sacd::audio::DffReadError error;
  std::uint64_t track = 0;
  bool operator==(const TrackDffUnreadable&) const = default;
};
// A DSF track file could not be read.
struct TrackDsfUnreadable {
  sacd::audio::DsfReadError error;
  std::uint64_t track = 0;
  bool operator==(const TrackDsfUnreadable&) const = default;
};
// A track file of a stereo area holds another number of channels than the track plays.
struct TrackNotStereo {
  std::uint64_t track = 0;
  std::uint64_t channels = 0;
  bool operator==(const TrackNotStereo&) const = default;
};
// A track's frame could not be turned into two channel planes.
struct ChannelSplitFailed {
  std::uint64_t track = 0;
  bool operator==(const ChannelSplitFailed&) const = default;
};
// The area's Edited Master could not be read.
struct EditMasterUnusable {
  sacd::audio::EditMasterReadError error;
  bool operator==(const EditMasterUnusable&) const = default;
};
// A track's channels cannot be placed on the area's loudspeaker positions.
struct ChannelPlacement {
  sacd::audio::PlacementError kind;
  std::uint64_t area = 0;
  std::uint64_t track = 0;
  bool operator==(const ChannelPlacement&) const = default;
};
// A DSF file's channel set cannot describe the loudspeakers the track plays.
struct DsfLayoutUndescribable {
  std::vector<std::uint8_t> positions;  // loudspeaker position codes
  std::uint64_t area = 0;
  std::uint64_t track = 0;
  bool operator==(const DsfLayoutUndescribable&) const = default;
};
// Packing the area's audio failed.
struct AreaEncode {
  sacd::audio::AreaEncodeError error;
  bool operator==(const AreaEncode&) const = default;
};
// The DST coder refused a frame; detail is the coder's error in its debug form.
struct DstEncodeFailed {
  std::string detail;
  std::uint64_t frame = 0;  // within the area
  bool operator==(const DstEncodeFailed&) const = default;
};
// A project text did not fit its disc field.
struct TextField {
  TextFieldKind kind;
  const char* field = "";  // fixed text naming the field
  bool operator==(const TextField& o) const { return kind == o.kind && std::string_view(field) == o.field; }
};
// A block or step of the build could not be made.
struct BlockBuild {
  std::string detail;
  const char* what = "";  // fixed text naming the block or step
  bool operator==(const BlockBuild& o) const { return detail == o.detail && std::string_view(what) == o.what; }
};
struct TextChannelLimit {
  std::uint64_t count = 0;
  bool operator==(const TextChannelLimit&) const = default;
};
struct GenreLimit {
  std::uint64_t count = 0;
  bool operator==(const GenreLimit&) const = default;
};
struct NotIso639Language {
  std::string code;
  bool operator==(const NotIso639Language&) const = default;
};
struct UnwrittenLanguage {
  std::string code;
  bool operator==(const UnwrittenLanguage&) const = default;
};
struct AreaTrackCount {
  std::uint64_t count = 0;
  bool operator==(const AreaTrackCount&) const = default;
};
struct FrameFormatUnsupported {
  std::uint8_t value = 0;
  bool operator==(const FrameFormatUnsupported&) const = default;
};
struct AreaChannelCount {
  std::uint8_t count = 0;
  bool operator==(const AreaChannelCount&) const = default;
};
// A file channel's identifier names a loudspeaker the area does not have.
struct ChannelNameNotInArea {
  std::string name;  // the identifier's name
  std::uint64_t area = 0;
  std::uint64_t track = 0;
  std::uint64_t channel = 0;  // of the file
  std::uint8_t count = 0;     // the area's channels
  bool operator==(const ChannelNameNotInArea&) const = default;
};
struct NoMaxByteRate {
  bool operator==(const NoMaxByteRate&) const = default;
};
struct NoAudioArea {
  bool operator==(const NoAudioArea&) const = default;
};
// The project did not pass its checks; every issue is listed.
struct ProjectRejected {
  std::vector<project::ProjectIssue> issues;
  std::vector<project::AudioIssue> audio_issues;
  bool operator==(const ProjectRejected&) const = default;
};
struct LayoutCheckFailed {
  std::vector<std::string> problems;
  bool operator==(const LayoutCheckFailed&) const = default;
};
struct ReadBackFailed {
  const char* what = "";
  bool operator==(const ReadBackFailed& o) const { return std::string_view(what) == o.what; }
};
// An address, size or count did not fit the disc format.
struct FormatLimitExceeded {
  const char* what = "";  // fixed text naming the quantity
  bool operator==(const FormatLimitExceeded& o) const { return std::string_view(what) == o.what; }
};
struct OutputExists {
  std::filesystem::path path;
  bool operator==(const OutputExists&) const = default;
};
struct TrackStartCountMismatch {
  std::uint64_t audio = 0;   // prepared tracks
  std::uint64_t points = 0;  // the project's tracks
  bool operator==(const TrackStartCountMismatch&) const = default;
};
// A step of the bridge file system failed; detail is the file-system error's text.
struct BridgeBuildFailed {
  std::string detail;
  const char* what = "";  // the step label
  bool operator==(const BridgeBuildFailed& o) const { return detail == o.detail && std::string_view(what) == o.what; }
};
// The build's cancel flag was set.
struct BuildCancelled {
  bool operator==(const BuildCancelled&) const = default;
};
// The folder the output path names does not exist.
struct OutputFolderMissing {
  std::filesystem::path folder;
  bool operator==(const OutputFolderMissing&) const = default;
};
// The self-check could not open or read the written image back. The person
// is told the image and the cause; `readers` names what was reading it (a
// self-check step, or the ids of the conformance rules that could not read,
// each with its own text) for the debug form only.
struct ReadBackUnreadable {
  std::string image;
  IoReason reason = IoReason::Other;
  std::vector<std::string> readers{};
  bool operator==(const ReadBackUnreadable&) const = default;
};
// The output path is empty.
struct OutputPathEmpty {
  bool operator==(const OutputPathEmpty&) const = default;
};
// Something stands where the output's folder should be, but it is no folder
// (a regular file, say).
struct OutputFolderNotAFolder {
  std::filesystem::path folder;
  bool operator==(const OutputFolderNotAFolder&) const = default;
};
// An audio source's size or modification time changed while the build ran: the
// image was made from sound that the file no longer holds.
struct SourceChanged {
  std::filesystem::path path;
  bool operator==(const SourceChanged&) const = default;
};
// An audio source that was there when the build began is no longer at its
// path (removed, or moved away) and the build could not be finished.
struct SourceRemoved {
  std::filesystem::path path;
  bool operator==(const SourceRemoved&) const = default;
};
// The output path cannot take a file, and a look at it before the build says
// why: a name longer than the file system takes or one its drive refuses for
// its characters, links at it that lead in a circle, or something that is no
// regular file standing there (a folder, a FIFO, a device, a socket).
struct OutputPathUnusable {
  std::filesystem::path path;
  IoReason reason = IoReason::Other;
  bool operator==(const OutputPathUnusable&) const = default;
};
// Which of the project's inputs an output would be.
enum class InputKind : std::uint8_t { TrackFile, EditedMaster, ProjectFile };
// The output is one of the files the project reads (the same file, by any
// link or spelling): building there would destroy it.
struct OutputIsInput {
  std::filesystem::path path;   // the output as given
  InputKind kind = InputKind::TrackFile;
  std::filesystem::path input;  // the input as the project (or the command line) names it
  std::uint64_t area = 0;       // of a track file or an Edited Master
  std::uint64_t track = 0;      // of a track file, within its area
  bool operator==(const OutputIsInput&) const = default;
};
// The output's folder takes no new file, as the build would create its first
// one there: a read-only file system, or no permission to write in it.
struct OutputFolderNotWritable {
  std::filesystem::path folder;
  IoReason reason = IoReason::Other;
  bool operator==(const OutputFolderNotWritable&) const = default;
};
}  // namespace build_error

// Every alternative of BuildError, in order (its kind number is the position).
#define VELNOMAR_BUILD_ERROR_ALTERNATIVES(X) \
  X(BuildFileIo) \
  X(TrackDffUnreadable) \
  X(TrackDsfUnreadable) \
  X(TrackNotStereo) \
  X(ChannelSplitFailed) \
  X(EditMasterUnusable) \
  X(ChannelPlacement) \
  X(DsfLayoutUndescribable) \
  X(AreaEncode) \
  X(DstEncodeFailed) \
  X(TextField) \
  X(BlockBuild) \
  X(TextChannelLimit) \
  X(GenreLimit) \
  X(NotIso639Language) \
  X(UnwrittenLanguage) \
  X(AreaTrackCount) \
  X(FrameFormatUnsupported) \
  X(AreaChannelCount) \
  X(ChannelNameNotInArea) \
  X(NoMaxByteRate) \
  X(NoAudioArea) \
  X(ProjectRejected) \
  X(LayoutCheckFailed) \
  X(ReadBackFailed) \
  X(FormatLimitExceeded) \
  X(OutputExists) \
  X(TrackStartCountMismatch) \
  X(BridgeBuildFailed) \
  X(BuildCancelled) \
  X(OutputFolderMissing) \
  X(ReadBackUnreadable) \
  X(OutputPathEmpty) \
  X(OutputFolderNotAFolder) \
  X(SourceChanged) \
  X(OutputPathUnusable) \
  X(OutputIsInput) \
  X(OutputFolderNotWritable) \
  X(SourceRemoved)

class BuildError
    : public common::VariantError<
          build_error::BuildFileIo, build_error::TrackDffUnreadable, build_error::TrackDsfUnreadable,
          build_error::TrackNotStereo, build_error::ChannelSplitFailed, build_error::EditMasterUnusable,
          build_error::ChannelPlacement, build_error::DsfLayoutUndescribable, build_error::AreaEncode,
          build_error::DstEncodeFailed, build_error::TextField, build_error::BlockBuild,
          build_error::TextChannelLimit, build_error::GenreLimit, build_error::NotIso639Language,
          build_error::UnwrittenLanguage, build_error::AreaTrackCount, build_error::FrameFormatUnsupported,
          build_error::AreaChannelCount, build_error::ChannelNameNotInArea, build_error::NoMaxByteRate,
          build_error::NoAudioArea, build_error::ProjectRejected, build_error::LayoutCheckFailed,
          build_error::ReadBackFailed, build_error::FormatLimitExceeded, build_error::OutputExists,
          build_error::TrackStartCountMismatch, build_error::BridgeBuildFailed, build_error::BuildCancelled,
          build_error::OutputFolderMissing, build_error::ReadBackUnreadable, build_error::OutputPathEmpty,
          build_error::OutputFolderNotAFolder, build_error::SourceChanged, build_error::OutputPathUnusable,
          build_error::OutputIsInput, build_error::OutputFolderNotWritable, build_error::SourceRemoved> {
 public:
  // One constructor per alternative, each compiled once in the library: the
  // variant's converting constructor drags its whole destructor into every
  // file that makes an error.
#define VELNOMAR_BUILD_ERROR_FROM(A) BuildError(build_error::A alternative);  // NOLINT: implicit
  VELNOMAR_BUILD_ERROR_ALTERNATIVES(VELNOMAR_BUILD_ERROR_FROM)
#undef VELNOMAR_BUILD_ERROR_FROM
  // A packing failure carried as it stands.
  BuildError(sacd::audio::AreaEncodeError e);  // NOLINT: implicit

  // Copying, moving, comparing and destroying a variant of this many nested
  // alternatives compiles to large visit tables: defined once, in the library,
  // not in every file that handles a build result.
  BuildError(const BuildError&);
  BuildError(BuildError&&) noexcept;
  BuildError& operator=(const BuildError&);
  BuildError& operator=(BuildError&&) noexcept;
  ~BuildError();
  bool operator==(const BuildError&) const;

  // The message in the language; `area_kinds` (each project area's kind, in
  // order) choose how an area is named.
  std::string message(messages::Lang lang, std::span<const project::AreaKind> area_kinds = {}) const;
  std::string text() const { return message(messages::Lang::English); }
  // `BridgeBuildFailed { detail: "...", what: "build_bridge" }`;
  // `TrackDsfUnreadable { error: FieldTruncated { field: "DSF block" }, track: 0 }`.
  std::string debug() const;
};

template <typename T>
using BuildResult = std::expected<T, BuildError>;

// The build's rendering of an error (the same as `BuildError::message`).
std::string build_error_message(const BuildError& error, messages::Lang lang,
                                std::span<const project::AreaKind> area_kinds);

}  // namespace velnomar::build
