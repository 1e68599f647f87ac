/*
 * Translates between the ways a channel's speaker is described: four-byte channel ids, speaker
 * roles, whole layouts, and positions in an area together with a mute mask. Two constant tables,
 * one for ids and one for layouts, feed the lookups. Positions count from 1 and shift with the
 * area's channel count, while indexes into a list count from 0. A mask is turned into muted and
 * then active positions; the way back tries masks until one gives the wanted positions.
 */
#include "sacd/audio/roles.h"

#include <algorithm>
#include <cstring>

#include "sacd/base/utf8.h"
#include "sacd/text/text_helpers.h"

namespace sacd::audio {
namespace {

using Kind = DffChannelId::Kind;

// The positions shift with the area size: LS is 5 in a six-channel area but 4 in a five-channel
// one, where LFE has no position.
struct IdRow {
  const char* bytes;  // the CHNL identifier
  const char* name;   // the name in messages
  SpeakerRole role;
  std::uint8_t pos6, pos5, pos_other;  // 0 = no position
};
// Indexed by Kind (Other excluded).
constexpr IdRow kIds[8] = {
    {"SLFT", "SLFT", kRoleL, 1, 1, 1}, {"SRGT", "SRGT", kRoleR, 2, 2, 2}, {"C   ", "C", kRoleC, 3, 3, 3},
    {"LFE ", "LFE", kRoleLfe, 4, 0, 0}, {"LS  ", "LS", kRoleLs, 5, 4, 0}, {"RS  ", "RS", kRoleRs, 6, 5, 0},
    {"MLFT", "MLFT", kRoleL, 1, 1, 1},  {"MRGT", "MRGT", kRoleR, 2, 2, 2},
};

// config holds the area's channel count and the mute mask that leaves just these roles sounding:
// quadro is {5, 4}, five channels with position 3 (C) muted.
struct LayoutRow {
  const char* name;
  std::vector<SpeakerRole> roles;
  ChannelConfig config;
};
// The row is picked by the numeric value of the layout, so the rows must stay in enum order. The
// table is built on the first call and the returned reference stays valid afterwards.
const LayoutRow& layout_row(ChannelLayout layout) {
  static const LayoutRow rows[6] = {
      {"5.1", {kRoleL, kRoleR, kRoleC, kRoleLfe, kRoleLs, kRoleRs}, {6, 0}},
      {"5.0", {kRoleL, kRoleR, kRoleC, kRoleLs, kRoleRs}, {5, 0}},
      {"4.1", {kRoleL, kRoleR, kRoleLfe, kRoleLs, kRoleRs}, {6, 4}},
      {"quadro", {kRoleL, kRoleR, kRoleLs, kRoleRs}, {5, 4}},
      {"3.1", {kRoleL, kRoleR, kRoleC, kRoleLfe}, {6, 2}},
      {"3.0", {kRoleL, kRoleR, kRoleC}, {5, 2}},
  };
  return rows[static_cast<std::uint8_t>(layout) % 6];
}

template <typename T>
std::vector<T> sorted_unique(std::span<const T> in, bool& had_repeat) {
  // Sorting has to come first, because std::unique drops only equal neighbours. It also lets
  // callers compare two results as sets.
  std::vector<T> v(in.begin(), in.end());
  std::sort(v.begin(), v.end());
  const auto end = std::unique(v.begin(), v.end());
  had_repeat = end != v.end();
  v.erase(end, v.end());
  return v;
}

}  // namespace

DffChannelId DffChannelId::from_bytes(std::array<std::uint8_t, 4> bytes) {
  // Four bytes are compared, so the padding counts: C matches only with three blanks after it.
  for (std::uint8_t k = 0; k < 8; ++k) {
    if (std::memcmp(bytes.data(), kIds[k].bytes, 4) == 0) return of(static_cast<Kind>(k));
  }
  return other(bytes);
}

const char* layout_name(ChannelLayout layout) { return layout_row(layout).name; }

const char* role_short_name(SpeakerRole role) {
  static constexpr const char* kNames[] = {"L", "R", "C", "LFE", "Ls", "Rs"};
  // The names stand in the numeric order of the roles; a value past the table gives a dash.
  return role < 6 ? kNames[role] : "-";
}

SpeakerRole dff_channel_id_role(DffChannelId id) {
  return id.kind == Kind::Other ? kNoRole : kIds[static_cast<std::uint8_t>(id.kind)].role;
}

std::optional<ChannelPosition> dff_channel_id_position(DffChannelId id, std::uint8_t area_channels) {
  if (id.kind == Kind::Other) return std::nullopt;
  const IdRow& r = kIds[static_cast<std::uint8_t>(id.kind)];
  // Any count other than 5 or 6 uses the last column, where only left, right and C have a
  // position.
  const std::uint8_t p = area_channels == 6 ? r.pos6 : area_channels == 5 ? r.pos5 : r.pos_other;
  if (p == 0) return std::nullopt;
  return p;
}

std::string channel_id_name(DffChannelId id) {
  if (id.kind != Kind::Other) return kIds[static_cast<std::uint8_t>(id.kind)].name;
  // Trailing white space in the Unicode sense: four bytes can end in a no-break
  // space (C2 A0) or an ideographic one (E3 80 80) as well as in ASCII blanks.
  const std::string s = utf8_lossy(std::span<const std::uint8_t>(id.raw));
  return std::string(trim_end_white_space(s));
}

// One id without a role voids the whole list, so a result has one role per id, in the same order.
// An empty list gives an empty result, not nullopt.
std::optional<std::vector<SpeakerRole>> roles_of_channel_ids(std::span<const DffChannelId> ids) {
  std::vector<SpeakerRole> out;
  out.reserve(ids.size());
  for (DffChannelId id : ids) {
    const SpeakerRole r = dff_channel_id_role(id);
    if (r == kNoRole) return std::nullopt;
    out.push_back(r);
  }
  return out;
}

// Ids without a role are dropped, so indexes into the result need not match those of the input.
std::vector<SpeakerRole> known_roles_of_channel_ids(std::span<const DffChannelId> ids) {
  std::vector<SpeakerRole> out;
  for (DffChannelId id : ids) {
    if (const SpeakerRole r = dff_channel_id_role(id); r != kNoRole) out.push_back(r);
  }
  return out;
}

std::optional<std::vector<DffChannelId>> dsf_channel_type_ids(std::uint8_t channel_type) {
  const auto m = DffChannelId::of(Kind::Mlft), r = DffChannelId::of(Kind::Mrgt), c = DffChannelId::of(Kind::C),
             lfe = DffChannelId::of(Kind::Lfe), ls = DffChannelId::of(Kind::Ls), rs = DffChannelId::of(Kind::Rs);
  switch (channel_type) {
    case 3: return std::vector<DffChannelId>{m, r, c};
    case 4: return std::vector<DffChannelId>{m, r, ls, rs};
    case 5: return std::vector<DffChannelId>{m, r, c, lfe};
    case 6: return std::vector<DffChannelId>{m, r, c, ls, rs};
    case 7: return std::vector<DffChannelId>{m, r, c, lfe, ls, rs};
    default: return std::nullopt;
  }
}

std::vector<SpeakerRole> layout_roles(ChannelLayout layout) { return layout_row(layout).roles; }
ChannelConfig layout_channel_config(ChannelLayout layout) { return layout_row(layout).config; }

// Four and five channels each fit two layouts, so the count alone does not settle them.
std::vector<ChannelLayout> layouts_for_channel_count(std::uint32_t file_channels) {
  switch (file_channels) {
    case 3: return {ChannelLayout::L3_0};
    case 4: return {ChannelLayout::Quadro, ChannelLayout::L3_1};
    case 5: return {ChannelLayout::L5_0, ChannelLayout::L4_1};
    case 6: return {ChannelLayout::L5_1};
    default: return {};
  }
}

std::optional<ChannelLayout> layout_from_roles(std::span<const SpeakerRole> roles) {
  bool repeat = false;
  const auto want = sorted_unique(roles, repeat);
  // Once the repeat is dropped, L, L, R, C would pass for 3.0, so it is refused here.
  if (repeat) return std::nullopt;
  for (ChannelLayout l : kAllLayouts) {
    bool unused = false;
    if (sorted_unique(std::span<const SpeakerRole>(layout_row(l).roles), unused) == want) return l;
  }
  return std::nullopt;
}

// Indexes count from 0 in the role order of the layout table: LFE comes fourth in 3.1 and third in
// 4.1. No LFE, several, or one elsewhere gives nullopt.
std::optional<ChannelLayout> layout_from_lfe_position(std::uint32_t file_channels,
                                                      std::span<const std::uint32_t> lfe_indexes) {
  if (lfe_indexes.size() != 1) return std::nullopt;
  if (file_channels == 4 && lfe_indexes[0] == 3) return ChannelLayout::L3_1;
  if (file_channels == 5 && lfe_indexes[0] == 2) return ChannelLayout::L4_1;
  return std::nullopt;
}

std::vector<SpeakerRole> roles_or_layout(const std::optional<std::vector<SpeakerRole>>& roles, ChannelLayout layout) {
  return roles ? *roles : layout_roles(layout);
}

bool roles_have_duplicate(std::span<const SpeakerRole> roles) {
  std::array<bool, 256> seen{};
  for (SpeakerRole r : roles) {
    // Several channels without a role are not duplicates of each other.
    if (r == kNoRole) continue;
    if (seen[r]) return true;
    seen[r] = true;
  }
  return false;
}

std::vector<SpeakerRole> muted_roles_from_mask(MuteMask mask) {
  std::vector<SpeakerRole> out;
  if (mask & 1) out.insert(out.end(), {kRoleL, kRoleR});
  if (mask & 2) out.insert(out.end(), {kRoleLs, kRoleRs});
  if (mask & 4) out.push_back(kRoleC);
  if (mask >= 8) out.push_back(kRoleLfe);
  return out;
}

bool mute_mask_allowed(std::uint8_t area_channels, MuteMask mask) {
  switch (area_channels) {
    case 2: return mask == 0;
    case 5: return mask == 0 || mask == 2 || mask == 4;
    // 0x1515 has bits 0, 2, 4, 8, 10 and 12 set, which are the allowed masks. The bound comes
    // first so that a large mask is never used as a shift count.
    case 6: return mask <= 12 && ((0x1515u >> mask) & 1u) != 0;
    default: return false;
  }
}

std::vector<ChannelPosition> muted_channel_numbers(std::uint8_t area_channels, MuteMask mask) {
  std::vector<ChannelPosition> out;
  const std::uint8_t c = area_channels;
  if (mask & 1) out.insert(out.end(), {1, 2});
  // The surround pair is 4 and 5 of five channels or 5 and 6 of six, so its second number equals
  // the channel count.
  if ((mask & 2) && (c == 5 || c == 6)) out.insert(out.end(), {static_cast<ChannelPosition>(c == 5 ? 4 : 5), c});
  if (mask & 4) out.push_back(3);
  if ((mask & 8) && c == 6) out.push_back(4);
  // Position 4 is added after 5 and 6: mask 10 in a six-channel area collects 5, 6, 4 and must
  // return 4, 5, 6.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The result is ascending, which mute_mask_for_active_channels needs when it compares it with a
// sorted list.
std::vector<ChannelPosition> active_channel_numbers(std::uint8_t area_channels, MuteMask mask) {
  const auto muted = muted_channel_numbers(area_channels, mask);
  std::vector<ChannelPosition> out;
  for (unsigned p = 1; p <= area_channels; ++p) {
    if (std::find(muted.begin(), muted.end(), p) == muted.end()) out.push_back(static_cast<ChannelPosition>(p));
  }
  return out;
}

std::optional<MuteMask> mute_mask_for_active_channels(std::uint8_t area_channels,
                                                      std::span<const ChannelPosition> positions) {
  bool repeat = false;
  const auto want = sorted_unique(positions, repeat);
  if (repeat) return std::nullopt;
  // In a five-channel area, positions 1, 2, 4, 5 give mask 4. Positions 1, 2, 4 give nullopt, as
  // no allowed mask mutes half of a pair.
  for (MuteMask m = 0; m < 16; ++m) {
    if (mute_mask_allowed(area_channels, m) && active_channel_numbers(area_channels, m) == want) return m;
  }
  return std::nullopt;
}

// Returns only the positions to add. Left and right are required in any case, a surround only when
// its partner is present: 1 and 4 in a five-channel area give 2 and 5.
std::vector<ChannelPosition> complete_channel_pairs(std::uint8_t area_channels,
                                                    std::span<const ChannelPosition> positions) {
  const std::uint8_t c = area_channels;
  if (c != 5 && c != 6) return {};
  auto holds = [&](ChannelPosition p) { return std::find(positions.begin(), positions.end(), p) != positions.end(); };
  std::vector<ChannelPosition> out;
  for (ChannelPosition p : {ChannelPosition{1}, ChannelPosition{2}}) {
    if (!holds(p)) out.push_back(p);
  }
  const ChannelPosition ls = c == 5 ? 4 : 5, rs = c == 5 ? 5 : 6;
  if (holds(ls) && !holds(rs)) out.push_back(rs);
  if (holds(rs) && !holds(ls)) out.push_back(ls);
  std::sort(out.begin(), out.end());
  return out;
}

MuteMask mute_mask_from_track_flags(std::uint16_t flags) {
  const unsigned f = flags & 0xFFu;
  // Flag bit 0 moves up to mask bit 3, and flag bits 1 to 3 move down to mask bits 0 to 2. Flags
  // 0x05 give 8 | 2 = 10, which mutes LFE and both surrounds.
  return static_cast<MuteMask>(((f * 8) & 8) | ((f / 2) & 7));
}

std::vector<std::size_t> byte_positions(std::span<const std::uint8_t> list, std::uint8_t value) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == value) out.push_back(i);
  }
  return out;
}

}  // namespace sacd::audio
