// The families `em` and `mark`: a DSDIFF Edited Master as the Edited Master
// reader gives it, its stream properties, required chunks and DIIN markers,
// and the tracks the markers define.
#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <vector>

#include "rules_source.h"
#include "sacd/audio/container/edit_master_read.h"
#include "sacd/audio/container/markers.h"

namespace sacd::conformance::rules {

namespace {

using audio::DiinMarker;
using audio::DffChannelId;
namespace mt = audio::mark_type;

// 2822400 samples a second divided by 75 frames a second gives 37632 samples of one channel in a
// frame, so a count is a whole number of frames when its remainder by this is 0.
constexpr std::uint32_t kFrameSamples = 37632;
// As minutes, seconds and frames: 255 * 60 * 75 + 59 * 75 + 74 = 1147500 + 4425 + 74 = 1151999.
// The limit itself is still allowed.
constexpr std::uint32_t kMaxProgramFrames = 1151999;  // 255:59:74

// The reader's EditedMaster under the names the rules speak of; it holds a
// reference, never a copy.
class EmView {
 public:
  // The EditedMaster has to outlive the view and whatever diin_markers() returns, since both point
  // into it. The rules keep to this by building a view per call and returning text, not spans.
  explicit EmView(const audio::EditedMaster& m) : m_(m) {}
  const audio::EditedMaster& em() const { return m_; }
  std::span<const DiinMarker> diin_markers() const { return m_.markers; }
  std::uint64_t diin_count() const { return m_.diin_chunks; }
  // A chunk counter held apart from the marker list. em_required_chunks asks this one, so the size
  // of markers plays no part in whether MARK counts as missing.
  std::uint64_t mark_count() const { return m_.mark_chunks; }
  const std::optional<std::uint16_t>& ls_config() const { return m_.lsco; }
  std::uint64_t dropped_markers() const { return m_.markers_set_aside; }
  bool has_frte() const { return m_.has_dst_chunk; }  // the reader keeps a DST chunk only when it opens with FRTE

  // The track spans of the markers, or the reason they cannot be formed.
  std::expected<std::vector<audio::TrackSpan>, audio::MarkerError> spans() const {
    // The tracks are worked out anew on each call, so a rule calls this once and keeps the result.
    // The error side matters as much as the spans: em_track_min_1s, mark_track_definition and
    // em_max_program_duration each pick out their own kinds of MarkerError and leave the others
    // alone.
    return audio::track_spans_from_markers(diin_markers(), m_.frame_count);
  }

 private:
  const audio::EditedMaster& m_;
};

// An empty result means the subject holds no Edited Master. Each rule of this family tests for it
// first and answers not_applicable, so it must come before any use of the view.
std::optional<EmView> view(const CheckSubject& s) {
  if (!s.edit_master) return std::nullopt;
  return EmView(*s.edit_master);
}

bool is_mark_type(const DiinMarker& m, std::uint16_t type) { return m.markType == type; }

// Types without a name here come out as their decimal number, so a message can still show them.
std::string mark_type_name(std::uint16_t type) {
  switch (type) {
    case mt::TrackStart: return "TrackStart";
    case mt::TrackStop: return "TrackStop";
    case mt::ProgramStart: return "ProgramStart";
    case mt::Index: return "Index";
    default: return std::to_string(type);
  }
}

std::size_t count_type(std::span<const DiinMarker> markers, std::uint16_t type) {
  return static_cast<std::size_t>(std::count_if(markers.begin(), markers.end(), [&](const DiinMarker& m) { return is_mark_type(m, type); }));
}

// The first frame after the track, so a track covers start up to but not including this value. A
// sum too large for 32 bits is held at UINT32_MAX: start 4294967290 with length 10 would otherwise
// wrap to 4, and no position could lie between start and end.
std::uint32_t span_end(const audio::TrackSpan& t) {
  std::uint32_t end;
  return __builtin_add_overflow(t.start, t.length, &end) ? UINT32_MAX : end;
}

// What a channel count demands of the other two properties: the channel ids in their stored order
// and the LSCO lsConfig value.
struct Layout {
  std::vector<DffChannelId> ids;
  std::uint16_t ls_config;
};

// The order within each list matters, because em_config_matches_nchannels compares whole vectors:
// the same ids in another order do not match. A count other than 2, 5 or 6 has no layout, and the
// caller turns that into a failure.
std::optional<Layout> layout_of(std::uint8_t channels) {
  using K = DffChannelId::Kind;
  const auto of = [](std::initializer_list<K> kinds) {
    std::vector<DffChannelId> ids;
    for (K k : kinds) ids.push_back(DffChannelId::of(k));
    return ids;
  };
  switch (channels) {
    case 2: return Layout{of({K::Slft, K::Srgt}), 0};
    case 5: return Layout{of({K::Mlft, K::Mrgt, K::C, K::Ls, K::Rs}), 3};
    case 6: return Layout{of({K::Mlft, K::Mrgt, K::C, K::Lfe, K::Ls, K::Rs}), 4};
    default: return std::nullopt;
  }
}

std::string joined(const std::vector<const char*>& names) {
  std::string out;
  // The separator goes before each name but the first, so ABSS and EMID give "ABSS, EMID" and an
  // empty list gives an empty string.
  for (std::size_t i = 0; i < names.size(); ++i) out += fmt::format("{}{}", i ? ", " : "", names[i]);
  return out;
}

}  // namespace

RuleOutcome em_samplerate_2822400(const CheckSubject& s) {
  const auto v = view(s);
  if (!v) return RuleOutcome::not_applicable();
  if (v->em().sample_rate == 2822400) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format("EM sampleRate = {}, expected 2822400 (DSDIFF §4.3, p.33)", v->em().sample_rate));
}

// Applies to DST masters alone. A rate that was read must be 75. With no rate, has_frte() splits
// two cases: FRTE absent is left to em_required_dst_subchunks, while FRTE present without a rate
// fails here as too short.
RuleOutcome em_dst_framerate_75(const CheckSubject& s) {
  const auto v = view(s);
  if (!v || !v->em().is_dst) return RuleOutcome::not_applicable();
  if (const auto& rate = v->em().frame_rate) {
    if (*rate == 75) return RuleOutcome::pass();
    return RuleOutcome::fail(fmt::format("EM FRTE frameRate = {}, expected 75 (DSDIFF §4.3, p.33)", *rate));
  }
  if (!v->has_frte()) return RuleOutcome::not_applicable();
  return RuleOutcome::fail(
      "EM FRTE is present but its ckDataSize is too small to hold frameRate (DSDIFF §3.4.1: the FRTE data portion is "
      "numFrames + frameRate = 6 bytes)");
}

RuleOutcome em_abss_frame_boundary(const CheckSubject& s) {
  const auto v = view(s);
  if (!v) return RuleOutcome::not_applicable();
  const auto& samples = v->em().abss_samples;
  // A missing ABSS passes, because em_required_chunks already reports it. For a present one, 75264
  // is exactly two frames and passes, while 37633 leaves 1 and fails.
  if (!samples || *samples % kFrameSamples == 0) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format("EM ABSS samples = {} is not a whole SACD frame (mod {} != 0) (DSDIFF §4.3, p.33)",
                                       *samples, kFrameSamples));
}

// Three checks in order, each relying on the one before: the count must have a layout, the ids
// must equal that layout, and lsConfig must agree with it. The first mismatch is the one reported.
RuleOutcome em_config_matches_nchannels(const CheckSubject& s) {
  const auto v = view(s);
  if (!v) return RuleOutcome::not_applicable();
  const std::uint8_t channels = v->em().channel_count;
  const std::optional<Layout> layout = layout_of(channels);
  if (!layout)
    return RuleOutcome::fail(fmt::format("EM has {} channels, expected 2/5/6 for a SACD area (DSDIFF §4.3, p.33)", channels));
  if (v->em().channel_ids != layout->ids)
    return RuleOutcome::fail(fmt::format("EM channel id set does not match the {}-channel layout (DSDIFF §4.3, p.33)", channels));
  // LSCO is compared when present; its absence is a matter for em_required_chunks. Six channels
  // with lsConfig 3 fail here, since 3 belongs to the five-channel layout.
  if (v->ls_config() && *v->ls_config() != layout->ls_config)
    return RuleOutcome::fail(fmt::format("EM LSCO lsConfig = {}, expected {} for {} channels (DSDIFF §4.3, p.33)",
                                         *v->ls_config(), layout->ls_config, channels));
  return RuleOutcome::pass();
}

RuleOutcome em_required_chunks(const CheckSubject& s) {
  const auto v = view(s);
  if (!v) return RuleOutcome::not_applicable();
  // Every absent chunk is gathered before the verdict, so one failure names them all instead of
  // stopping at the first.
  std::vector<const char*> missing;
  if (!v->em().abss_samples) missing.push_back("ABSS");
  if (!v->ls_config()) missing.push_back("LSCO");
  if (!v->em().has_diin) missing.push_back("DIIN");
  if (!v->em().has_emid) missing.push_back("EMID");
  if (v->mark_count() == 0) missing.push_back("MARK");
  if (missing.empty()) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format("EM is missing required chunk(s): {} (DSDIFF §4.2, p.32)", joined(missing)));
}

RuleOutcome em_required_dst_subchunks(const CheckSubject& s) {
  const auto v = view(s);
  if (!v || !v->em().is_dst) return RuleOutcome::not_applicable();
  std::vector<const char*> missing;
  if (!v->has_frte()) missing.push_back("FRTE");
  // There is no separate flag for DSTF, so a frame count of zero stands for its absence.
  if (v->em().frame_count == 0) missing.push_back("DSTF");
  if (missing.empty()) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format("DST EM is missing required sub-chunk(s): {} (DSDIFF §4.2, p.33)", joined(missing)));
}

RuleOutcome em_diin_at_most_once(const CheckSubject& s) {
  const auto v = view(s);
  if (!v) return RuleOutcome::not_applicable();
  // Zero containers pass too. This rule is about repeats, and a missing DIIN is reported by
  // em_required_chunks.
  if (v->diin_count() <= 1) return RuleOutcome::pass();
  return RuleOutcome::fail(
      fmt::format("EM has {} DIIN containers, at most one is allowed (DSDIFF §3.7, p.25)", v->diin_count()));
}

RuleOutcome em_markers_ascending(const CheckSubject& s) {
  const auto v = view(s);
  if (!v) return RuleOutcome::not_applicable();
  const auto m = v->diin_markers();
  // Starts at the second marker because each is compared with the one before it, so lists of none
  // or one pass. Equal positions pass as well: whether two markers may share a time is decided by
  // em_unique_timestamps.
  for (std::size_t i = 1; i < m.size(); ++i) {
    if (m[i].position < m[i - 1].position)
      return RuleOutcome::fail(fmt::format("EM markers not in ascending time order at index {} ({} < {}) (DSDIFF §4.3, p.33)",
                                           i, m[i].position, m[i - 1].position));
  }
  return RuleOutcome::pass();
}

RuleOutcome em_marker_frame_boundary(const CheckSubject& s) {
  const auto v = view(s);
  if (!v) return RuleOutcome::not_applicable();
  const auto m = v->diin_markers();
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (m[i].samples % kFrameSamples != 0)
      return RuleOutcome::fail(
          fmt::format("EM marker {} samples = {} is not a whole SACD frame (DSDIFF §4.3, p.33)", i, m[i].samples));
    // The cast keeps the division signed. With the unsigned constant, a 32-bit offset of -37632
    // would be taken as 4294929664, leave a remainder of 27136 and fail, although it is exactly
    // one frame back.
    if (m[i].offset % static_cast<std::int32_t>(kFrameSamples) != 0)
      return RuleOutcome::fail(
          fmt::format("EM marker {} offset = {} is not a whole SACD frame (DSDIFF §4.3, p.33)", i, m[i].offset));
  }
  return RuleOutcome::pass();
}

// Sorts a copy of the markers by position and walks it in groups of equal position. A group of one
// is fine, a group of two is fine for ProgramStart with the earliest TrackStart, and larger groups
// fail. Sorting first lets the rule find shared times even in a list that is out of order, which
// em_markers_ascending judges on its own.
RuleOutcome em_unique_timestamps(const CheckSubject& s) {
  const auto v = view(s);
  if (!v) return RuleOutcome::not_applicable();
  const auto m = v->diin_markers();
  std::optional<std::uint32_t> first_start;
  std::vector<std::pair<std::uint32_t, std::uint16_t>> sorted;  // (position, markType)
  sorted.reserve(m.size());
  for (const DiinMarker& k : m) {
    sorted.emplace_back(k.position, k.markType);
    // Takes the smallest TrackStart position rather than the first one in the list, so the result
    // does not hang on list order.
    if (is_mark_type(k, mt::TrackStart) && (!first_start || k.position < *first_start)) first_start = k.position;
  }
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < sorted.size();) {
    // j runs to the end of the group that begins at i. It passes i at least once, so n is 1 or
    // more and the outer loop moves forward each time.
    std::size_t j = i;
    while (j < sorted.size() && sorted[j].first == sorted[i].first) ++j;
    const std::size_t n = j - i;
    bool fine = n == 1;
    if (n == 2) {
      const std::uint16_t a = sorted[i].second, b = sorted[i + 1].second;
      // Either order of the two types is accepted, because markers of equal position keep the
      // order they had in the list.
      const bool pair = (a == mt::ProgramStart && b == mt::TrackStart) || (a == mt::TrackStart && b == mt::ProgramStart);
      // Without the test against first_start, a ProgramStart placed on a later track's start would
      // pass. A TrackStop and a TrackStart both at frame 500 fail already at the pair test, so a
      // track that follows directly is marked by its TrackStart alone.
      fine = pair && first_start && sorted[i].first == *first_start;
    }
    if (!fine)
      return RuleOutcome::fail(fmt::format(
          "EM has {} markers sharing time stamp {}; only ProgramStart+first-TrackStart may coincide (DSDIFF §4.3, p.33)", n,
          sorted[i].first));
    i = j;
  }
  return RuleOutcome::pass();
}

RuleOutcome em_max_255_tracks(const CheckSubject& s) {
  const auto v = view(s);
  if (!v) return RuleOutcome::not_applicable();
  // Counts TrackStart markers instead of spans, so the limit is checked even when the markers do
  // not form tracks.
  const std::size_t tracks = count_type(v->diin_markers(), mt::TrackStart);
  if (tracks <= 255) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format("EM has {} Tracks, more than the {} maximum (DSDIFF §4.3, p.33)", tracks, 255));
}

// The minimum itself is enforced in track_spans_from_markers: if spans come back, no track was
// found too short. This rule turns that one error into a failure, so a change to the check there
// changes the verdict here. Other errors mean the lengths are unknown, hence not_applicable.
RuleOutcome em_track_min_1s(const CheckSubject& s) {
  const auto v = view(s);
  if (!v) return RuleOutcome::not_applicable();
  const auto spans = v->spans();
  if (spans) return RuleOutcome::pass();
  if (const auto* e = spans.error().get_if<audio::marker_error::TrackTooShort>())
    return RuleOutcome::fail(fmt::format(
        "EM Track {} is {} frames, shorter than the 75-frame (1 s) minimum (DSDIFF §4.3, p.33)", e->track, e->frames));
  return RuleOutcome::not_applicable();
}

RuleOutcome em_index_inside_track(const CheckSubject& s) {
  const auto v = view(s);
  if (!v) return RuleOutcome::not_applicable();
  const auto spans = v->spans();
  if (!spans) return RuleOutcome::not_applicable();
  const auto m = v->diin_markers();
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (!is_mark_type(m[i], mt::Index)) continue;
    const bool inside = std::any_of(spans->begin(), spans->end(), [&](const audio::TrackSpan& t) {
      // The start frame belongs to the track and the end frame does not. For a track at 100 with
      // length 200, Index markers at 100 and 299 are inside and one at 300 is not, unless another
      // track holds it.
      return m[i].position >= t.start && m[i].position < span_end(t);
    });
    if (!inside)
      return RuleOutcome::fail(
          fmt::format("EM Index marker {} at frame {} lies inside no Track (DSDIFF §4.3, p.33)", i, m[i].position));
  }
  return RuleOutcome::pass();
}

RuleOutcome em_max_254_indexes_per_track(const CheckSubject& s) {
  const auto v = view(s);
  if (!v) return RuleOutcome::not_applicable();
  const auto spans = v->spans();
  if (!spans) return RuleOutcome::not_applicable();
  // One counter per track, in the order of the spans. The failure message gives that position
  // counted from 0.
  std::vector<std::uint64_t> counts(spans->size(), 0);
  for (const DiinMarker& k : v->diin_markers()) {
    if (!is_mark_type(k, mt::Index)) continue;
    for (std::size_t t = 0; t < spans->size(); ++t) {
      if (k.position >= (*spans)[t].start && k.position < span_end((*spans)[t])) {
        ++counts[t];
        // An Index counts for the first track that holds it and for no other. One that lies in no
        // track is not counted at all; em_index_inside_track reports it.
        break;
      }
    }
  }
  for (std::size_t t = 0; t < counts.size(); ++t) {
    if (counts[t] > 254)
      return RuleOutcome::fail(
          fmt::format("EM Track {} has {} Index markers, more than the {} maximum (DSDIFF §4.3, p.33)", t, counts[t], 254));
  }
  return RuleOutcome::pass();
}

RuleOutcome em_total_indexes_6000(const CheckSubject& s) {
  const auto v = view(s);
  if (!v) return RuleOutcome::not_applicable();
  // Needs no spans: Index markers count towards the total wherever they lie.
  const std::size_t indexes = count_type(v->diin_markers(), mt::Index);
  if (indexes <= 6000) return RuleOutcome::pass();
  return RuleOutcome::fail(
      fmt::format("EM has {} Index markers, above the ~{} approximate ceiling (DSDIFF §4.3, p.33)", indexes, 6000));
}

// First reports a marker past the end of the audio, then measures from the earliest ProgramStart
// to the latest TrackStop. Other span errors do not stop it, because the measure needs just those
// two marker types.
RuleOutcome em_max_program_duration(const CheckSubject& s) {
  const auto v = view(s);
  if (!v) return RuleOutcome::not_applicable();
  const auto spans = v->spans();
  if (!spans) {
    if (const auto* e = spans.error().get_if<audio::marker_error::PastEnd>())
      return RuleOutcome::fail(
          fmt::format("an EM marker is at frame {}, past the {}-frame end of the program's audio", e->position, e->total));
  }
  std::optional<std::uint32_t> last_stop, first_program;
  for (const DiinMarker& k : v->diin_markers()) {
    // value_or supplies a start value that cannot win over a real position: 0 for the maximum here
    // and UINT32_MAX for the minimum below. The optionals also record whether either type was seen
    // at all.
    if (is_mark_type(k, mt::TrackStop)) last_stop = std::max(last_stop.value_or(0), k.position);
    if (is_mark_type(k, mt::ProgramStart)) first_program = std::min(first_program.value_or(UINT32_MAX), k.position);
  }
  if (!last_stop || !first_program) return RuleOutcome::not_applicable();
  // A stop at or before the program start counts as 0, as the unsigned subtraction would otherwise
  // wrap to a huge duration. With ProgramStart at 150 and the last TrackStop at 1152149, the
  // result is 1151999, which just passes.
  const std::uint32_t duration = *last_stop > *first_program ? *last_stop - *first_program : 0;
  if (duration <= kMaxProgramFrames) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format(
      "EM program duration = {} frames, above the {}-frame (255:59:74) maximum (DSDIFF §4.3, p.33)", duration,
      kMaxProgramFrames));
}

RuleOutcome em_program_start_present(const CheckSubject& s) {
  const auto v = view(s);
  if (!v) return RuleOutcome::not_applicable();
  const std::size_t starts = count_type(v->diin_markers(), mt::ProgramStart);
  // None and several fail alike, and the message carries the number found.
  if (starts == 1) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format(
      "the EM has {} ProgramStart markers, but a Program must start with exactly one (DSDIFF §3.7.2, p.27)", starts));
}

RuleOutcome mark_trackflags_zero_unless_trackstart(const CheckSubject& s) {
  const auto v = view(s);
  if (!v) return RuleOutcome::not_applicable();
  const auto m = v->diin_markers();
  for (std::size_t i = 0; i < m.size(); ++i) {
    // A TrackStart may carry any flags as far as this rule goes. The first other marker with a
    // flag set is reported, with the flags as four hex digits, such as 0x0001.
    if (m[i].TrackFlags != 0 && !is_mark_type(m[i], mt::TrackStart))
      return RuleOutcome::fail(fmt::format(
          "EM marker {} (markType {}) has TrackFlags = {:#06x}, must be 0 unless TrackStart (DSDIFF §3.7.2, p.27)", i,
          mark_type_name(m[i].markType), m[i].TrackFlags));
  }
  return RuleOutcome::pass();
}

// Reports the span errors that mean the markers do not define tracks: none at all, one without an
// end, or a contradiction.
RuleOutcome mark_track_definition(const CheckSubject& s) {
  const auto v = view(s);
  if (!v) return RuleOutcome::not_applicable();
  const auto spans = v->spans();
  if (spans) return RuleOutcome::pass();
  namespace me = audio::marker_error;
  const audio::MarkerError& e = spans.error();
  if (e.is<me::NoTrack>())
    return RuleOutcome::fail(
        "the EM has no Track at all (no TrackStart marker), but a Program is one or more Tracks (DSDIFF §3.7.2, p.27)");
  if (const auto* never = e.get_if<me::NeverEnded>())
    return RuleOutcome::fail(
        fmt::format("EM Track {} has no following TrackStart/TrackStop to end it (DSDIFF §3.7.2, p.29)", never->track));
  if (const auto* c = e.get_if<me::Contradiction>())
    return RuleOutcome::fail(fmt::format("EM marker set is desynced - {} (DSDIFF §3.7.2, p.29)", c->reason));
  // The errors that reach this point have rules of their own: TrackTooShort is reported by
  // em_track_min_1s and PastEnd by em_max_program_duration. Failing here as well would report one
  // defect twice.
  return RuleOutcome::not_applicable();
}

// Rests on the reader's count of markers it set aside, which the rules that walk the marker list
// do not see. The count does not tell which cause applied, so the message names both.
RuleOutcome mark_marktype_values(const CheckSubject& s) {
  const auto v = view(s);
  if (!v) return RuleOutcome::not_applicable();
  if (v->dropped_markers() == 0) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format(
      "EM dropped {} marker(s) on read (a reserved/obsolete markType or an off-grid position); a conformant EM drops "
      "none (DSDIFF §3.7.2, p.27 / §4.3, p.33)",
      v->dropped_markers()));
}

RuleOutcome em_markchannel_zero(const CheckSubject& s) {
  const auto v = view(s);
  if (!v) return RuleOutcome::not_applicable();
  // The reader gives the highest markChannel found. The value is unsigned, so a maximum of 0
  // proves that each marker has 0.
  const std::uint16_t channel = v->em().max_mark_channel;
  if (channel == 0) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format(
      "EM has a marker with markChannel = {}, must be 0 (all channels) for every EM marker (DSDIFF §4.3, p.33)", channel));
}

// A looser bound than em_markchannel_zero on the same maximum. In a two-channel master,
// markChannel 2 passes here and fails there, while 3 fails both.
RuleOutcome mark_markchannel_range(const CheckSubject& s) {
  const auto v = view(s);
  if (!v) return RuleOutcome::not_applicable();
  const std::uint16_t channel = v->em().max_mark_channel;
  if (channel <= v->em().channel_count) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format("EM has a marker with markChannel = {}, above numChannels = {} (DSDIFF §3.7.2, p.27)",
                                       channel, v->em().channel_count));
}

}  // namespace sacd::conformance::rules
