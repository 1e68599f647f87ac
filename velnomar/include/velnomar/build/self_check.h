// The self-check of a built image: before the image may take the output's
// name, it is read back as any reader would read it and proven sound.
//
// In order: the image is re-read and its shape and region map checked; every
// area's audio is demultiplexed from its sectors and compared frame by frame,
// byte by byte, with the frames the project's sources give (DST areas decoded
// in parallel batches); the file systems are checked against the project's
// choice, the two trees of the bridge against each other, and the bridge
// against the structures it must name; last, the conformance rules run on the
// re-read disc. The first failure is the build's error.
//
// Everything here works from the written image and the project's sources
// alone, never from the regions that were written or the encoder's temporary
// files, and nothing here writes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sacd/base/bytes.h"
#include "sacd/conformance/rule.h"
#include "sacd/fs/byte_source.h"
#include "sacd/fs/crosscheck.h"
#include "sacd/layout/layout.h"
#include "velnomar/build_error/build_error.h"

namespace velnomar::build {

// Reads `image` back and checks that it is a SACD disc of `encoded_areas`
// areas whose region map passes the layout check.
BuildResult<sacd::TypedDisc> reread_image(const std::string& image, std::size_t encoded_areas);

// One area's source frames in the order the encoder consumed them: each call
// gives the next frame (channels x 4704 bytes, byte-interleaved), nothing at
// the end, or the error that stops the source.
using SourceFrameFn = std::function<BuildResult<std::optional<sacd::Bytes>>()>;

// The decode workers of a comparison's DST areas, started with its first DST area.
class DstCheckWorkers;

// The running state of the audio comparison over all areas.
struct AudioCompareRun {
  const std::atomic<bool>& cancel;
  // (frames done, frames total), called on the comparing thread only.
  std::function<void(std::uint64_t, std::uint64_t)> progress;
  std::atomic<std::uint64_t>* shared_frames_done = nullptr;  // the progress record's cell, when there is one
  std::uint32_t threads = 1;                                  // DST decode workers
  std::uint64_t frames_done = 0;
  std::uint64_t frames_total = 0;
  std::shared_ptr<DstCheckWorkers> dst_workers = nullptr;
};

// Frames per DST batch: the source and decoded frames of one batch stay within
// 64 MiB, and every worker gets at least one frame.
std::uint64_t dst_batch_frames(std::uint32_t threads, std::uint8_t channels);

// Demultiplexes the audio sectors of one area (`audio`: their byte range in
// `image`) strictly, and compares every frame with the next one of `source`
// (`frame_format` 0: DST frames, decoded first; 2 or 3: plain DSD).
BuildResult<void> compare_area_audio(AudioCompareRun& run, const std::string& image,
                                     const sacd::region::SourceSpan& audio, std::uint8_t frame_format,
                                     std::uint8_t channels, const SourceFrameFn& source);

// A file the bridge must hold, and the LSN its first extent must start at.
struct ExpectedBridgeFile {
  std::string name;
  std::uint32_t lsn = 0;
  bool operator==(const ExpectedBridgeFile&) const = default;
};

// The Master TOC copies, every area's TOC files and area file and one file per
// track, at the LSNs of the re-read disc alone.
BuildResult<std::vector<ExpectedBridgeFile>> expected_bridge_files(const sacd::TypedDisc& disc);

// The first entry of `tree` whose last path component is exactly `name` must
// start at `lsn`; `kind` ("ISO 9660" or "UDF") names the tree in the refusal.
BuildResult<void> bridge_inventory(std::span<const sacd::InventoryFile> tree, std::string_view name,
                                   std::uint32_t lsn, std::string_view kind);

// The file-system report of an image that should carry a bridge: recognised,
// both trees read and cross-checked. Gives the trees and the ISO 9660 map's size.
// `image` names the file a failed read of `source` is told of.
struct FsReport {
  sacd::BridgeTrees trees;
  std::size_t iso9660_files = 0;
};
BuildResult<FsReport> file_system_report(const sacd::ByteSource& source, const std::string& image);

// Every expected bridge file looked up in both trees.
BuildResult<void> bridge_check(const sacd::TypedDisc& disc, const sacd::BridgeTrees& trees);

// The file systems of `image` against the project's choice: none at all, or a
// cross-checked bridge that names the disc's structures where they are.
BuildResult<void> check_file_systems(bool file_system, const std::string& image, const sacd::TypedDisc& disc);

// Runs `rules` in order on the re-read disc (no source-file views). A rule
// that could not read the image fails the check with one ReadBackUnreadable of
// the image, which keeps each such rule's "{rule id}: {text}" for its debug
// form; otherwise every Fail is one such line of a LayoutCheckFailed.
BuildResult<void> check_conformance(const sacd::TypedDisc& disc, const std::string& image,
                                    std::span<const sacd::conformance::ConformanceRule> rules =
                                        sacd::conformance::CONFORMANCE_RULES);

}  // namespace velnomar::build
