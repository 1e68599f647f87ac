/*
 * Fills a project from the tags of its audio files, with the first value found winning over later
 * ones. apply_tags reads the files of every area up front, searches them for a spec version, then
 * walks areas and source tracks, writing per-track values at once and gathering those of the disc
 * and the areas. Next it settles the text channels from the language lists, and only then places
 * the numbered texts, which need channel positions. The unnumbered disc values come last, so they
 * fill what is still empty by then.
 */
#include "velnomar/project/tag_import.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <string_view>
#include <tuple>
#include <vector>

#include "sacd/audio/container/file_tags.h"
#include "sacd/audio/container/tag_items.h"
#include "sacd/text/language.h"
#include "sacd/text/text_helpers.h"
#include "velnomar/project/tag_values.h"

namespace velnomar::project {
namespace {

using sacd::audio::Id3Tag;
using sacd::audio::LanguageEntry;

// The keys with numbered forms, in the order of the record texts they fill.
constexpr std::array<std::string_view, 16> kMasterKeys = {
    "SACD_ALBUM_TITLE", "SACD_ALBUM_ARTIST", "SACD_ALBUM_PUBLISHER", "SACD_ALBUM_COPYRIGHT",
    "SACD_DISC_TITLE", "SACD_DISC_ARTIST", "SACD_DISC_PUBLISHER", "SACD_DISC_COPYRIGHT",
    "SACD_ALBUM_TITLE_PHONETIC", "SACD_ALBUM_ARTIST_PHONETIC", "SACD_ALBUM_PUBLISHER_PHONETIC",
    "SACD_ALBUM_COPYRIGHT_PHONETIC", "SACD_DISC_TITLE_PHONETIC", "SACD_DISC_ARTIST_PHONETIC",
    "SACD_DISC_PUBLISHER_PHONETIC", "SACD_DISC_COPYRIGHT_PHONETIC"};
constexpr std::array<std::string_view, 4> kAreaKeys = {
    "SACD_AREA_DESCRIPTION", "SACD_AREA_COPYRIGHT", "SACD_AREA_DESCRIPTION_PHONETIC", "SACD_AREA_COPYRIGHT_PHONETIC"};
constexpr std::array<std::string_view, 16> kTrackKeys = {
    "SACD_TRACK_TITLE", "SACD_TRACK_PERFORMER", "SACD_TRACK_SONGWRITER", "SACD_TRACK_COMPOSER",
    "SACD_TRACK_ARRANGER", "SACD_MESSAGE", "SACD_EXTRA_MESSAGE", "SACD_TRACK_COPYRIGHT",
    "SACD_TITLE_PHONETIC", "SACD_PERFORMER_PHONETIC", "SACD_SONGWRITER_PHONETIC", "SACD_COMPOSER_PHONETIC",
    "SACD_ARRANGER_PHONETIC", "SACD_MESSAGE_PHONETIC", "SACD_EXTRA_MESSAGE_PHONETIC",
    "SACD_TRACK_COPYRIGHT_PHONETIC"};

using Text = std::optional<std::string>;

bool blank(const Text& t) { return !t || t->empty(); }

// A key's value in a tag; an empty value is no value.
Text value_of(const Id3Tag& tag, std::string_view key) {
  Text v = sacd::audio::find_tag_value(tag.user_texts, key);
  if (v && v->empty()) return std::nullopt;
  return v;
}

bool has_value(const Id3Tag& tag, std::string_view key) { return value_of(tag, key).has_value(); }

Text non_blank(const Text& t) { return blank(t) ? std::nullopt : t; }

// Keeps the first value given.
void keep_first(Text& slot, const Text& v) {
  // An empty value doesn't take the slot, so a later file can still supply one.
  if (!slot && !blank(v)) slot = v;
}

void fill(std::string& field, const Text& v) {
  if (field.empty() && !blank(v)) field = *v;
}

void fill(Text& field, const Text& v) {
  if (blank(field) && !blank(v)) field = v;
}

// The numbered form of a key: "<key>_<n>" with n from 1, no leading zeros.
// Gives the key's position in `keys` and n.
template <std::size_t N>
std::optional<std::pair<std::size_t, std::uint32_t>> numbered_key(std::string_view name,
                                                                  const std::array<std::string_view, N>& keys) {
  // "SACD_DISC_TITLE_2" splits at the last underscore into "SACD_DISC_TITLE", position 4 in
  // kMasterKeys, and 2. The plain key splits too, but "TITLE" isn't a number and gives nothing.
  // The test for '0' turns away both "_0" and "_02".
  const std::size_t us = name.rfind('_');
  if (us == std::string_view::npos || us + 1 == name.size() || name[us + 1] == '0') return std::nullopt;
  std::uint32_t n = 0;
  const char* first = name.data() + us + 1;
  const char* last = name.data() + name.size();
  auto [end, ec] = std::from_chars(first, last, n);
  // Refuses trailing characters as in "_2a" and numbers that don't fit 32 bits.
  if (ec != std::errc{} || end != last) return std::nullopt;
  const std::string_view base = name.substr(0, us);
  for (std::size_t i = 0; i < N; ++i)
    if (keys[i] == base) return std::pair{i, n};
  return std::nullopt;
}

// The first value of every numbered key over some tags, ordered by (n, key).
template <std::size_t N>
std::map<std::pair<std::uint32_t, std::size_t>, std::string> numbered_values(
    const std::vector<const Id3Tag*>& tags, const std::array<std::string_view, N>& keys) {
  // Sorted by n before key, so a caller can stop at the first n beyond its language list.
  // try_emplace keeps the value of the earlier tag.
  std::map<std::pair<std::uint32_t, std::size_t>, std::string> out;
  for (const Id3Tag* tag : tags) {
    for (const auto& item : tag->user_texts) {
      if (item.value.empty()) continue;
      // The reader keeps one item per name, so the first value of a tag is its only one.
      if (auto hit = numbered_key(item.name, keys)) out.try_emplace({hit->second, hit->first}, item.value);
    }
  }
  return out;
}

// The reads of one area: the tag of every source track, or the failure.
struct AreaTags {
  std::vector<Id3Tag> tags;          // per source track (Edited Master: windows past the last tag are empty)
  std::vector<Id3Tag> all_em_tags;   // every tag of an Edited Master, for the version pre-pass
  std::optional<TagImportError> em_failure;
  // Empty for an Edited Master, which is how version_pre_pass tells the two kinds of area apart.
  std::vector<std::optional<TagImportError>> track_failures;  // per track file
};

TagImportError track_error(const sacd::audio::FileTagsError& e, std::uint64_t global) {
  if (auto* d = e.get_if<sacd::audio::file_tags_error::Dff>()) return tag_import_error::Dff{d->error, global};
  return tag_import_error::Dsf{e.get_if<sacd::audio::file_tags_error::Dsf>()->error, global};
}

// Reads every file before anything is changed. Failures are stored instead of returned, so the
// version search still sees the files that could be read; apply_tags returns the first failure in
// area order. global counts source tracks from 0 across all areas.
std::vector<AreaTags> read_all(const Project& project) {
  std::vector<AreaTags> out(project.areas.size());
  std::uint64_t global = 0;
  for (std::size_t k = 0; k < project.areas.size(); ++k) {
    const Area& area = project.areas[k];
    AreaTags& at = out[k];
    if (area.audio.edit_master) {
      const auto& em = *area.audio.edit_master;
      auto tags = sacd::audio::read_audio_tags(em.path.string());
      if (!tags) {
        at.em_failure = tag_import_error::Dff{tags.error(), std::nullopt};
      } else {
        at.all_em_tags = std::move(*tags);
        at.tags.resize(em.tracks.size());
        // With three tags and five windows the last two windows keep empty tags; with five tags
        // and three windows the extra two serve the version search alone. The tags are copied
        // because all_em_tags must stay complete.
        for (std::size_t i = 0; i < em.tracks.size() && i < at.all_em_tags.size(); ++i) at.tags[i] = at.all_em_tags[i];
      }
      // Advances after a failure too, so track numbers in later areas hold. After an Edited Master
      // of ten windows the next area's first file is 10, shown to the user as track 11.
      global += em.tracks.size();
      continue;
    }
    at.tags.resize(area.audio.tracks.size());
    at.track_failures.resize(area.audio.tracks.size());
    for (std::size_t s = 0; s < area.audio.tracks.size(); ++s, ++global) {
      auto tags = sacd::audio::probe_audio_file(area.audio.tracks[s].dff_path.string());
      // Just the Id3Tag part of the result is kept. A failed file keeps an empty tag at its place,
      // so tags and track_failures share one index.
      if (tags)
        at.tags[s] = std::move(static_cast<Id3Tag&>(*tags));
      else
        at.track_failures[s] = track_error(tags.error(), global);
    }
  }
  return out;
}

// Gives the first version text that parses, in area and file order; one that doesn't parse is
// passed over. It runs ahead of the main walk because the version decides which texts are taken
// from the very first track.
std::optional<SpecVersionPair> version_pre_pass(const std::vector<AreaTags>& reads) {
  for (const AreaTags& at : reads) {
    if (at.em_failure) continue;
    const auto& tags = at.track_failures.empty() ? at.all_em_tags : at.tags;
    for (std::size_t i = 0; i < tags.size(); ++i) {
      if (!at.track_failures.empty() && at.track_failures[i]) continue;
      if (auto v = parse_spec_version_text(value_of(tags[i], "SACD_SPEC_VERSION"))) return v;
    }
  }
  return std::nullopt;
}

bool at_least_1_30(SpecVersionPair v) { return v.major > 1 || (v.major == 1 && v.minor >= 30); }

// Validation accepts 1.20 and 1.30 only: a tag version is raised to no more.
std::optional<SpecVersionPair> clamp_to_accepted(SpecVersionPair v) {
  // 2.0 becomes 1.30 and 1.25 becomes 1.20, while 1.10 gives nothing and leaves the project's
  // version alone.
  if (at_least_1_30(v)) return SpecVersionPair{1, 30};
  if (v.major == 1 && v.minor >= 20) return SpecVersionPair{1, 20};
  return std::nullopt;
}

std::optional<std::uint8_t> decimal_byte_upto(const Text& t, std::uint8_t max) {
  if (!t) return std::nullopt;
  auto v = parse_decimal_byte(sacd::trim_white_space(*t));
  if (!v || *v > max) return std::nullopt;
  return v;
}

std::optional<std::vector<LanguageEntry>> language_list(const Text& t) {
  if (!t) return std::nullopt;
  auto list = sacd::audio::parse_language_list(*t);
  // An empty list counts as none, so callers may use front() on what they get.
  if (!list || list->empty()) return std::nullopt;
  return list;
}

// Positions of text channels by (code, set), first position of each.
class ChannelIndex {
 public:
  explicit ChannelIndex(const std::vector<TextChannel>& channels) {
    for (std::size_t i = 0; i < channels.size(); ++i) add(channels[i], i);
  }
  std::optional<std::size_t> find(const std::string& code, const sacd::CharacterSet& cs) const {
    auto it = map_.find(key(code, cs));
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }
  void add(const TextChannel& ch, std::size_t pos) { map_.try_emplace(key(ch.language_code, ch.character_set), pos); }

 private:
  using Key = std::tuple<std::string, std::uint8_t, std::uint8_t>;
  // The code is part of the key, so two sets of one kind with different codes are separate
  // channels.
  static Key key(const std::string& code, const sacd::CharacterSet& cs) {
    return {code, static_cast<std::uint8_t>(cs.kind), cs.code()};
  }
  std::map<Key, std::size_t> map_;
};

// Gathered over the files of every area, earlier files winning slot by slot, and applied after the
// walk is done.
struct DiscValues {
  std::array<Text, 16> master;  // the first locale's texts, in record order
  std::optional<DateYmd> date;
  Text catalog_number;
  std::optional<SetInfo> set;
  Text disc_catalog, disc_web_link, spec_version_text;
  std::optional<std::vector<Genre>> album_genres, disc_genres;
  std::optional<std::uint16_t> tcon_genre;
  std::optional<std::vector<LanguageEntry>> languages;
};

void collect_disc_values(const Id3Tag& t, DiscValues& d) {
  // The SACD key beats the general field within one file, but the file order counts for more: an
  // album name in the first file's general field wins over SACD_ALBUM_TITLE in the second.
  Text album_title = value_of(t, "SACD_ALBUM_TITLE");
  if (!album_title) album_title = non_blank(t.album);
  Text album_artist = value_of(t, "SACD_ALBUM_ARTIST");
  if (!album_artist) album_artist = non_blank(t.album_artist);
  keep_first(d.master[0], album_title);
  keep_first(d.master[1], album_artist);
  keep_first(d.master[2], t.publisher);
  keep_first(d.master[3], t.copyright);
  for (std::size_t i = 4; i < 16; ++i) keep_first(d.master[i], value_of(t, kMasterKeys[i]));

  if (!d.date) {
    // A date text that doesn't parse falls through to the year. Year 0 counts as no year, and a
    // year without a full date is stored with month and day 0.
    if (Text key = value_of(t, "SACD_DISC_DATE")) d.date = parse_disc_date_text(*key);
    if (!d.date && t.year && *t.year != 0)
      d.date = t.date ? DateYmd{*t.year, t.date->month, t.date->day} : DateYmd{*t.year, 0, 0};
  }
  keep_first(d.catalog_number, t.catalog_number);
  // Disc 2 of 3 becomes SetInfo{3, 2}; disc 4 of 3 is ignored and a later file may still fill the
  // slot.
  if (!d.set && t.disc && t.disc_total && *t.disc >= 1 && *t.disc <= *t.disc_total)
    d.set = SetInfo{*t.disc_total, *t.disc};
  keep_first(d.disc_catalog, value_of(t, "SACD_DISC_CATALOG_NUMBER"));
  keep_first(d.disc_web_link, value_of(t, "SACD_DISC_WEBLINK"));
  keep_first(d.spec_version_text, value_of(t, "SACD_SPEC_VERSION"));
  // Kept beyond the parsing because their mere presence, even when unreadable as a list, keeps the
  // general genre name from being used below.
  const Text genre_album = value_of(t, "SACD_GENRE_ALBUM");
  const Text genre_disc = value_of(t, "SACD_GENRE_DISC");
  if (!d.album_genres && genre_album)
    if (auto l = parse_genre_list(*genre_album); !l.empty()) d.album_genres = std::move(l);
  if (!d.disc_genres && genre_disc)
    if (auto l = parse_genre_list(*genre_disc); !l.empty()) d.disc_genres = std::move(l);
  if (!genre_album && !genre_disc && !has_value(t, "SACD_GENRE_TRACK") && !d.tcon_genre)
    d.tcon_genre = general_genre_by_name(t.genre);
  if (!d.languages) d.languages = language_list(value_of(t, "SACD_LANGUAGES"));
}

struct AreaValues {
  std::array<Text, 4> texts;
  Text channels, max_available;
  std::optional<std::vector<LanguageEntry>> languages;
};

void collect_area_values(const Id3Tag& t, AreaValues& a) {
  for (std::size_t i = 0; i < 4; ++i) keep_first(a.texts[i], value_of(t, kAreaKeys[i]));
  keep_first(a.channels, value_of(t, "SACD_AREA_CHANNELS"));
  keep_first(a.max_available, value_of(t, "SACD_AREA_MAX_AVAILABLE_CHANNELS"));
  if (!a.languages) a.languages = language_list(value_of(t, "SACD_AREA_LANGUAGES"));
}

// Gives the texts in kTrackKeys order. A file that carries SACD_SPEC_VERSION counts as tagged, and
// then some general fields no longer stand in for missing SACD keys.
std::array<Text, 16> track_texts(const Id3Tag& t, bool em_area, bool import_1_30) {
  const bool tagged = has_value(t, "SACD_SPEC_VERSION");
  std::array<Text, 16> x;
  x[0] = value_of(t, "SACD_TRACK_TITLE");
  // The title field is withheld for a tagged Edited Master alone; a tagged track file still falls
  // back on it.
  if (!x[0] && !(em_area && tagged)) x[0] = t.title;
  x[1] = value_of(t, "SACD_TRACK_PERFORMER");
  if (!x[1]) x[1] = non_blank(t.performer);
  if (!x[1] && !tagged) x[1] = t.artist;
  x[2] = t.songwriter;
  x[3] = t.composer;
  // Read under the plain name, unlike kTrackKeys[4], which serves the numbered form.
  x[4] = value_of(t, "ARRANGER");
  x[5] = value_of(t, "SACD_MESSAGE");
  x[6] = value_of(t, "SACD_EXTRA_MESSAGE");
  if (import_1_30) {
    x[7] = value_of(t, "SACD_TRACK_COPYRIGHT");
    if (!x[7] && !tagged) x[7] = t.copyright;
    x[15] = value_of(t, "SACD_TRACK_COPYRIGHT_PHONETIC");
  }
  for (std::size_t i = 8; i < 15; ++i) x[i] = value_of(t, kTrackKeys[i]);
  return x;
}

void grow_rows(TrackTextLocale& locale, std::size_t rows) {
  if (locale.tracks.size() < rows) locale.tracks.resize(rows, empty_track_text_fields());
}

// Writes into the first locale. Returning before it's created keeps a file without texts from
// adding an empty locale to the project.
void add_track_texts(Area& area, std::size_t s, const std::array<Text, 16>& texts, std::uint64_t& skipped) {
  bool any = false;
  for (const Text& t : texts) any = any || !blank(t);
  if (!any) return;
  if (area.track_text.empty()) area.track_text.emplace_back();
  grow_rows(area.track_text[0], s + 1);
  auto items = track_text_items(area.track_text[0].tracks[s]);
  std::size_t count = 0;
  for (const std::string* item : items) count += item->empty() ? 0u : 1u;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i]->empty() || blank(texts[i])) continue;
    // Adds texts until ten of the track's are filled. With eight present and four new ones, count
    // goes from 8 to 9 to 10 and the remaining two are added to skipped. Texts already filled are
    // neither replaced nor counted as skipped.
    if (count <= 9) {
      *items[i] = *texts[i];
      ++count;
    } else {
      ++skipped;
    }
  }
}

void add_isrc_genre(Area& area, std::size_t s, const Id3Tag& t) {
  std::optional<Genre> genre;
  if (Text g = value_of(t, "SACD_GENRE_TRACK")) {
    genre = parse_genre_pair(*g);
  } else if (!has_value(t, "SACD_GENRE_ALBUM") && !has_value(t, "SACD_GENRE_DISC")) {
    if (auto index = general_genre_by_name(t.genre)) genre = Genre{1, *index};
  }
  if (blank(t.isrc) && !genre) return;
  // Entries are found by track index, so the tracks before s get empty entries: a first hit at s =
  // 2 makes three.
  if (area.isrc_genre.size() < s + 1) area.isrc_genre.resize(s + 1);
  TrackIsrcGenre& entry = area.isrc_genre[s];
  if (!blank(t.isrc) && entry.isrc.empty()) entry.isrc = sacd::normalize_isrc(*t.isrc);
  if (!entry.genre) entry.genre = genre;
}

std::vector<const Id3Tag*> pointers(const std::vector<Id3Tag>& tags) {
  std::vector<const Id3Tag*> out;
  out.reserve(tags.size());
  for (const Id3Tag& t : tags) out.push_back(&t);
  return out;
}

}  // namespace

// Counted from 0 across all areas; empty for an Edited Master.
std::optional<std::uint64_t> TagImportError::track() const {
  return visit([](const auto& e) { return e.track; });
}

std::uint8_t TagImportError::reason() const {
  return visit(common::overloaded{[](const tag_import_error::Dff& e) { return sacd::audio::dff_error_reason(e.error); },
                                  [](const tag_import_error::Dsf& e) { return sacd::audio::dsf_error_reason(e.error); }});
}

std::string TagImportError::text(messages::Lang lang) const {
  // The reason number is cast straight to AudioReadText, so the two numberings must agree.
  const std::string cause(messages::audio_read_text(lang, static_cast<messages::AudioReadText>(reason())));
  if (auto t = track())
    return messages::render_desktop_text(lang, messages::DesktopText::TrackTagsUnreadable,
                                         {{"track", std::to_string(*t + 1)}, {"cause", cause}});
  return messages::render_desktop_text(lang, messages::DesktopText::FileTagsUnreadable, {{"cause", cause}});
}

std::string TagImportError::debug() const {
  return visit(common::overloaded{
      [](const tag_import_error::Dff& e) {
        return e.track ? fmt::format("Dff {{ track: {}, error: {} }}", *e.track, e.error.debug())
                       : fmt::format("Dff {{ error: {} }}", e.error.debug());
      },
      [](const tag_import_error::Dsf& e) {
        return e.track ? fmt::format("Dsf {{ track: {}, error: {} }}", *e.track, e.error.debug())
                       : fmt::format("Dsf {{ error: {} }}", e.error.debug());
      }});
}

// Leaves an area without any track text as it is. Otherwise there will be at least one locale per
// channel and one row per track in each; nothing is shortened.
void ensure_track_text_rows(Area& area, std::size_t channel_count) {
  if (area.track_text.empty()) return;
  if (area.track_text.size() < channel_count) area.track_text.resize(channel_count);
  for (TrackTextLocale& locale : area.track_text) grow_rows(locale, area.tracks.size());
}

std::expected<TagImportReport, TagImportError> apply_tags(Project& project,
                                                          std::span<const bool> first_track_number_by_person) {
  // Taken before the first change; the report is the difference to a second snapshot at the end.
  const FilledFieldSnapshot before = snapshot_filled_fields(project);
  const std::vector<AreaTags> reads = read_all(project);
  const std::optional<SpecVersionPair> pre_version = version_pre_pass(reads);
  // A project still at 1.20 takes the 1.30 texts when a tag asks for 1.30 or more, as its version
  // is raised at the end.
  const bool import_1_30 = (project.spec_version == SpecVersion{1, 30}) || (pre_version && at_least_1_30(*pre_version));

  TagImportReport report;
  DiscValues disc;
  std::vector<AreaValues> area_values(project.areas.size());
  for (std::size_t k = 0; k < project.areas.size(); ++k) {
    const AreaTags& at = reads[k];
    // Failures surface in area order, here before this area is touched but after earlier areas
    // have taken their values.
    if (at.em_failure) return std::unexpected(*at.em_failure);
    Area& area = project.areas[k];
    const bool em_area = area.audio.edit_master.has_value();
    for (std::size_t s = 0; s < at.tags.size(); ++s) {
      // The em_area test must come first: track_failures is empty for an Edited Master, so
      // indexing it would run past its end.
      if (!em_area && at.track_failures[s]) return std::unexpected(*at.track_failures[s]);
      const Id3Tag& t = at.tags[s];
      collect_disc_values(t, disc);
      collect_area_values(t, area_values[k]);
      if (!project.text_channels.empty()) add_track_texts(area, s, track_texts(t, em_area, import_1_30), report.skipped_over_track_cap);
      add_isrc_genre(area, s, t);
      if (s < area.tracks.size() && !area.tracks[s].web_link)
        area.tracks[s].web_link = value_of(t, "SACD_TRACK_WEBLINK");
    }
    const AreaValues& av = area_values[k];
    bool any_area_text = false;
    for (const Text& t : av.texts) any_area_text = any_area_text || t.has_value();
    if (!project.text_channels.empty() && any_area_text) {
      if (area.area_text.empty()) area.area_text.emplace_back();
      auto items = area_text_items(area.area_text[0]);
      for (std::size_t i = 0; i < items.size(); ++i) fill(*items[i], av.texts[i]);
    }
    ensure_track_text_rows(area, project.text_channels.size());
    const bool by_person = k < first_track_number_by_person.size() && first_track_number_by_person[k];
    if (!by_person && area.track_offset == 0 && !at.tags.empty() && at.tags[0].track) {
      const std::uint32_t n = *at.tags[0].track;
      // A first track numbered 5 gives an offset of 4; 0 and 1 both give 0. What doesn't fit 16
      // bits is ignored.
      const std::uint32_t offset = n == 0 ? 0 : n - 1;
      if (offset <= 65535) area.track_offset = static_cast<std::uint16_t>(offset);
    }
  }

  // Languages: the disc's list, then each area's.
  if (project.text_channels.size() == 1 && disc.languages) {
    // A lone channel takes on the disc list's first language, and its texts stay with it. This has
    // to come before the index is built, or the index would hold the old pair.
    project.text_channels[0].language_code = disc.languages->front().code;
    project.text_channels[0].character_set = disc.languages->front().charset;
  }
  ChannelIndex index(project.text_channels);
  // Appends only missing pairs, so positions already in use stay valid.
  auto add_channels = [&](const std::vector<LanguageEntry>& list) {
    for (const LanguageEntry& e : list) {
      if (index.find(e.code, e.charset)) continue;
      project.text_channels.push_back({e.code, e.charset});
      index.add(project.text_channels.back(), project.text_channels.size() - 1);
    }
  };
  if (disc.languages) add_channels(*disc.languages);
  for (const AreaValues& av : area_values)
    if (av.languages) add_channels(*av.languages);
  auto positions = [&](const std::vector<LanguageEntry>& list) {
    std::vector<std::uint64_t> out;
    out.reserve(list.size());
    // find() can't come back empty: every list passed here went through add_channels first.
    for (const LanguageEntry& e : list) out.push_back(*index.find(e.code, e.charset));
    return out;
  };

  std::vector<const Id3Tag*> all_tags;
  for (const AreaTags& at : reads)
    for (const Id3Tag& t : at.tags) all_tags.push_back(&t);

  if (disc.languages) {
    const std::vector<std::uint64_t> order = positions(*disc.languages);
    if (!project.master_channel_order) project.master_channel_order = order;
    if (project.master_text.size() < project.text_channels.size()) project.master_text.resize(project.text_channels.size());
    for (const auto& [key, value] : numbered_values(all_tags, kMasterKeys)) {
      const auto [n, item] = key;
      // n counts from 1 while order[0] is the language of the unnumbered texts, so with a list of
      // two, "_1" goes to the second language and "_2" ends the loop. Later keys have an equal or
      // larger n.
      if (n >= order.size()) break;
      std::string& field = *master_text_items(project.master_text[order[n]])[item];
      if (field.empty()) field = value;
    }
  }

  for (std::size_t k = 0; k < project.areas.size(); ++k) {
    Area& area = project.areas[k];
    // Unlike the text fields, a valid tag value replaces the project's. "1" and "7" are both
    // ignored.
    if (auto c = decimal_byte_upto(area_values[k].channels, 6); c && *c >= 2) area.channels.count = *c;
    if (auto m = decimal_byte_upto(area_values[k].max_available, 6)) area.channels.max_available_channels = *m;
  }

  for (std::size_t k = 0; k < project.areas.size(); ++k) {
    if (!area_values[k].languages) continue;
    Area& area = project.areas[k];
    const std::vector<std::uint64_t> order = positions(*area_values[k].languages);
    if (!area.text_channel_order) area.text_channel_order = order;
    if (area.area_text.size() < project.text_channels.size()) area.area_text.resize(project.text_channels.size());
    const std::vector<const Id3Tag*> area_tags = pointers(reads[k].tags);
    const auto area_numbered = numbered_values(area_tags, kAreaKeys);
    std::vector<std::map<std::pair<std::uint32_t, std::size_t>, std::string>> track_numbered;
    track_numbered.reserve(area_tags.size());
    for (const Id3Tag* t : area_tags) track_numbered.push_back(numbered_values({t}, kTrackKeys));
    // Numbered texts in the order n, then the area's texts, then each track's;
    // walked from the values present, so a long language list costs nothing.
    struct Fill {
      std::uint32_t n;
      std::size_t track;  // 0 for the area texts, S + 1 for track S
      std::size_t item;
      // Points into area_numbered or track_numbered, which must outlive fills. It plays no part in
      // the ordering.
      const std::string* value;
      auto operator<=>(const Fill& o) const { return std::tie(n, track, item) <=> std::tie(o.n, o.track, o.item); }
      bool operator==(const Fill& o) const { return std::tie(n, track, item) == std::tie(o.n, o.track, o.item); }
    };
    std::vector<Fill> fills;
    for (const auto& [key, value] : area_numbered)
      if (key.first < order.size()) fills.push_back({key.first, 0, key.second, &value});
    for (std::size_t s = 0; s < track_numbered.size(); ++s)
      for (const auto& [key, value] : track_numbered[s])
        if (key.first < order.size()) fills.push_back({key.first, s + 1, key.second, &value});
    std::sort(fills.begin(), fills.end());
    for (const Fill& f : fills) {
      const std::size_t c = order[f.n];
      std::string* field = nullptr;
      if (f.track == 0) {
        field = area_text_items(area.area_text[c])[f.item];
      } else {
        if (area.track_text.size() < c + 1) area.track_text.resize(c + 1);
        // f.track is the track index plus one, thus the number of rows needed. The field is looked
        // up after growing, as a resize can move the rows.
        grow_rows(area.track_text[c], f.track);
        field = track_text_items(area.track_text[c].tracks[f.track - 1])[f.item];
      }
      if (field->empty()) *field = *f.value;
    }
    ensure_track_text_rows(area, project.text_channels.size());
  }

  // Runs after the numbered texts, so a text one of them put in the first locale is kept.
  if (!project.master_text.empty()) {
    auto items = master_text_items(project.master_text[0]);
    for (std::size_t i = 0; i < items.size(); ++i) fill(*items[i], disc.master[i]);
  }
  if (project.album_genres.empty()) {
    // The general genre name is used only when no file gave an album genre list, and goes into
    // table 1.
    if (disc.album_genres)
      project.album_genres = *disc.album_genres;
    else if (disc.tcon_genre)
      project.album_genres = {Genre{1, *disc.tcon_genre}};
  }
  if (project.disc_genres.empty() && disc.disc_genres) project.disc_genres = *disc.disc_genres;
  if (!project.date) project.date = disc.date;
  fill(project.album_catalog, disc.catalog_number);
  fill(project.disc_catalog, disc.disc_catalog);
  fill(project.disc_web_link, disc.disc_web_link);

  // The version is raised, not lowered: a project at 1.20 with a tag of 2.0 ends at 1.30, one at
  // 1.30 with a tag of 1.20 stays.
  std::optional<SpecVersionPair> found = pre_version ? pre_version : parse_spec_version_text(disc.spec_version_text);
  if (found) found = clamp_to_accepted(*found);
  if (found) {
    const SpecVersion v = project.spec_version;
    if (found->major > v.major || (found->major == v.major && found->minor > v.minor))
      project.spec_version = {found->major, found->minor};
  }
  // One disc of one is treated as a set not filled in yet, so the tag's value may replace it.
  if (project.set == SetInfo{1, 1} && disc.set) project.set = *disc.set;

  // Locales that the languages added must exist everywhere a channel count is
  // expected, or the project would no longer be valid.
  if (project.master_text.size() < project.text_channels.size()) project.master_text.resize(project.text_channels.size());
  for (Area& area : project.areas) ensure_track_text_rows(area, project.text_channels.size());

  report.filled_fields = count_filled_fields(before, snapshot_filled_fields(project));
  return report;
}

}  // namespace velnomar::project
