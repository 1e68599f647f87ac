#include "velnomar/cli/author_options.h"

#include <algorithm>
#include <array>
#include <utility>

#include "sacd/base/utf8.h"
#include "sacd/text/disc_text.h"
#include "velnomar/project/text_fields.h"

namespace velnomar::cli {
namespace {

namespace msg = velnomar::messages;
using msg::Lang;
using msg::SummaryText;
using project::AreaKind;
using project::FrameFormat;

constexpr std::array<std::pair<char32_t, std::string_view>, 17> kCharSubstitutions = {{
    {U'\u2019', "'"}, {U'\u2018', "'"}, {U'\u201B', "'"}, {U'\u2032', "'"},
    {U'\u201C', "\""}, {U'\u201D', "\""}, {U'\u201E', "\""}, {U'\u2033', "\""},
    {U'\u2010', "-"}, {U'\u2011', "-"}, {U'\u2012', "-"}, {U'\u2013', "-"}, {U'\u2014', "-"}, {U'\u2015', "-"},
    {U'\u2212', "-"},
    {U'\u2026', "..."},
    {U'\u2116', "No."},
}};

std::optional<std::string_view> substitution_of(char32_t c) {
  const auto it = std::find_if(kCharSubstitutions.begin(), kCharSubstitutions.end(),
                               [c](const auto& row) { return row.first == c; });
  if (it == kCharSubstitutions.end()) return std::nullopt;
  return it->second;
}

// The text fields of a record, writable: the shared numbering gives each
// field's place in the record, which the caller owns and may change.
template <typename Record, typename Fields>
void replace_in(Record& record, Fields fields_of, const sacd::CharacterSet& charset, std::uint64_t& count) {
  for (const std::string* field : fields_of(std::as_const(record))) {
    std::string& text = *const_cast<std::string*>(field);
    text = replace_unsupported_chars(text, charset, count);
  }
}

bool has_kind(const project::Project& project, AreaKind kind) {
  return std::any_of(project.areas.begin(), project.areas.end(), [kind](const project::Area& a) { return a.kind == kind; });
}

project::CompressionLevel level_of(CompressionLevel level) {
  switch (level) {
    case CompressionLevel::High: return project::CompressionLevel::High;
    case CompressionLevel::Fast: return project::CompressionLevel::Fast;
    case CompressionLevel::Turbo: return project::CompressionLevel::Turbo;
    case CompressionLevel::Max: break;
  }
  return project::CompressionLevel::Max;
}

}  // namespace

std::string AuthorOptionRefusal::text(Lang lang) const {
  return visit(common::overloaded{
      [lang](const author_refusal::NothingToActOn& r) {
        const SummaryText code = r.option == "--silence-empty-channels" ? SummaryText::NothingInStereoProject
                                                                        : SummaryText::NothingWithoutStereoArea;
        return "author: " + r.option + " " + msg::summary_text(lang, code) + " " + r.option;
      },
      [lang](const author_refusal::CompressionWithPlainDsd&) {
        return msg::summary_text(lang, SummaryText::CompressionWithPlainDsd);
      },
  });
}

std::optional<std::string_view> unapplied_author_option(const AuthorOptions& o) {
  if (o.mc_layout) return "--mc-layout";
  if (o.channel_map) return "--channel-map";
  if (o.swap_channels) return "--swap-channels";
  if (!o.channel_to_both.empty()) return "--channel-to-both";
  return std::nullopt;
}

std::string replace_unsupported_chars(std::string_view text, const sacd::CharacterSet& charset, std::uint64_t& count) {
  const std::vector<char32_t> unencodable = sacd::find_unencodable_chars(charset, text);
  if (unencodable.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const std::optional<char32_t> c = sacd::utf8_next(text, pos);
    if (c && std::find(unencodable.begin(), unencodable.end(), *c) != unencodable.end()) {
      if (const std::optional<std::string_view> stand_in = substitution_of(*c)) {
        out += *stand_in;
        ++count;
        continue;
      }
    }
    if (pos == start) ++pos;  // a byte that is not UTF-8 stays as it is
    out.append(text.substr(start, pos - start));
  }
  return out;
}

std::expected<void, AuthorOptionRefusal> apply_author_options(project::Project& project, const AuthorOptions& o) {
  if (o.replace_unsupported) {
    std::uint64_t count = 0;
    for (std::size_t k = 0; k < project.text_channels.size(); ++k) {
      const sacd::CharacterSet& charset = project.text_channels[k].character_set;
      if (charset.kind == sacd::CharsetKind::Reserved) continue;
      if (k < project.master_text.size())
        replace_in(project.master_text[k], project::master_text_fields, charset, count);
      for (project::Area& area : project.areas) {
        if (k < area.area_text.size()) replace_in(area.area_text[k], project::area_text_fields, charset, count);
        if (k < area.track_text.size())
          for (project::TrackTextFields& track : area.track_text[k].tracks)
            replace_in(track, project::track_text_fields, charset, count);
      }
    }
  }
  if (o.file_system) project.file_system = true;

  using author_refusal::NothingToActOn;
  if (o.silence_empty_channels && !has_kind(project, AreaKind::Multichannel))
    return std::unexpected(NothingToActOn{"--silence-empty-channels"});
  if (o.stereo_coding.given() && !has_kind(project, AreaKind::Stereo))
    return std::unexpected(NothingToActOn{"--stereo-coding"});
  const bool any_two_channel = std::any_of(project.areas.begin(), project.areas.end(),
                                           [](const project::Area& a) { return a.channels.count == 2; });
  if (o.compression.given() && !any_two_channel) return std::unexpected(NothingToActOn{"--compression"});

  if (o.stereo_coding.value) {
    const FrameFormat format = *o.stereo_coding.value == StereoCoding::Dst ? FrameFormat::Dst : FrameFormat::PlainDsd;
    for (project::Area& area : project.areas)
      if (area.kind == AreaKind::Stereo) area.frame_format = format;
  }
  if (o.compression.value) {
    if (std::any_of(project.areas.begin(), project.areas.end(), [](const project::Area& a) {
          return a.kind == AreaKind::Stereo && a.frame_format == FrameFormat::PlainDsd;
        }))
      return std::unexpected(author_refusal::CompressionWithPlainDsd{});
    for (project::Area& area : project.areas) area.compression = level_of(*o.compression.value);
  }

  if (o.silence_empty_channels)
    for (project::Area& area : project.areas)
      if (area.kind == AreaKind::Multichannel) area.silence_empty_channels = true;
  return {};
}

}  // namespace velnomar::cli
