/*
 * Turns an issue found in a project or its audio into the Problem record sent to the page: a kind
 * name, a place in words, a message and a dotted route. For project issues, rule_of chooses the
 * form of the place and of the route from the kind, where_of collects the indices from the
 * payload, and field_of and route_of join the two. The chosen forms must suit the payload, because
 * an index it lacks stays 0 and would point to the first area, track or channel. Audio issues get
 * their place straight from the payload and have no route.
 */
#include <array>
#include <type_traits>
#include <variant>

#include "velnomar/gui/records.h"
#include "velnomar/project/issue_text.h"
#include "velnomar/project/text_fields.h"

namespace velnomar::gui {
namespace {

namespace msg = velnomar::messages;
using project::ProjectIssueKind;

// The location templates, English then Russian, by form.
constexpr std::array<std::array<std::string_view, 2>, 5> kLocationTemplates = {{
    {"area {area}", "область {area}"},
    {"area {area} track {track}", "область {area}, трек {track}"},
    {"area {area} tracks {first} and {second}", "область {area}, треки {first} и {second}"},
    {"text channel {channel}", "канал текста {channel}"},
    {"area {area} track {track} text channel {channel}", "область {area}, трек {track}, канал текста {channel}"},
}};

msg::Lang lang_of_flag(bool russian) { return russian ? msg::Lang::Russian : msg::Lang::English; }

// How the place is put into words; V13Label gives a field's label in its stead.
enum class FieldForm : std::uint8_t { None, V13Label, Area, AreaTrack, Channel, AreaTrackChannel };
// Which route is built. Several kinds share one form, as all the genre kinds do.
enum class RouteForm : std::uint8_t {
  None, FirstTrackNumber, TrackWebLink, Isrc, SetSize, SetSequence, Catalog, Date, Genre, DiscWebLink,
  AlbumTitle, Language, EmptyChannel, TextPlace,
};
// The two choices are independent: a kind may have a place without a route, or a route without a
// place.
struct KindRule {
  FieldForm field;
  RouteForm route;
};

// When adding a kind, choose forms whose indices its payload really has; nothing checks this at
// compile time.
KindRule rule_of(ProjectIssueKind kind) {
  using K = ProjectIssueKind;
  switch (kind) {
    case K::FieldRequiresV13: return {FieldForm::V13Label, RouteForm::None};
    case K::IllegalChannelConfig:
    case K::MaxAvailableChannelsOutOfRange:
    case K::ChannelMapMismatch:
    case K::MultichannelMustBeDst:
    case K::AreaHasNoTracks:
    case K::AudioTrackCountMismatch:
    case K::AudioSourceIsBoth:
    case K::TrackTextLengthMismatch:
    case K::AreaTextLengthMismatch:
    case K::TrackCountOutOfRange:
    case K::IsrcGenreLengthMismatch:
    case K::TrackTextAreaTooLarge:
    case K::AreaTextAreaTooLarge:
    case K::IndexListTooLarge:
    case K::TrackWebLinkListTooLarge:
    case K::AreaTocTooLarge: return {FieldForm::Area, RouteForm::None};
    // These kinds concern a whole area, so they lead to the area's first track number and not to a
    // single track.
    case K::TrackOffsetOnFirstDisc:
    case K::TrackOffsetTooLarge:
    case K::DisplayTrackNumberTooLarge: return {FieldForm::Area, RouteForm::FirstTrackNumber};
    case K::StereoChannelsOutsideStereoArea:
    case K::IndexMarkOutOfRange:
    case K::IndexMarkAtTrackStart:
    case K::IndexMarksNotIncreasing:
    case K::TooManyIndexMarks: return {FieldForm::AreaTrack, RouteForm::None};
    case K::TrackWebLinkNotEncodable:
    case K::TrackWebLinkTooLong:
    case K::TrackWebLinkNotAUrl: return {FieldForm::AreaTrack, RouteForm::TrackWebLink};
    case K::InvalidIsrc: return {FieldForm::AreaTrack, RouteForm::Isrc};
    // From here to the album title the issues concern the set, album or disc, so they have a route
    // but no place in words.
    case K::SetSizeZero: return {FieldForm::None, RouteForm::SetSize};
    case K::SetSequenceOutOfRange: return {FieldForm::None, RouteForm::SetSequence};
    case K::CatalogNotEncodable:
    case K::CatalogTooLong: return {FieldForm::None, RouteForm::Catalog};
    case K::InvalidDate: return {FieldForm::None, RouteForm::Date};
    case K::GenreCountExceedsFour:
    case K::GenreTableInvalid:
    case K::GenreIndexInvalid:
    case K::GenreListHasHole: return {FieldForm::None, RouteForm::Genre};
    case K::WebLinkTooLong:
    case K::WebLinkNotAUrl:
    case K::WebLinkNotEncodable: return {FieldForm::None, RouteForm::DiscWebLink};
    case K::AlbumTitleMissing: return {FieldForm::None, RouteForm::AlbumTitle};
    case K::InvalidCharacterSet:
    case K::InvalidLanguageCode:
    case K::LanguageNotWritten: return {FieldForm::Channel, RouteForm::Language};
    case K::EmptyTextChannel: return {FieldForm::Channel, RouteForm::EmptyChannel};
    case K::TextNotEncodable:
    case K::TextHasControlChar:
    case K::TextHasEscapeSwitch: return {FieldForm::Channel, RouteForm::TextPlace};
    case K::MasterTextTooLarge: return {FieldForm::Channel, RouteForm::None};
    case K::TooManyTrackTextItems: return {FieldForm::AreaTrackChannel, RouteForm::None};
    // A kind not listed above ends up here without a place or a route. Because of this default the
    // compiler won't warn about a missing one.
    default: return {FieldForm::None, RouteForm::None};
  }
}

// The indices a payload carries, whichever of them it has.
struct Where {
  // Zero also means that the payload had no such index, so these can't show whether one was given.
  std::uint64_t area = 0, track = 0, channel = 0;
  // Both pointers lead into the issue's payload, so a Where mustn't outlive its issue.
  const project::GenreListLocation* genre = nullptr;
  const project::TextFieldLocation* text = nullptr;
  std::optional<project::CatalogWhich> catalog;
  std::optional<project::V13Field> v13;
};

Where where_of(const project::ProjectIssue& issue) {
  Where w;
  // The requires tests are settled at compile time for each payload type, so a payload without a
  // member compiles and leaves the default in place.
  std::visit(
      [&](const auto& p) {
        using P = std::remove_cvref_t<decltype(p)>;
        if constexpr (requires { p.area; }) w.area = p.area;
        if constexpr (requires { p.track; }) w.track = p.track;
        if constexpr (requires { p.channel; }) {
          // A `channel` that isn't an integer is passed over, since it can't serve as an index.
          if constexpr (std::is_integral_v<std::remove_cvref_t<decltype(p.channel)>>) w.channel = p.channel;
        }
        if constexpr (requires { p.which; }) w.catalog = p.which;
        // Matched by type and not by the member's name, so no other payload can set this.
        if constexpr (std::is_same_v<P, project::issue::FieldRequiresV13>) w.v13 = p.field;
        if constexpr (requires { p.location; }) {
          if constexpr (std::is_same_v<std::remove_cvref_t<decltype(p.location)>, project::GenreListLocation>) {
            w.genre = &p.location;
          } else {
            // Any location that isn't a GenreListLocation has to be a TextFieldLocation, or this
            // doesn't compile.
            w.text = &p.location;
          }
        }
      },
      issue.payload());
  return w;
}

// Appends the indices as they are: "trackText" with 0, 1 and 4 gives "trackText.0.1.4". The words
// of problem_location_text go through one_based_text instead, so the two forms mustn't be mixed.
std::string dotted(std::string_view head, std::initializer_list<std::uint64_t> indices) {
  std::string s(head);
  for (std::uint64_t i : indices) s.append(".").append(std::to_string(i));
  return s;
}

// `c` is the channel and comes first in each route. The field number means something different in
// each part, so it is cast to an enum only after the part is known. Channel 1, area 0, track 3
// gives "trackText.1.0.3." followed by the field's key.
std::optional<std::string> text_place_route(const project::TextFieldLocation& at, std::uint64_t c) {
  switch (at.part()) {
    case project::TextPart::Master:
      return dotted("master", {c}) + "." +
             std::string(project::master_text_field_key(project::MasterTextField(at.field())));
    case project::TextPart::Track:
      return dotted("trackText", {c, at.area_index(), at.track_index()}) + "." +
             std::string(project::track_text_field_key(project::TrackTextField(at.field())));
    case project::TextPart::Area: {
      const auto field = project::AreaTextField(at.field());
      // The other area texts have no route; the problem still names its channel in `field`.
      if (field != project::AreaTextField::Description && field != project::AreaTextField::Copyright) return std::nullopt;
      return dotted("areaText", {c, at.area_index()}) + "." + std::string(project::area_text_field_key(field));
    }
  }
  return std::nullopt;
}

std::optional<std::string> route_of(RouteForm form, const Where& w) {
  switch (form) {
    case RouteForm::None: return std::nullopt;
    case RouteForm::FirstTrackNumber: return dotted("firstTrackNumber", {w.area});
    case RouteForm::TrackWebLink: return dotted("trackWebLink", {w.area, w.track});
    case RouteForm::Isrc: return dotted("isrc", {w.area, w.track});
    case RouteForm::SetSize: return "setSize";
    case RouteForm::SetSequence: return "setSequence";
    case RouteForm::Catalog:
      // An empty optional doesn't equal Disc, so a payload without `which` gives the album's
      // catalog.
      return std::string(w.catalog == project::CatalogWhich::Disc ? "discCatalog" : "albumCatalog");
    case RouteForm::Date: return "date";
    case RouteForm::Genre:
      if (w.genre == nullptr) return std::nullopt;
      switch (w.genre->kind) {
        case project::GenreListLocation::Kind::AlbumGenres: return "albumGenre";
        case project::GenreListLocation::Kind::DiscGenres: return "discGenre";
        // Takes the area and track from the genre location itself, not from w.area and w.track,
        // which this payload needn't have filled.
        case project::GenreListLocation::Kind::TrackGenre: return dotted("trackGenre", {w.genre->area, w.genre->track});
      }
      return std::nullopt;
    case RouteForm::DiscWebLink: return "discWebLink";
    // A missing album title always leads to channel 0.
    case RouteForm::AlbumTitle: return "master.0.albumTitle";
    case RouteForm::Language: return dotted("language", {w.channel});
    // An empty channel leads to its own album title, so channel 2 gives "master.2.albumTitle".
    case RouteForm::EmptyChannel: return dotted("master", {w.channel}) + ".albumTitle";
    case RouteForm::TextPlace: return w.text == nullptr ? std::nullopt : text_place_route(*w.text, w.channel);
  }
  return std::nullopt;
}

std::optional<std::string> v13_label(project::V13Field f, msg::Lang lang) {
  switch (f) {
    case project::V13Field::DiscWebLink: return std::string(msg::field_label(lang, msg::FieldLabel::DiscWebLink));
    case project::V13Field::TrackWebLink: return std::string(msg::field_label(lang, msg::FieldLabel::TrackWebLink));
    case project::V13Field::TrackCopyright:
      return std::string(msg::field_label(lang, msg::FieldLabel::TrackCopyright));
  }
  return std::nullopt;
}

// Gives no value for disc-wide issues, which are then written with a null `field`.
std::optional<std::string> field_of(FieldForm form, const Where& w, bool russian) {
  switch (form) {
    case FieldForm::None: return std::nullopt;
    // The only form that names a field and not a position, so it needs the language for the label
    // itself.
    case FieldForm::V13Label: return w.v13 ? v13_label(*w.v13, lang_of_flag(russian)) : std::nullopt;
    case FieldForm::Area: return problem_location_text(ProblemLocation::of_area(w.area), russian);
    case FieldForm::AreaTrack: return problem_location_text(ProblemLocation::of_track(w.area, w.track), russian);
    case FieldForm::Channel: return problem_location_text(ProblemLocation::of_channel(w.channel), russian);
    case FieldForm::AreaTrackChannel:
      return problem_location_text(ProblemLocation::of_track_channel(w.area, w.track, w.channel), russian);
  }
  return std::nullopt;
}

}  // namespace

std::string problem_location_text(const ProblemLocation& at, bool russian) {
  // The form's number is the row in kLocationTemplates, so the rows must stay in the order of that
  // enum. The column is 0 for English and 1 for Russian.
  const std::string_view tmpl = kLocationTemplates[std::size_t(at.form)][russian ? 1 : 0];
  // All the values are passed whichever template is chosen. {track} and {first} both take
  // at.track, so a pair of tracks keeps its first one there.
  return msg::expand_template(tmpl, {{"area", msg::one_based_text(at.area)},
                                     {"track", msg::one_based_text(at.track)},
                                     {"first", msg::one_based_text(at.track)},
                                     {"second", msg::one_based_text(at.second)},
                                     {"channel", msg::one_based_text(at.channel)}});
}

Problem problem_dto(const project::ProjectIssue& issue, bool russian, const project::MessageContext& context) {
  const KindRule rule = rule_of(issue.kind());
  // Points into `issue`, which the caller keeps alive until the record is built; the strings in
  // the record are copies.
  const Where where = where_of(issue);
  return Problem{
      .kind = std::string(project::project_issue_kind_name(issue.kind())),
      .field = field_of(rule.field, where, russian),
      .detail = project::issue_message(issue, lang_of_flag(russian), context),
      .route = route_of(rule.route, where),
  };
}

Problem audio_problem_dto(const project::AudioIssue& issue, bool russian, const project::MessageContext& context) {
  // Begins with the area alone, which stands if the payload names no track.
  ProblemLocation at = ProblemLocation::of_area(issue.area());
  std::visit(
      [&](const auto& p) {
        // The pair is tested first; a payload that has first_track must have second_track too, or
        // this doesn't compile.
        if constexpr (requires { p.first_track; }) {
          at = ProblemLocation::of_tracks(issue.area(), p.first_track, p.second_track);
        } else if constexpr (requires { p.track; }) {
          at = ProblemLocation::of_track(issue.area(), p.track);
        }
      },
      issue.payload());
  return Problem{
      .kind = std::string(project::audio_issue_kind_name(issue.kind())),
      .field = problem_location_text(at, russian),
      .detail = project::audio_issue_message(issue, lang_of_flag(russian), context.area_kinds),
      .route = std::nullopt,
  };
}

// All four keys are written every time, with null for an absent place or route, so a reader can
// count on each key being there.
void write_json(json::CompactWriter& w, const Problem& p) {
  w.begin_object();
  w.key("kind");
  w.string(p.kind);
  w.key("field");
  write_optional_string(w, p.field);
  w.key("detail");
  w.string(p.detail);
  w.key("route");
  write_optional_string(w, p.route);
  w.end_object();
}

void write_json(json::CompactWriter& w, std::span<const Problem> problems) { write_json_list(w, problems); }

}  // namespace velnomar::gui
