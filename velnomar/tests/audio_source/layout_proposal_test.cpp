// The channel layout proposal on constructed measurements (every branch of its
// decision without audio), and the track check on kit files whose channels
// carry a 3 kHz tone, a 50 Hz tone or 0x69 silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "audio_fixtures.h"
#include "tone_fixture.h"
#include "velnomar/audio_source/layout_proposal.h"

namespace {

namespace as = velnomar::audio_source;
namespace au = sacd::audio;
namespace kit = velnomar::testkit;
using as::ProposalConfidence;
using as::ProposalSource;
using au::ChannelLayout;
using velnomar::testsupport::TempDir;
using namespace au;  // role constants

// One level per letter: F full range, L low frequencies only, S silent.
std::vector<as::ChannelLevel> levels(const std::string& evidence) {
  std::vector<as::ChannelLevel> out;
  for (const char e : evidence) {
    if (e == 'F') out.push_back({0.30, 0.50});
    if (e == 'L') out.push_back({0.30, 0.02});
    if (e == 'S') out.push_back({0.0, 0.0});
  }
  return out;
}

std::vector<DffChannelId> dff_ids(const std::vector<std::string>& names) {
  std::vector<DffChannelId> out;
  for (const std::string& n : names) {
    std::array<std::uint8_t, 4> b{' ', ' ', ' ', ' '};
    for (std::size_t i = 0; i < n.size() && i < 4; ++i) b[i] = static_cast<std::uint8_t>(n[i]);
    out.push_back(DffChannelId::from_bytes(b));
  }
  return out;
}

struct ProposalCase {
  const char* name;
  std::string evidence;
  std::vector<std::string> names;
  bool sacd_data = false;
  MuteMask file_mask = 0;
  std::uint8_t dsf_type = 0;  // a DSF file when not 0
  ChannelLayout layout;
  ProposalSource source;
  ProposalConfidence confidence;
  std::vector<SpeakerRole> roles;
  std::vector<std::uint8_t> positions;
  std::vector<std::size_t> disputed = {};
  std::vector<std::size_t> unavailable = {};
  std::optional<ChannelLayout> tail = std::nullopt;
  bool contradict = false;
};

const std::vector<SpeakerRole> k51Roles = {kRoleL, kRoleR, kRoleC, kRoleLfe, kRoleLs, kRoleRs};
const std::vector<std::string> kNames51 = {"SLFT", "SRGT", "C", "LFE", "LS", "RS"};

TEST(LayoutProposal, DecisionTable) {
  using L = ChannelLayout;
  using S = ProposalSource;
  using C = ProposalConfidence;
  const std::vector<ProposalCase> cases = {
      // Names are confirmed where the sound puts the LFE where they do, in
      // any order and for any count.
      {"six named in layout order", "FFFLFF", {"SLFT", "SRGT", "C", "LFE", "LS", "RS"}, false, 0, 0, L::L5_1,
       S::FileNames, C::Confirmed, k51Roles, {1, 2, 3, 4, 5, 6}},
      {"six named in another order", "FFFFFL", {"SLFT", "SRGT", "LS", "RS", "C", "LFE"}, false, 0, 0, L::L5_1,
       S::FileNames, C::Confirmed, {kRoleL, kRoleR, kRoleLs, kRoleRs, kRoleC, kRoleLfe}, {1, 2, 5, 6, 3, 4}},
      {"six in film order, the LFE low", "FFLFFF", {"MLFT", "MRGT", "LFE", "C", "LS", "RS"}, false, 0, 0, L::L5_1,
       S::FileNames, C::Confirmed, {kRoleL, kRoleR, kRoleLfe, kRoleC, kRoleLs, kRoleRs}, {1, 2, 4, 3, 5, 6}},
      {"names for 4.1 agreeing with the measurement", "FFLFF", {"SLFT", "SRGT", "LFE", "LS", "RS"}, false, 0, 0,
       L::L4_1, S::FileNames, C::Confirmed, {kRoleL, kRoleR, kRoleLfe, kRoleLs, kRoleRs}, {1, 2, 4, 5, 6}},
      // A DSF file's channel type names its channels as DSDIFF ids do.
      {"DSF type 5 without authoring data, the LFE low", "FFFL", {}, false, 0, 5, L::L3_1, S::FileNames,
       C::Confirmed, {kRoleL, kRoleR, kRoleC, kRoleLfe}, {1, 2, 3, 4}},
      {"three names completed by the front right", "FFL", {"SLFT", "C", "LFE"}, false, 0, 0, L::L3_1, S::FileNames,
       C::Confirmed, {kRoleL, kRoleC, kRoleLfe}, {1, 3, 4}},
      {"six named, the centre silent", "FFSLFF", kNames51, false, 0, 0, L::L5_1, S::FileNames, C::Confirmed, k51Roles,
       {1, 2, 0, 4, 5, 6}},
      // A full-band channel named LFE contradicts its name: never confirmed.
      {"six named in layout order, all full band", "FFFFFF", kNames51, false, 0, 0, L::L5_1, S::FileNames,
       C::Conflict, k51Roles, {1, 2, 3, 4, 5, 6}},
      {"six in film order, all full band", "FFFFFF", {"MLFT", "MRGT", "LFE", "C", "LS", "RS"}, false, 0, 0, L::L5_1,
       S::FileNames, C::Conflict, {kRoleL, kRoleR, kRoleLfe, kRoleC, kRoleLs, kRoleRs}, {1, 2, 4, 3, 5, 6}},
      {"DSF type 5, all full band", "FFFF", {}, false, 0, 5, L::L3_1, S::FileNames, C::Conflict,
       {kRoleL, kRoleR, kRoleC, kRoleLfe}, {1, 2, 3, 4}},
      {"DSF type 7 with authoring data, all full band", "FFFFFF", {}, true, 0, 7, L::L5_1, S::DiscPositions,
       C::Conflict, k51Roles, {1, 2, 3, 4, 5, 6}},
      // Names that nothing in the sound contradicts but that the sound cannot
      // back either: no LFE among them, or a silent one.
      {"five named for 5.0, none low", "FFFFF", {"MLFT", "MRGT", "C", "LS", "RS"}, false, 0, 0, L::L5_0,
       S::FileNames, C::NamesOnly, {kRoleL, kRoleR, kRoleC, kRoleLs, kRoleRs}, {1, 2, 3, 4, 5}},
      {"four with quadro names, none low", "FFFF", {"MLFT", "MRGT", "LS", "RS"}, false, 0, 0, L::Quadro,
       S::FileNames, C::NamesOnly, {kRoleL, kRoleR, kRoleLs, kRoleRs}, {1, 2, 4, 5}},
      {"six named, the LFE silent, none low", "FFFSFF", kNames51, false, 0, 0, L::L5_1, S::FileNames, C::NamesOnly,
       k51Roles, {1, 2, 3, 0, 5, 6}},
      // Nothing named: the single low channel is the LFE, wherever it is, and
      // the others keep the layout's order, which only the LFE was measured
      // against. Where the file names every other channel, the names place them.
      {"six unnamed", "FFFFFF", {}, false, 0, 0, L::L5_1, S::OnlyLegalOne, C::Unknown, k51Roles, {1, 2, 3, 4, 5, 6}},
      {"six unnamed, the fourth alone low", "FFFLFF", {}, false, 0, 0, L::L5_1, S::OnlyLegalOne, C::LfeOnly,
       k51Roles, {1, 2, 3, 4, 5, 6}},
      {"six unnamed, the sixth alone low", "FFFFFL", {}, false, 0, 0, L::L5_1, S::Measurement, C::LfeOnly,
       {kRoleL, kRoleR, kRoleC, kRoleLs, kRoleRs, kRoleLfe}, {1, 2, 3, 5, 6, 4}},
      {"six unnamed, the first alone low", "LFFFFF", {}, false, 0, 0, L::L5_1, S::Measurement, C::LfeOnly,
       {kRoleLfe, kRoleL, kRoleR, kRoleC, kRoleLs, kRoleRs}, {4, 1, 2, 3, 5, 6}},
      {"six unnamed, two low", "LFFFFL", {}, false, 0, 0, L::L5_1, S::OnlyLegalOne, C::Unknown, k51Roles,
       {1, 2, 3, 4, 5, 6}},
      {"five unnamed, the third alone low", "FFLFF", {}, false, 0, 0, L::L4_1, S::Measurement, C::LfeOnly,
       {kRoleL, kRoleR, kRoleLfe, kRoleLs, kRoleRs}, {1, 2, 4, 5, 6}},
      {"five unnamed, the last alone low", "FFFFL", {}, false, 0, 0, L::L4_1, S::Measurement, C::LfeOnly,
       {kRoleL, kRoleR, kRoleLs, kRoleRs, kRoleLfe}, {1, 2, 5, 6, 4}},
      {"four unnamed, the first alone low", "LFFF", {}, false, 0, 0, L::L3_1, S::Measurement, C::LfeOnly,
       {kRoleLfe, kRoleL, kRoleR, kRoleC}, {4, 1, 2, 3}},
      {"five unnamed, nothing low", "FFFFF", {}, false, 0, 0, L::L5_0, S::Assumed, C::Unknown,
       {kRoleL, kRoleR, kRoleC, kRoleLs, kRoleRs}, {1, 2, 3, 4, 5}},
      {"five unnamed, the last silent, the third low", "FFLFS", {}, false, 0, 0, L::L4_1, S::Measurement,
       C::LfeOnly, {kRoleL, kRoleR, kRoleLfe, kRoleLs, kRoleRs}, {1, 2, 4, 5, 0}, {}, {}, L::L3_1},
      {"three unnamed, the third low", "FFL", {}, false, 0, 0, L::L3_0, S::OnlyLegalOne, C::Unknown,
       {kRoleL, kRoleR, kRoleC}, {1, 2, 3}},
      {"four named with the centre twice", "FFFF", {"SLFT", "SRGT", "C", "C"}, false, 0, 0, L::Quadro, S::Assumed,
       C::Unknown, {kRoleL, kRoleR, kRoleLs, kRoleRs}, {1, 2, 4, 5}, {2, 3}, {}, std::nullopt, true},
      {"six named with L twice, one low", "FFFFFL", {"SLFT", "SLFT", "C", "LFE", "LS", "RS"}, false, 0, 0, L::L5_1,
       S::Measurement, C::LfeOnly, {kRoleL, kRoleR, kRoleC, kRoleLs, kRoleRs, kRoleLfe}, {1, 2, 3, 5, 6, 4},
       {1, 3, 4, 5}, {}, std::nullopt, true},
      {"six, three named and three not", "FFFFFF", {"MLFT", "MRGT", "C", "XA", "XB", "XC"}, false, 0, 0, L::L5_1,
       S::FileNames, C::Unknown, k51Roles, {1, 2, 3, 4, 5, 6}},
      {"six, three named, an unnamed one low", "FFFFFL", {"MLFT", "MRGT", "C", "XA", "XB", "XC"}, false, 0, 0,
       L::L5_1, S::FileNames, C::LfeOnly, {kRoleL, kRoleR, kRoleC, kRoleLs, kRoleRs, kRoleLfe}, {1, 2, 3, 5, 6, 4}},
      {"six, four named, the one named Ls low", "FFFLFF", {"MLFT", "MRGT", "C", "LS", "XA", "XB"}, false, 0, 0,
       L::L5_1, S::Measurement, C::Conflict, k51Roles, {1, 2, 3, 4, 5, 6}, {3}},
      {"six, partly named and claiming L twice", "FFFFFF", {"MLFT", "SLFT", "C", "XA", "XB", "XC"}, false, 0, 0,
       L::L5_1, S::Assumed, C::Unknown, k51Roles, {1, 2, 3, 4, 5, 6}, {1}, {}, std::nullopt, true},
      {"five, three named and two not, none silent", "FFFFF", {"MLFT", "MRGT", "C", "XA", "XB"}, false, 0, 0, L::L5_0,
       S::Assumed, C::Unknown, {kRoleL, kRoleR, kRoleC, kRoleLs, kRoleRs}, {1, 2, 3, 4, 5}},
      {"five, partly named, one silent", "FFFFS", {"XA", "MRGT", "MLFT", "XB", "XC"}, false, 0, 0, L::L5_0,
       S::FileNames, C::Unknown, {kRoleC, kRoleR, kRoleL, kRoleLs, kRoleRs}, {3, 2, 1, 4, 0}, {}, {}, L::Quadro},
      {"six, the last two silent", "FFFFSS", {}, false, 0, 0, L::L5_1, S::OnlyLegalOne, C::Unknown, k51Roles,
       {1, 2, 3, 4, 0, 0}, {}, {}, L::Quadro},
      {"six, the last two silent, the fourth low", "FFFLSS", {}, false, 0, 0, L::L5_1, S::OnlyLegalOne,
       C::LfeOnly, k51Roles, {1, 2, 3, 4, 0, 0}, {}, {}, L::L3_1},
      {"six, the last two silent, the first low", "LFFFSS", {}, false, 0, 0, L::L5_1, S::Measurement, C::LfeOnly,
       {kRoleLfe, kRoleL, kRoleR, kRoleC, kRoleLs, kRoleRs}, {4, 1, 2, 3, 0, 0}, {}, {}, L::L3_1},
      {"six, a silent channel that is not last", "FSFFFF", {}, false, 0, 0, L::L5_1, S::OnlyLegalOne, C::Unknown,
       k51Roles, {1, 0, 3, 4, 5, 6}},
      {"DSF type 7 with authoring data", "FFFLFF", {}, true, 0, 7, L::L5_1, S::DiscPositions, C::Confirmed, k51Roles,
       {1, 2, 3, 4, 5, 6}},
      {"DIIN names for 5.1, the LFE switched off", "FFFFFF", {"SLFT", "SRGT", "C", "LFE", "LS", "RS"}, true, 0x08,
       0, L::L5_0, S::DiscPositions, C::Confirmed, k51Roles, {1, 2, 3, 0, 4, 5}, {}, {3}},
      // Names without an LFE against a single low channel: the sound's layout.
      {"names for 5.0 against a low third channel", "FFLFF", {"SLFT", "SRGT", "C", "LS", "RS"}, false, 0, 0, L::L4_1,
       S::Measurement, C::Conflict, {kRoleL, kRoleR, kRoleLfe, kRoleLs, kRoleRs}, {1, 2, 4, 5, 6}, {2}},
      // A channel whose sound agrees with its name keeps it: no layout of
      // five channels has the Center beside an LFE, so a low channel named
      // other than the Center leaves the names standing, as a conflict.
      {"names for 5.0 against a low last channel", "FFFFL", {"SLFT", "SRGT", "C", "LS", "RS"}, false, 0, 0, L::L5_0,
       S::FileNames, C::Conflict, {kRoleL, kRoleR, kRoleC, kRoleLs, kRoleRs}, {1, 2, 3, 4, 5}},
      {"names for 5.0 against a low first channel", "LFFFF", {"SLFT", "SRGT", "C", "LS", "RS"}, false, 0, 0, L::L5_0,
       S::FileNames, C::Conflict, {kRoleL, kRoleR, kRoleC, kRoleLs, kRoleRs}, {1, 2, 3, 4, 5}},
      {"names for 5.0, the last silent, the first low", "LFFFS", {"SLFT", "SRGT", "C", "LS", "RS"}, false, 0, 0,
       L::L5_0, S::FileNames, C::Conflict, {kRoleL, kRoleR, kRoleC, kRoleLs, kRoleRs}, {1, 2, 3, 4, 0}},
      {"names for 5.0 in another order against a low centre", "FFFFL", {"MLFT", "MRGT", "LS", "RS", "C"}, false, 0, 0,
       L::L4_1, S::Measurement, C::Conflict, {kRoleL, kRoleR, kRoleLs, kRoleRs, kRoleLfe}, {1, 2, 5, 6, 4}, {4}},
      // Four names that point at five channels: no layout of four keeps the
      // Left Surround beside an LFE.
      {"four named L R C Ls, the centre low", "FFLF", {"MLFT", "MRGT", "C", "LS"}, false, 0, 0, L::L5_0, S::FileNames,
       C::Conflict, {kRoleL, kRoleR, kRoleC, kRoleLs}, {1, 2, 3, 4}},
      // Partly named files: the named channels whose sound agrees keep their
      // names wherever a layout of the count has them all.
      {"five partly named, an unnamed channel low", "FFFFL", {"MLFT", "MRGT", "C", "LS", "XA"}, false, 0, 0, L::L5_0,
       S::FileNames, C::Unknown, {kRoleL, kRoleR, kRoleC, kRoleLs, kRoleRs}, {1, 2, 3, 4, 5}},
      {"five partly named, the unnamed centre low", "FFLFF", {"MLFT", "MRGT", "XA", "LS", "RS"}, false, 0, 0, L::L4_1,
       S::Measurement, C::Measured, {kRoleL, kRoleR, kRoleLfe, kRoleLs, kRoleRs}, {1, 2, 4, 5, 6}},
      {"five partly named out of the usual order, none low", "FFFFF", {"MLFT", "MRGT", "LS", "RS", "XA"}, false, 0, 0,
       L::L5_0, S::FileNames, C::Unknown, {kRoleL, kRoleR, kRoleLs, kRoleRs, kRoleC}, {1, 2, 4, 5, 3}},
      {"five partly named, the named LFE low and an unnamed one too", "FFLFL", {"MLFT", "MRGT", "LFE", "LS", "XA"},
       false, 0, 0, L::L4_1, S::FileNames, C::Unknown, {kRoleL, kRoleR, kRoleLfe, kRoleLs, kRoleRs}, {1, 2, 4, 5, 6}},
      // Three channels named L, LFE and R make no layout: the one of three
      // channels keeps L and R where the file names them.
      {"three named L, LFE, R, none low", "FFF", {"SLFT", "LFE", "SRGT"}, false, 0, 0, L::L3_0, S::FileNames,
       C::Conflict, {kRoleL, kRoleC, kRoleR}, {1, 3, 2}, {1}},
      {"three named L, LFE, R, the LFE low", "FLF", {"SLFT", "LFE", "SRGT"}, false, 0, 0, L::L3_0, S::FileNames,
       C::Conflict, {kRoleL, kRoleC, kRoleR}, {1, 3, 2}, {1}},
      {"four partly named out of the usual order, the unnamed last low", "FFFL", {"MRGT", "MLFT", "C", "XA"}, false,
       0, 0, L::L3_1, S::FileNames, C::Measured, {kRoleR, kRoleL, kRoleC, kRoleLfe}, {2, 1, 3, 4}},
      // No layout of four channels has the Left Surround the file gives the
      // fourth: the sounding channels are like no disc's.
      {"names for 5.0, the last silent, the third low", "FFLFS", {"SLFT", "SRGT", "C", "LS", "RS"}, false, 0, 0,
       L::L4_1, S::Measurement, C::Conflict, {kRoleL, kRoleR, kRoleLfe, kRoleLs, kRoleRs}, {1, 2, 4, 5, 0}, {2}, {},
       std::nullopt},
      // The sound against the file's roles: a channel named LFE that is not
      // low-only and one low channel elsewhere change roles; any other
      // contradiction leaves the names standing as a conflict.
      {"six named, the low channel on Rs", "FFFFFL", kNames51, false, 0, 0, L::L5_1, S::Measurement, C::Conflict,
       {kRoleL, kRoleR, kRoleC, kRoleRs, kRoleLs, kRoleLfe}, {1, 2, 3, 6, 5, 4}, {3, 5}},
      {"six named, the low channel on L", "LFFFFF", kNames51, false, 0, 0, L::L5_1, S::Measurement, C::Conflict,
       {kRoleLfe, kRoleR, kRoleC, kRoleL, kRoleLs, kRoleRs}, {4, 2, 3, 1, 5, 6}, {0, 3}},
      {"six named, two low channels", "LFFFFL", kNames51, false, 0, 0, L::L5_1, S::FileNames, C::Conflict, k51Roles,
       {1, 2, 3, 4, 5, 6}},
      {"six named, the LFE low and Rs too", "FFFLFL", kNames51, false, 0, 0, L::L5_1, S::FileNames, C::Conflict,
       k51Roles, {1, 2, 3, 4, 5, 6}},
      {"six named, the centre low and the LFE full band", "FFLFFF", kNames51, false, 0, 0, L::L5_1, S::Measurement,
       C::Conflict, {kRoleL, kRoleR, kRoleLfe, kRoleC, kRoleLs, kRoleRs}, {1, 2, 4, 3, 5, 6}, {2, 3}},
      // A silent LFE says nothing against its name, and a single low channel
      // named otherwise is one contradiction: too little to move two named
      // channels. The names stand, as a conflict with the sound.
      {"six named, the LFE silent and the centre low", "FFLSFF", kNames51, false, 0, 0, L::L5_1, S::FileNames,
       C::Conflict, k51Roles, {1, 2, 3, 0, 5, 6}},
      {"six named, the LFE silent and Rs low", "FFFSFL", kNames51, false, 0, 0, L::L5_1, S::FileNames, C::Conflict,
       k51Roles, {1, 2, 3, 0, 5, 6}},
      {"six named, the LFE silent and L low", "LFFSFF", kNames51, false, 0, 0, L::L5_1, S::FileNames, C::Conflict,
       k51Roles, {1, 2, 3, 0, 5, 6}},
      {"six in film order, the LFE silent and the centre low", "FFSLFF", {"MLFT", "MRGT", "LFE", "C", "LS", "RS"},
       false, 0, 0, L::L5_1, S::FileNames, C::Conflict, {kRoleL, kRoleR, kRoleLfe, kRoleC, kRoleLs, kRoleRs},
       {1, 2, 0, 3, 5, 6}},
      {"DSF type 7, the LFE silent and the centre low", "FFLSFF", {}, false, 0, 7, L::L5_1, S::FileNames,
       C::Conflict, k51Roles, {1, 2, 3, 0, 5, 6}},
      {"DIIN names for 5.1, the LFE silent and the centre low", "FFLSFF", kNames51, true, 0, 0, L::L5_1,
       S::DiscPositions, C::Conflict, k51Roles, {1, 2, 3, 0, 5, 6}},
      {"four named for 3.1, the LFE silent and the centre low", "FFLS", {"MLFT", "MRGT", "C", "LFE"}, false, 0, 0,
       L::L3_1, S::FileNames, C::Conflict, {kRoleL, kRoleR, kRoleC, kRoleLfe}, {1, 2, 3, 0}, {}, {}, L::L3_0},
      {"five named for 4.1, the LFE silent and Ls low", "FFSLF", {"SLFT", "SRGT", "LFE", "LS", "RS"}, false, 0, 0,
       L::L4_1, S::FileNames, C::Conflict, {kRoleL, kRoleR, kRoleLfe, kRoleLs, kRoleRs}, {1, 2, 0, 5, 6}},
      // Nor does an unnamed low channel take the LFE from a silent channel
      // the file names so; what the unnamed one is, nothing decided.
      {"six partly named with a silent LFE, an unnamed channel low", "FFFSFL",
       {"MLFT", "MRGT", "C", "LFE", "XA", "XB"}, false, 0, 0, L::L5_1, S::FileNames, C::Unknown, k51Roles,
       {1, 2, 3, 0, 5, 6}},
      {"DSF type 7 without authoring data, Rs low", "FFFFFL", {}, false, 0, 7, L::L5_1, S::Measurement, C::Conflict,
       {kRoleL, kRoleR, kRoleC, kRoleRs, kRoleLs, kRoleLfe}, {1, 2, 3, 6, 5, 4}, {3, 5}},
      {"DIIN names for 5.1, Rs low", "FFFFFL", kNames51, true, 0, 0, L::L5_1, S::Measurement, C::Conflict,
       {kRoleL, kRoleR, kRoleC, kRoleRs, kRoleLs, kRoleLfe}, {1, 2, 3, 6, 5, 4}, {3, 5}},
      // Marks that switch the LFE off leave the low channel nowhere to go.
      {"DIIN names for 5.1, the LFE switched off, Rs low", "FFFFFL", kNames51, true, 0x08, 0, L::L5_0,
       S::DiscPositions, C::Conflict, k51Roles, {1, 2, 3, 0, 4, 5}, {}, {3}},
      {"DIIN names for 5.1, the surrounds switched off, Rs low", "FFFFFL", kNames51, true, 0x02, 0, L::L3_1,
       S::DiscPositions, C::Conflict, k51Roles, {1, 2, 3, 4, 0, 0}, {}, {4, 5}},
      // Authoring data without an LFE places the channels exactly.
      {"DIIN names for 5.0, the third low", "FFLFF", {"SLFT", "SRGT", "C", "LS", "RS"}, true, 0, 0, L::L5_0,
       S::DiscPositions, C::Conflict, {kRoleL, kRoleR, kRoleC, kRoleLs, kRoleRs}, {1, 2, 3, 4, 5}},
      {"five named for 4.1, the low channel on Rs", "FFFFL", {"SLFT", "SRGT", "LFE", "LS", "RS"}, false, 0, 0, L::L4_1,
       S::Measurement, C::Conflict, {kRoleL, kRoleR, kRoleRs, kRoleLs, kRoleLfe}, {1, 2, 6, 5, 4}, {2, 4}},
      {"six partly named with the LFE, an unnamed channel low", "FFFFFL", {"MLFT", "MRGT", "C", "LFE", "XA", "XB"},
       false, 0, 0, L::L5_1, S::Measurement, C::Conflict, {kRoleL, kRoleR, kRoleC, kRoleRs, kRoleLs, kRoleLfe},
       {1, 2, 3, 6, 5, 4}, {3}},
  };
  for (const ProposalCase& c : cases) {
    SCOPED_TRACE(c.name);
    as::ChannelMeasurement m;
    m.levels = levels(c.evidence);
    m.channel_ids = dff_ids(c.names);
    m.is_dsf = c.dsf_type != 0;
    m.dsf_channel_type = c.dsf_type;
    const auto p = as::measure_channel_layout(m, c.sacd_data, c.file_mask);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(layout_name(p->layout), std::string(layout_name(c.layout)));
    EXPECT_EQ(as::proposal_source_name(p->source), std::string(as::proposal_source_name(c.source)));
    EXPECT_EQ(as::proposal_confidence_name(p->confidence), std::string(as::proposal_confidence_name(c.confidence)));
    std::vector<SpeakerRole> roles;
    std::vector<std::uint8_t> positions;
    std::vector<std::size_t> silent;
    for (std::size_t k = 0; k < p->rows.size(); ++k) {
      roles.push_back(p->rows[k].role);
      positions.push_back(p->rows[k].position);
      if (c.evidence[k] == 'S') silent.push_back(k);
      EXPECT_EQ(p->rows[k].silent, c.evidence[k] == 'S');
      EXPECT_EQ(p->rows[k].low, c.evidence[k] == 'L');
    }
    EXPECT_EQ(roles, c.roles);
    EXPECT_EQ(positions, c.positions);
    EXPECT_EQ(p->disputed, c.disputed);
    EXPECT_EQ(p->silent, silent);
    EXPECT_EQ(p->sounding, c.evidence.size() - silent.size());
    EXPECT_EQ(p->unavailable, c.unavailable);
    EXPECT_EQ(p->tail_layout, c.tail);
    EXPECT_EQ(p->names_contradict, c.contradict);
  }
}

// Named files of four to six channels (DSDIFF ids, DSF channel types 4 to 7),
// every channel full band but one that holds only low frequencies, in each
// place in turn. A channel whose sound agrees with its name never moves. What
// becomes of the low one, by its place: 'K' no layout puts it on an LFE while
// keeping the others, so the names stand and the sound does not agree with
// them; 'M' it alone moves, onto the LFE of the layout that keeps the others;
// 'X' it changes roles with the channel named LFE, which sounds full band;
// 'C' it is the LFE the file names, confirmed.
TEST(LayoutProposal, AChannelWhoseSoundAgreesWithItsNameKeepsIt) {
  using L = ChannelLayout;
  struct File {
    const char* what;
    std::vector<std::string> names;  // a DSDIFF file's ids
    std::uint8_t dsf_type;           // a DSF file's channel type when not 0
    std::vector<SpeakerRole> named;  // the roles the names give
    ChannelLayout layout;            // the layout they make
    std::string outcome;             // per place of the low channel
  };
  const std::vector<SpeakerRole> quadro = {kRoleL, kRoleR, kRoleLs, kRoleRs};
  const std::vector<SpeakerRole> three_one = {kRoleL, kRoleR, kRoleC, kRoleLfe};
  const std::vector<SpeakerRole> five = {kRoleL, kRoleR, kRoleC, kRoleLs, kRoleRs};
  const std::vector<File> files = {
      {"four named for quadro", {"MLFT", "MRGT", "LS", "RS"}, 0, quadro, L::Quadro, "KKKK"},
      {"four named for quadro, the surrounds first", {"LS", "RS", "MLFT", "MRGT"}, 0,
       {kRoleLs, kRoleRs, kRoleL, kRoleR}, L::Quadro, "KKKK"},
      {"four named for 3.1", {"MLFT", "MRGT", "C", "LFE"}, 0, three_one, L::L3_1, "XXXC"},
      {"five named for 5.0", {"MLFT", "MRGT", "C", "LS", "RS"}, 0, five, L::L5_0, "KKMKK"},
      {"five named for 5.0, the centre last", {"SLFT", "SRGT", "LS", "RS", "C"}, 0,
       {kRoleL, kRoleR, kRoleLs, kRoleRs, kRoleC}, L::L5_0, "KKKKM"},
      {"five named for 4.1", {"MLFT", "MRGT", "LFE", "LS", "RS"}, 0, {kRoleL, kRoleR, kRoleLfe, kRoleLs, kRoleRs},
       L::L4_1, "XXCXX"},
      {"six named for 5.1", kNames51, 0, k51Roles, L::L5_1, "XXXCXX"},
      {"six in film order", {"MLFT", "MRGT", "LFE", "C", "LS", "RS"}, 0,
       {kRoleL, kRoleR, kRoleLfe, kRoleC, kRoleLs, kRoleRs}, L::L5_1, "XXCXXX"},
      {"DSF type 4", {}, 4, quadro, L::Quadro, "KKKK"},
      {"DSF type 5", {}, 5, three_one, L::L3_1, "XXXC"},
      {"DSF type 6", {}, 6, five, L::L5_0, "KKMKK"},
      {"DSF type 7", {}, 7, k51Roles, L::L5_1, "XXXCXX"},
  };
  for (const File& f : files) {
    for (std::size_t low = 0; low < f.named.size(); ++low) {
      SCOPED_TRACE(std::string(f.what) + ", channel " + std::to_string(low + 1) + " low");
      std::string evidence(f.named.size(), 'F');
      evidence[low] = 'L';
      as::ChannelMeasurement m;
      m.levels = levels(evidence);
      m.channel_ids = dff_ids(f.names);
      m.is_dsf = f.dsf_type != 0;
      m.dsf_channel_type = f.dsf_type;
      const auto p = as::measure_channel_layout(m, false, 0);
      ASSERT_TRUE(p.has_value());
      std::vector<SpeakerRole> roles;
      for (const as::ChannelRow& row : p->rows) roles.push_back(row.role);
      for (std::size_t k = 0; k < roles.size(); ++k) {
        if ((k == low) == (f.named[k] == kRoleLfe)) {
          EXPECT_EQ(roles[k], f.named[k]) << "channel " << k + 1 << " moved";
        }
      }
      std::vector<SpeakerRole> want = f.named;
      std::vector<std::size_t> disputed;
      ChannelLayout layout = f.layout;
      ProposalSource source = ProposalSource::Measurement;
      ProposalConfidence confidence = ProposalConfidence::Conflict;
      switch (f.outcome[low]) {
        case 'K': source = ProposalSource::FileNames; break;
        case 'M':
          want[low] = kRoleLfe;
          disputed = {low};
          layout = L::L4_1;
          break;
        case 'X': {
          const auto lfe = static_cast<std::size_t>(std::find(want.begin(), want.end(), kRoleLfe) - want.begin());
          std::swap(want[low], want[lfe]);
          disputed = {std::min(low, lfe), std::max(low, lfe)};
          break;
        }
        case 'C':
          source = ProposalSource::FileNames;
          confidence = ProposalConfidence::Confirmed;
          break;
      }
      EXPECT_EQ(roles, want);
      EXPECT_EQ(layout_name(p->layout), std::string(layout_name(layout)));
      EXPECT_EQ(as::proposal_source_name(p->source), std::string(as::proposal_source_name(source)));
      EXPECT_EQ(as::proposal_confidence_name(p->confidence), std::string(as::proposal_confidence_name(confidence)));
      // No channel is said to be placed against its name where the names stand.
      EXPECT_EQ(p->disputed, disputed);
    }
  }
}

TEST(LayoutProposal, NoProposalOutsideThreeToSixChannels) {
  for (const char* evidence : {"", "FF", "FFFFFFF"}) {
    as::ChannelMeasurement m;
    m.levels = levels(evidence);
    EXPECT_FALSE(as::measure_channel_layout(m, false, 0).has_value()) << evidence;
  }
}

TEST(LayoutProposal, RowsCarryLevelsAndDeclaredNames) {
  as::ChannelMeasurement m;
  m.levels = {{0.5, 0.4}, {0.05, 0.3}, {0.0, 0.0}, {std::nan(""), 0.0}};
  m.channel_ids = dff_ids({"SLFT", "XA", "C", "SRGT"});
  const auto p = as::measure_channel_layout(m, false, 0);
  ASSERT_TRUE(p.has_value());
  EXPECT_DOUBLE_EQ(p->rows[0].level_db, 0.0);
  EXPECT_NEAR(p->rows[1].level_db, -20.0, 1e-12);
  EXPECT_EQ(p->rows[2].level_db, -std::numeric_limits<double>::infinity());
  EXPECT_DOUBLE_EQ(p->rows[1].band_share, 0.3);
  EXPECT_EQ(p->rows[0].declared_role, kRoleL);
  EXPECT_EQ(p->rows[1].declared, dff_ids({"XA"})[0]);
  EXPECT_EQ(p->rows[1].declared_role, std::nullopt);
  EXPECT_EQ(p->rows[3].declared_role, kRoleR);

  // A DSF file's channel type gives each row its role, and no name to show.
  as::ChannelMeasurement dsf;
  dsf.levels = levels("FFFFFF");
  dsf.is_dsf = true;
  dsf.dsf_channel_type = 7;
  const auto typed = as::measure_channel_layout(dsf, false, 0);
  ASSERT_TRUE(typed.has_value());
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(typed->rows[k].declared, std::nullopt) << k;
    EXPECT_EQ(typed->rows[k].declared_role, k51Roles[k]) << k;
  }

  std::vector<std::optional<as::LayoutProposal>> sources = {p, std::nullopt};
  const auto roles = as::measured_channel_roles(sources);
  ASSERT_EQ(roles.size(), 2u);
  ASSERT_TRUE(roles[0].has_value());
  EXPECT_EQ(roles[0]->size(), 4u);
  EXPECT_FALSE(roles[1].has_value());
}

namespace ta = velnomar::test_audio;

// A six-channel DSDIFF of one tone per channel (0 for silence), named for 5.1
// (or with `ids` of its own); with a DIIN TrackStart carrying `flags` when flags is set.
std::string named_dff(const TempDir& dir, const std::string& name, const std::vector<double>& freqs,
                      std::optional<std::uint16_t> flags = std::nullopt,
                      const std::vector<std::string>& ids = {"SLFT", "SRGT", "C   ", "LFE ", "LS  ", "RS  "}) {
  kit::DffChunk root = kit::dff_layout(meter_test::tones(freqs, 150 * ta::kPlane));
  root.find("PROP")->find("CHNL")->body = kit::dff_chnl_body(ids);
  if (flags) root.children.push_back(kit::kit_diin_chunk(ta::diin_of({ta::track_start(0, *flags)})));
  return ta::save(dir, name, kit::dff_write(root));
}

TEST(LayoutProposal, TrackChecksOnKitFiles) {
  using K = as::TrackChannelFindingKind;
  TempDir dir;
  const std::vector<double> lfe_low_rs_silent = {3000, 3000, 3000, 50, 3000, 0};
  const std::string named = named_dff(dir, "named.dff", lfe_low_rs_silent);
  // Numbered channel ids name no loudspeaker.
  const std::string unnamed =
      named_dff(dir, "unnamed.dff", lfe_low_rs_silent, std::nullopt, {"C000", "C001", "C002", "C003", "C004", "C005"});
  // A 5.1 DSF (channelType 7) records its channels' roles in that type.
  const std::string typed =
      ta::save(dir, "typed.dsf", kit::dsf_bytes(meter_test::tones(lfe_low_rs_silent, 150 * ta::kPlane)));
  // TrackFlags bit 0 switches the LFE off; the LFE channel is the silent one.
  const std::string switched = named_dff(dir, "switched.dff", {3000, 3000, 3000, 0, 3000, 3000}, 0x0001);
  // An LFE that sounds full band; in the second file the file's marks switch it off.
  const std::string full_lfe = named_dff(dir, "full_lfe.dff", {3000, 3000, 3000, 3000, 3000, 3000});
  const std::string full_lfe_off = named_dff(dir, "full_lfe_off.dff", {3000, 3000, 3000, 3000, 3000, 3000}, 0x0001);

  struct Case {
    const char* name;
    std::string path;
    std::uint8_t count;
    MuteMask mask;
    std::optional<std::vector<std::uint8_t>> map;
    std::vector<as::TrackChannelFinding> want;
  };
  const std::vector<Case> cases = {
      {"named, LFE low where it belongs, a silent Rs", named, 6, 0, std::nullopt, {{K::SilentNotSwitchedOff, kRoleRs, 5}}},
      {"a map that puts the low channel on Ls", named, 6, 0, std::vector<std::uint8_t>{1, 2, 3, 5, 4, 6},
       {{K::LowNotLfe, kRoleLs, 3}, {K::FullBandLfe, kRoleLfe, 4}, {K::SilentNotSwitchedOff, kRoleRs, 5}}},
      {"no names", unnamed, 6, 0, std::nullopt,
       {{K::NoChannelNames, kRoleL, 0}, {K::SilentNotSwitchedOff, kRoleRs, 5}}},
      {"a DSF's channelType names the roles", typed, 6, 0, std::nullopt, {{K::SilentNotSwitchedOff, kRoleRs, 5}}},
      {"no names, a quadro area the file's channels do not fit", unnamed, 5, 0x04, std::nullopt,
       {{K::NoChannelNames, kRoleL, 0}, {K::LowNotLfe, kRoleRs, 3}, {K::SilentNotSwitchedOff, kRoleL, 5}}},
      {"the silent channel is switched off by the file", switched, 6, 0, std::nullopt, {}},
      {"a full-band channel on the LFE", full_lfe, 6, 0, std::nullopt, {{K::FullBandLfe, kRoleLfe, 3}}},
      {"a full-band LFE the file switches off", full_lfe_off, 6, 0, std::nullopt, {}},
      {"a file that cannot be measured", dir.file("absent.dff"), 6, 0, std::nullopt, {{K::NotMeasurable, kRoleL, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(as::check_track_channels(c.path, c.count, c.mask, c.map), c.want);
  }
  EXPECT_EQ(as::probe_layout_hints(switched), (as::LayoutHints{true, 0x08}));
  EXPECT_EQ(as::probe_layout_hints(named), (as::LayoutHints{false, 0}));
}

// An Edited Master's windows are found by walking its frames, whatever its
// frame index says: a master of three windows (the second silent on its Right
// Surround, the third with only low frequencies on its Left) gives the same
// findings with its index right, pointing 12 bytes early, missing, with two
// entries traded, and pointing past the file's end. A master written anew
// between two checks is judged as it is then.
TEST(LayoutProposal, AnEditedMastersWindowsAreFoundByWalkingItsFrames) {
  using K = as::TrackChannelFindingKind;
  TempDir dir;
  constexpr std::uint32_t kWindow = 80;
  const std::vector<std::vector<double>> sounds = {
      {3000, 2000, 1500, 50, 1200, 900}, {3000, 2000, 1500, 50, 1200, 0}, {40, 2000, 1500, 50, 1200, 900}};
  auto master_of = [&](const std::vector<std::size_t>& order) {
    kit::DsdAudio audio;
    audio.channels = 6;
    audio.planes.resize(6);
    for (const std::size_t w : order) {
      const kit::DsdAudio part = meter_test::tones(sounds[w], kWindow * ta::kPlane);
      for (std::size_t c = 0; c < 6; ++c) audio.planes[c].insert(audio.planes[c].end(), part.planes[c].begin(), part.planes[c].end());
    }
    kit::KitEditMaster em;
    em.channels = 6;
    std::vector<kit::CodedFrame> coded;
    EXPECT_EQ(kit::encode_frames_with_filters(audio, kit::design_fixed_filters(audio, 1, 16), coded), 0);
    for (auto& c : coded) em.dst_frames.push_back(std::move(c.bytes));
    em.diins.push_back(ta::diin_of({kit::kit_mark_at(0, 2), ta::track_start(0), ta::track_start(kWindow),
                                    ta::track_start(2 * kWindow), kit::kit_mark_at(3 * kWindow - 1, 1)}));
    kit::DffChunk layout = kit::kit_edit_master_layout(em);
    layout.find("PROP")->find("CHNL")->body = kit::dff_chnl_body({"MLFT", "MRGT", "C   ", "LFE ", "LS  ", "RS  "});
    return layout;
  };
  const std::vector<velnomar::project::EmTrackWindow> windows = {{0, kWindow}, {kWindow, kWindow}, {2 * kWindow, kWindow}};
  const std::vector<std::vector<as::TrackChannelFinding>> want = {
      {}, {{K::SilentNotSwitchedOff, kRoleRs, 5}}, {{K::LowNotLfe, kRoleL, 0}}};
  auto check = [&](const std::string& path) {
    return as::check_edit_master_windows(path, windows, 6, 0, {}, std::nullopt);
  };

  const kit::DffChunk right = master_of({0, 1, 2});
  kit::DffChunk traded = right;
  kit::Bytes& entries = traded.find("DSTI")->body;
  std::swap_ranges(entries.begin() + 12 * 10, entries.begin() + 12 * 11, entries.begin() + 12 * 200);
  kit::DffChunk past_end = right;
  past_end.find("DSTI")->body = kit::kit_dsti_body(right, std::int64_t{1} << 40);
  kit::DffChunk early = right;
  early.find("DSTI")->body = kit::kit_dsti_body(right, -12);
  kit::DffChunk none = right;
  std::erase_if(none.children, [](const kit::DffChunk& c) { return c.id == "DSTI"; });
  const std::pair<const char*, const kit::DffChunk*> masters[] = {
      {"index right", &right}, {"index 12 bytes early", &early}, {"no index", &none},
      {"two entries traded", &traded}, {"index past the end", &past_end}};
  for (const auto& [name, layout] : masters) {
    SCOPED_TRACE(name);
    EXPECT_EQ(check(ta::save(dir, "master.dff", kit::dff_write(*layout))), want);
  }
  const std::string path = ta::save(dir, "master.dff", kit::dff_write(right));
  ASSERT_EQ(check(path), want);
  ta::save(dir, "master.dff", kit::dff_write(master_of({2, 0, 1})));
  EXPECT_EQ(check(path), (std::vector<std::vector<as::TrackChannelFinding>>{want[2], want[0], want[1]}));
}

}  // namespace
