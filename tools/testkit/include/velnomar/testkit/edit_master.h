// Edited Master fixtures: the DSDIFF writer's tree with the chunks of a whole
// area (DIIN with EMID, DIAR, DITI and MARKs of any fields, DSTI, ABSS, LSCO,
// several DIIN and "ID3 " chunks), built as a DffChunk so any test can edit it
// further before writing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"

namespace velnomar::testkit {

// One MARK local chunk; every field as written. `count` replaces the text's
// length in the count field.
struct KitMark {
  std::uint16_t hours = 0;
  std::uint8_t minutes = 0;
  std::uint8_t seconds = 0;
  std::uint32_t samples = 0;
  std::int32_t offset = 0;
  std::uint16_t mark_type = 0;
  std::uint16_t mark_channel = 0;
  std::uint16_t track_flags = 0;
  std::string text;
  std::optional<std::uint32_t> count;
};

// A MARK at a frame position (hours, minutes, seconds and samples derived).
KitMark kit_mark_at(std::uint32_t frame, std::uint16_t mark_type, std::string text = {},
                    std::uint16_t track_flags = 0);

// One DIIN chunk: its local chunks in this order: EMID, DIAR, DITI, MARKs, then `extra`.
struct KitDiin {
  std::optional<Bytes> emid;
  std::optional<std::string> artist;  // DIAR
  std::optional<std::string> title;   // DITI
  std::vector<KitMark> marks;
  std::vector<DffChunk> extra;
};

Bytes kit_mark_body(const KitMark& mark);
Bytes kit_text_body(const std::string& text);  // DIAR / DITI: count, then the text
DffChunk kit_diin_chunk(const KitDiin& diin);

enum class KitDsti : std::uint8_t {
  Right,       // each entry points at its DSTF body
  MisPointed,  // each entry points at its DSTF header (12 bytes early)
  None,        // no DSTI chunk
};

struct KitEditMaster {
  std::uint32_t channels = 2;
  // DSD-coded: the audio (whole frames). DST-coded: `dst_frames`, one body per frame.
  std::optional<DsdAudio> audio;
  std::vector<Bytes> dst_frames;
  KitDsti dsti = KitDsti::Right;
  std::optional<std::uint32_t> abss_samples;
  std::optional<std::uint16_t> lsco;
  std::vector<KitDiin> diins;    // after the sound chunk
  std::vector<Bytes> id3_tags;   // one "ID3 " chunk each, after the DIINs
};

// FRM8 "DSD ": FVER, PROP (FS, CHNL, CMPR, ABSS, LSCO), the sound chunk, DSTI
// (DST only), the DIIN chunks and the ID3 chunks.
DffChunk kit_edit_master_layout(const KitEditMaster& em);
Bytes kit_edit_master_bytes(const KitEditMaster& em);

// The DSTI body that indexes every DSTF sub-chunk of `root` as it would be
// written (offsets of their bodies in the file), each offset moved by `shift`.
Bytes kit_dsti_body(const DffChunk& root, std::int64_t shift = 0);

}  // namespace velnomar::testkit
