/*
 * Builds DSDIFF edit masters for tests in two steps: a tree of DffChunk values, then its bytes
 * through dff_write. The sound layout comes first, optional chunks are added inside PROP, and the
 * DSTI index, the DIIN chunks and the ID3 tags follow at the end of the form. The index holds file
 * offsets, so it is computed from the tree as it stands at that point.
 */
#include "velnomar/testkit/edit_master.h"

#include "sacd/base/bytes.h"

namespace velnomar::testkit {
namespace {

// Offsets of every DSTF body in preorder, as dff_write lays the tree out.
void collect_dstf(const DffChunk& c, std::uint64_t at, std::vector<std::pair<std::uint64_t, std::uint64_t>>& out) {
  // A chunk is a 12-byte header, its own body, then its children, so the first child starts here.
  std::uint64_t pos = at + 12 + c.body.size();
  if (c.id == "DSTF") out.emplace_back(at + 12, c.body.size());
  for (const DffChunk& child : c.children) {
    collect_dstf(child, pos, out);
    // Writing the child out gives its full size, header and nested chunks included, as dff_write
    // really lays it out.
    const std::uint64_t size = dff_write(child).size();
    pos += size;
  }
}

}  // namespace

// Frames count 1/75 s, and what is left of a second goes into samples at 37632 a frame: frame 4577
// is 61 s and 2 frames, so 0:01:01 with samples 75264.
KitMark kit_mark_at(std::uint32_t frame, std::uint16_t mark_type, std::string text, std::uint16_t track_flags) {
  KitMark m;
  const std::uint32_t secs = frame / 75;
  m.hours = static_cast<std::uint16_t>(secs / 3600);
  m.minutes = static_cast<std::uint8_t>(secs / 60 % 60);
  m.seconds = static_cast<std::uint8_t>(secs % 60);
  m.samples = (frame % 75) * 37632;
  m.mark_type = mark_type;
  m.track_flags = track_flags;
  m.text = std::move(text);
  return m;
}

Bytes kit_mark_body(const KitMark& m) {
  sacd::ByteBuilder b;
  b.u16be(m.hours).u8(m.minutes).u8(m.seconds).u32be(m.samples).u32be(static_cast<std::uint32_t>(m.offset));
  b.u16be(m.mark_type).u16be(m.mark_channel).u16be(m.track_flags);
  // A set count replaces the real text length, so a test can write a mark whose count disagrees
  // with its text.
  b.u32be(m.count.value_or(static_cast<std::uint32_t>(m.text.size()))).append(m.text);
  return b.take();
}

Bytes kit_text_body(const std::string& text) {
  sacd::ByteBuilder b;
  b.u32be(static_cast<std::uint32_t>(text.size())).append(text);
  return b.take();
}

DffChunk kit_diin_chunk(const KitDiin& d) {
  DffChunk diin{"DIIN", {}, {}, {}, true};
  if (d.emid) diin.children.push_back(dff_chunk("EMID", *d.emid));
  if (d.artist) diin.children.push_back(dff_chunk("DIAR", kit_text_body(*d.artist)));
  if (d.title) diin.children.push_back(dff_chunk("DITI", kit_text_body(*d.title)));
  for (const KitMark& m : d.marks) diin.children.push_back(dff_chunk("MARK", kit_mark_body(m)));
  for (const DffChunk& c : d.extra) diin.children.push_back(c);
  return diin;
}

Bytes kit_dsti_body(const DffChunk& root, std::int64_t shift) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> frames;
  collect_dstf(root, 0, frames);
  sacd::ByteBuilder b;
  for (const auto& [offset, size] : frames) {
    b.u64be(static_cast<std::uint64_t>(static_cast<std::int64_t>(offset) + shift)).u32be(static_cast<std::uint32_t>(size));
  }
  return b.take();
}

DffChunk kit_edit_master_layout(const KitEditMaster& em) {
  const bool dst = !em.audio;
  DffChunk form = dst ? dff_dst_layout(em.channels, em.dst_frames) : dff_layout(*em.audio);
  DffChunk* prop = form.find("PROP");
  // PROP grows before the index is built, so the offsets already include these chunks, and before
  // form.children grows, which could leave prop dangling.
  if (em.abss_samples) {
    sacd::ByteBuilder b;
    b.u16be(0).u8(0).u8(0).u32be(*em.abss_samples);
    prop->children.push_back(dff_chunk("ABSS", b.take()));
  }
  if (em.lsco) {
    sacd::ByteBuilder b;
    b.u16be(*em.lsco);
    prop->children.push_back(dff_chunk("LSCO", b.take()));
  }
  if (dst && em.dsti != KitDsti::None) {
    // DSTI follows the sound chunk, so the offsets do not depend on its size.
    form.children.push_back(dff_chunk("DSTI", {}));
    // MisPointed moves each offset back by 12, from the DSTF body to its chunk header.
    form.children.back().body = kit_dsti_body(form, em.dsti == KitDsti::MisPointed ? -12 : 0);
  }
  for (const KitDiin& d : em.diins) form.children.push_back(kit_diin_chunk(d));
  for (const Bytes& tag : em.id3_tags) form.children.push_back(dff_chunk("ID3 ", tag));
  return form;
}

Bytes kit_edit_master_bytes(const KitEditMaster& em) { return dff_write(kit_edit_master_layout(em)); }

}  // namespace velnomar::testkit
