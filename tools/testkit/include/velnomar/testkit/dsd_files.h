// Writers of DSF, plain DSDIFF and DSDIFF with DST sound, and a small DSDIFF
// reader, for fixtures and the devtool. Test support only: the product's own
// container readers are separate.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "velnomar/testkit/dsd_signal.h"

namespace velnomar::testkit {

using Bytes = std::vector<std::uint8_t>;

// DSF: "DSD ", "fmt " and "data" chunks; sample data in 4096-byte blocks per
// channel, least significant bit first, the last block zero-padded.
Bytes dsf_bytes(const DsdAudio& audio);

// Plain DSDIFF: FRM8 "DSD " with FVER, PROP "SND " (FS, CHNL, CMPR "DSD "), then
// the byte-interleaved "DSD " sound chunk (most significant bit first).
Bytes dff_bytes(const DsdAudio& audio);

// DSDIFF with DST sound: PROP with CMPR "DST ", then a "DST " chunk holding FRTE
// (frame count, 75 frames/s) and one DSTF chunk per frame (no DSTC).
Bytes dff_dst_bytes(std::uint32_t channels, const std::vector<Bytes>& frames);

struct DffContents {
  std::uint32_t channels = 0;
  std::uint32_t sample_rate = 0;
  bool dst = false;
  Bytes dsd;                    // plain: the interleaved sound data
  std::vector<Bytes> frames;    // DST: one entry per DSTF chunk
  std::uint32_t declared_frames = 0;  // DST: FRTE frame count
  std::uint16_t frame_rate = 0;       // DST: FRTE frame rate
};

// Reads a DSDIFF file held in memory; the error is a short English text.
std::expected<DffContents, std::string> read_dff(const Bytes& file);

struct DsfContents {
  std::uint32_t sample_rate = 0;
  DsdAudio audio;  // planar, most significant bit first
};

// Reads a DSF file held in memory (1-bit samples, 4096-byte blocks, 1 to 6
// channels); the error is a short English text.
std::expected<DsfContents, std::string> read_dsf(const Bytes& file);

bool read_file_bytes(const std::string& path, Bytes& out);
bool write_file_bytes(const std::string& path, const Bytes& bytes);

}  // namespace velnomar::testkit
