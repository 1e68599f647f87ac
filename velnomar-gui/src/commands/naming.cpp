// Output naming: the default mask, the placeholder list, the preview of a mask
// on sample values, and the file name of the current project.
#include <string>

#include "sacd/desktop/names.h"
#include "sacd/structures/master_toc.h"
#include "sacd/text/text_helpers.h"
#include "velnomar/gui/commands.h"
#include "velnomar/project/project_json.h"

namespace velnomar::gui {
namespace {

namespace desk = sacd::desktop;

// The mask in use: the default one when the given one is empty or white space.
std::string_view mask_in_use(std::string_view mask) {
  // Trimming only decides whether the mask counts as empty; a mask with text is returned
  // untrimmed, as a view of the caller's buffer, which must outlive the rendering.
  return sacd::trim_white_space(mask).empty() ? kDefaultImageMask : mask;
}

// An absent value leaves its token unset in `values` rather than set to an empty string, so
// project_values can pass each lookup straight through.
void set_value(desk::MaskValues& values, std::string_view token, std::optional<std::string> value) {
  if (value) values.set(token, std::move(*value));
}

std::optional<std::string> area_value(const project::Project& p) {
  bool stereo = false, multichannel = false;
  // Two flags rather than a count, so repeated areas of one kind change nothing; any kind other
  // than Stereo counts as multichannel.
  for (const project::Area& a : p.areas) {
    (a.kind == project::AreaKind::Stereo ? stereo : multichannel) = true;
  }
  if (stereo && multichannel) return "Stereo + Multichannel";
  if (stereo) return "Stereo";
  if (multichannel) return "Multichannel";
  return std::nullopt;
}

std::optional<std::string> genre_value(const project::Project& p) {
  // Album genres are searched before disc genres, and an entry genre_name cannot name is skipped,
  // so the first nameable one wins, not simply the first listed.
  for (const auto* list : {&p.album_genres, &p.disc_genres}) {
    for (const project::Genre& g : *list) {
      if (auto name = genre_name(g)) return name;
    }
  }
  return std::nullopt;
}

desk::MaskValues project_values(const project::Project& p) {
  desk::MaskValues v;
  // Only the first text locale supplies names. The check also guards front(), which must not be
  // called on an empty list; without a locale these three tokens stay unset.
  if (!p.master_text.empty()) {
    const project::MasterTextLocale& m = p.master_text.front();
    set_value(v, "%albumartist%", first_non_empty_text(m.album_artist, m.disc_artist));
    set_value(v, "%album%", first_non_empty_text(m.album_title, m.disc_title));
    set_value(v, "%publisher%", first_non_empty_text(m.album_publisher, m.disc_publisher));
  }
  // A year of 0 is treated like a missing date, so "0" never ends up in a name.
  if (p.date && p.date->year != 0) set_value(v, "%year%", std::to_string(p.date->year));
  set_value(v, "%catalog%", first_non_empty_text(p.album_catalog.value_or(""), p.disc_catalog.value_or("")));
  set_value(v, "%disc%", std::to_string(p.set.sequence));
  set_value(v, "%genre%", genre_value(p));
  set_value(v, "%area%", area_value(p));
  set_value(v, "%format%", "ISO");
  return v;
}

// One plausible track of one album, for the preview.
desk::MaskValues sample_values() {
  // Unlike project_values, this also fills the per-track tokens such as %track% and %title%, so a
  // mask using them has values to show in the preview.
  desk::MaskValues v;
  v.set("%albumartist%", "Anna Berg Ensemble");
  v.set("%album%", "Northern Lights");
  v.set("%year%", "2024");
  v.set("%catalog%", "VLN-0042");
  v.set("%disc%", "1");
  v.set("%genre%", "Classical");
  v.set("%publisher%", "Fjord Records");
  v.set("%area%", "Stereo");
  v.set("%format%", "DSF");
  v.set("%track%", "01");
  v.set("%totaltracks%", "09");
  v.set("%title%", "Aurora");
  v.set("%artist%", "Anna Berg");
  v.set("%composer%", "Erik Lund");
  v.set("%lyricist%", "Ingrid Holm");
  v.set("%isrc%", "NOX001212345");
  return v;
}

}  // namespace

// Returns an owned, trimmed copy, so callers may pass temporaries. For example, "  " and " Aurora
// " give "Aurora"; two blank texts give nullopt.
std::optional<std::string> first_non_empty_text(std::string_view a, std::string_view b) {
  for (std::string_view candidate : {a, b}) {
    const std::string_view trimmed = sacd::trim_white_space(candidate);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

// Only indexes of table 1 are looked up; another table, or an index without a name, gives nullopt,
// which lets genre_value move on to the next genre.
std::optional<std::string> genre_name(const project::Genre& genre) {
  if (genre.table != 1) return std::nullopt;
  auto name = sacd::genre_table_name(genre.index);
  if (!name) return std::nullopt;
  return std::string(*name);
}

std::string output_name_from_mask(std::string_view mask, const project::Project& project) {
  return desk::render_mask(mask_in_use(mask), project_values(project));
}

void register_naming_commands(Router& router) {
  router.add("default_image_mask", {}, Runs::Inline,
              [](Args&, const Context&, const CallInfo&) -> CommandResult { return json_string(kDefaultImageMask); });

  router.add("mask_placeholders", {}, Runs::Inline, [](Args&, const Context&, const CallInfo&) -> CommandResult {
                return write_json_text([](json::CompactWriter& w) {
                  w.begin_array();
                  for (const desk::MaskToken& t : desk::MASK_TOKENS) {
                    w.element();
                    write_json(w, MaskPiece{std::string(t.token), t.per_track});
                  }
                  w.end_array();
                });
              });

  router.add("image_mask_preview", {{"mask", ArgType::Text}}, Runs::Inline,
              [](Args& a, const Context&, const CallInfo&) -> CommandResult {
                // The extension is added after rendering, so it is not part of the mask.
                return json_string(desk::render_mask(mask_in_use(a.text("mask")), sample_values()) + ".iso");
              });

  router.add("output_file_name", {{"format", ArgType::Text}, {"project", ArgType::OptionalJson}}, Runs::Inline,
              [](Args& a, const Context& ctx, const CallInfo&) -> CommandResult {
                const Settings settings = load_settings(ctx.settings_dir);
                // This name stands when the project is absent or its JSON does not parse: the
                // command then answers "disc.iso", or "disc" for dat2064, instead of failing.
                std::string name = "disc";
                if (const auto text = a.optional_json_text("project")) {
                  if (auto project = project::project_from_json(*text)) {
                    name = output_name_from_mask(settings.image_mask, *project);
                  }
                }
                if (a.text("format") != "dat2064") name += ".iso";
                return json_string(name);
              });
}

}  // namespace velnomar::gui
