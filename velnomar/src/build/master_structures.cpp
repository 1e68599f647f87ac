/*
 * Builds the Master TOC and the Master_Text sectors from the project. Each structure starts as an
 * empty signed block that is parsed, then has its fields set, with the values checked or encoded
 * on the way and failures labelled with the field's name. The channel order is worked out the same
 * way for the TOC and for the texts, so that channel k of the TOC describes text sector k. The
 * last function runs both builders and stores their results in the work.
 */
#include "master_structures.h"

#include <fmt/format.h>

#include "build_work.h"
#include "sacd/text/language.h"
#include "structure_support.h"
#include "velnomar/project/measures.h"

namespace velnomar::build {

namespace {

namespace be = build_error;

// Goes from project genres to codes, then to the 16 bytes of the field, and checks the bytes
// rather than the input. The label tells the album field from the disc field in an error.
BuildResult<std::array<std::uint8_t, 16>> genre_field(std::span<const project::Genre> genres, const char* label) {
  VN_TRY_ASSIGN(const auto codes, genre_block(genres));
  const auto bytes = sacd::genre4_bytes(codes);
  VN_TRY(labelled(sacd::check_genre4(bytes), label));
  return bytes;
}

// The result lists indexes into the project's text channels, in the order they take on the disc.
BuildResult<std::vector<std::uint64_t>> master_order(const project::Project& project) {
  auto order = project::check_master_channel_order(project, project.text_channels.size());
  if (!order) return std::unexpected(channel_order_error(order.error()));
  return std::move(*order);
}

// The texts of a locale in slot order.
std::array<const std::string*, 16> slot_texts(const project::MasterTextLocale& l) {
  return {&l.album_title,          &l.album_artist,          &l.album_publisher,          &l.album_copyright,
          &l.album_title_phonetic, &l.album_artist_phonetic, &l.album_publisher_phonetic, &l.album_copyright_phonetic,
          &l.disc_title,           &l.disc_artist,           &l.disc_publisher,           &l.disc_copyright,
          &l.disc_title_phonetic,  &l.disc_artist_phonetic,  &l.disc_publisher_phonetic,  &l.disc_copyright_phonetic};
}

}  // namespace

// Takes at most four genres, with the filled ones first. Slots beyond the list keep zeroed codes,
// so two genres leave the last two entries zero.
BuildResult<std::array<sacd::GenreCode, 4>> genre_block(std::span<const project::Genre> genres) {
  if (genres.size() > 4) return std::unexpected(be::GenreLimit{genres.size()});
  // The hole is a zero-based index, so a hole at index 1 is reported as slot 2.
  if (const auto hole = project::genre_list_hole(genres)) {
    return std::unexpected(be::BlockBuild{
        fmt::format("the genre list has an empty slot before slot {} - filled genres must come first", *hole + 1),
        "Genre4"});
  }
  std::array<sacd::GenreCode, 4> codes{};
  for (std::size_t i = 0; i < genres.size(); ++i) codes[i] = sacd::GenreCode{genres[i].table, 0, genres[i].index};
  return codes;
}

// An index past the project's channels is skipped, not refused. A skip would shift the later
// entries against the order, so callers that pair the two lists need an order of known channels.
ChannelList channels_in_order(const project::Project& project, std::span<const std::uint64_t> order) {
  ChannelList out;
  for (const std::uint64_t j : order) {
    if (j >= project.text_channels.size()) continue;
    out.emplace_back(project.text_channels[j].language_code, project.text_channels[j].character_set);
  }
  return out;
}

// Byte 0 holds the count and entries of four bytes start at byte 8: two language letters, the
// character set code and a byte left zero. Channel 1 fills bytes 12 to 14. The 40 bytes have room
// for eight entries, so kMaxTextChannels must not go above 8.
BuildResult<std::array<std::uint8_t, 40>> text_channels_block(const ChannelList& channels) {
  if (channels.size() > project::kMaxTextChannels) return std::unexpected(be::TextChannelLimit{channels.size()});
  std::array<std::uint8_t, 40> block{};
  block[0] = static_cast<std::uint8_t>(channels.size());
  for (std::size_t k = 0; k < channels.size(); ++k) {
    const std::string& code = channels[k].first;
    // The length is tested here, which is what allows code[0] and code[1] to be read below. The
    // letters are compared as unsigned because plain char may be signed.
    const bool ascii = code.size() == 2 && std::all_of(code.begin(), code.end(), [](char c) {
                         const auto u = static_cast<unsigned char>(c);
                         return u >= 0x01 && u <= 0x7F;
                       });
    if (!ascii || !sacd::is_iso639_1_code(code)) return std::unexpected(be::NotIso639Language{code});
    if (sacd::is_unwritten_language(code)) return std::unexpected(be::UnwrittenLanguage{code});
    block[8 + 4 * k] = static_cast<std::uint8_t>(code[0]);
    block[9 + 4 * k] = static_cast<std::uint8_t>(code[1]);
    block[10 + 4 * k] = channels[k].second.code();
  }
  return block;
}

// An optional value the project lacks leaves its field as the parsed empty block gave it. The area
// values are not set here; they follow when the areas are placed.
BuildResult<sacd::MasterToc> build_master_toc(const project::Project& project) {
  VN_TRY_ASSIGN(sacd::MasterToc toc,
                parsed(sacd::MasterToc::parse(empty_block(sacd::MasterToc::SIGNATURE, sacd::SACD_SECTOR_BYTES)),
                       "Master TOC"));
  toc.spec_version_major = project.spec_version.major;
  toc.spec_version_minor = project.spec_version.minor;
  // The pair is checked before either number is stored, as the two are judged together.
  VN_TRY(labelled(sacd::check_album_set(project.set.size, project.set.sequence), "Album_Set"));
  toc.album_set_size = project.set.size;
  toc.album_sequence_number = project.set.sequence;
  if (project.album_catalog) {
    VN_TRY(labelled(sacd::encode_catalog_field(*project.album_catalog, toc.album_catalog_number, "AlbumCatalogNumber"),
                    "AlbumCatalogNumber"));
  }
  if (project.disc_catalog) {
    VN_TRY(labelled(sacd::encode_catalog_field(*project.disc_catalog, toc.disc_catalog_number, "DiscCatalogNumber"),
                    "DiscCatalogNumber"));
  }
  VN_TRY_ASSIGN(toc.album_genre, genre_field(project.album_genres, "Album_Genre"));
  VN_TRY_ASSIGN(toc.disc_genre, genre_field(project.disc_genres, "Disc_Genre"));
  toc.disc_flags = 0;
  if (project.date) {
    const project::DateYmd& d = *project.date;
    VN_TRY(labelled(sacd::check_disc_date(d.year, d.month, d.day), "Disc_Date"));
    toc.disc_date_year = d.year;
    toc.disc_date_month = d.month;
    toc.disc_date_day = d.day;
  }
  VN_TRY_ASSIGN(const auto order, master_order(project));
  VN_TRY_ASSIGN(toc.text_channels, text_channels_block(channels_in_order(project, order)));
  // An empty link counts as no link, so it is not passed to the encoder.
  if (project.disc_web_link && !project.disc_web_link->empty()) {
    VN_TRY(labelled(sacd::encode_disc_weblink(*project.disc_web_link, toc.disc_weblink_info), "Disc_WebLink"));
  }
  return toc;
}

// Makes one sector per channel. Here k is the place on the disc and j the place in the project:
// with the order 2, 0 the first sector takes the project's locale 2.
BuildResult<std::vector<sacd::MasterText>> build_master_texts(const project::Project& project) {
  VN_TRY_ASSIGN(const auto order, master_order(project));
  const ChannelList channels = channels_in_order(project, order);
  const project::MasterTextLocale no_text{};
  std::vector<sacd::MasterText> texts;
  // The order holds known channels only, so `channels` lines up with it.
  for (std::size_t k = 0; k < channels.size(); ++k) {
    const std::uint64_t j = order[k];
    // A channel without a locale of its own still gets a sector, with no texts set, so the number
    // of sectors stays equal to the channel count in the TOC. The reference needs no_text to
    // outlive the loop.
    const project::MasterTextLocale& locale = j < project.master_text.size() ? project.master_text[j] : no_text;
    VN_TRY_ASSIGN(sacd::MasterText mt,
                  parsed(sacd::MasterText::parse(empty_block("SACDText", sacd::SACD_SECTOR_BYTES),
                                                 static_cast<std::uint8_t>(channels.size()), static_cast<std::uint8_t>(k)),
                         "Master_Text"));
    const auto slots = slot_texts(locale);
    for (std::size_t s = 0; s < slots.size(); ++s) {
      if (slots[s]->empty()) continue;
      // The position in slot_texts is used directly as the field number, so the order there must
      // match the numbering of MasterField.
      const auto field = sacd::MasterField(s);
      VN_TRY(labelled(sacd::set_field(mt, field, channels[k].second, *slots[s]), sacd::master_field_name(field).data()));
    }
    texts.push_back(std::move(mt));
  }
  return texts;
}

// Both results are complete before either is stored, so a failure in the texts does not leave a
// new TOC beside old texts.
BuildResult<void> build_master_structures(BuildWork& work) {
  const project::Project& project = work.project;
  VN_TRY(check_prepared_areas(work));
  VN_TRY_ASSIGN(sacd::MasterToc toc, build_master_toc(project));
  VN_TRY_ASSIGN(auto texts, build_master_texts(project));
  work.master_toc = std::move(toc);
  work.master_texts = std::move(texts);
  return {};
}

}  // namespace velnomar::build
