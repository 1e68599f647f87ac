// velnomar-devtool probe-audio [--strict] <file>
//   What the container readers make of a DSF or DSDIFF file, as "key value" lines,
//   then the file's tags as id3-parse prints them and "diin 1" when a DIIN chunk
//   was read; a refusal is one line on standard error and exit code 1.
// velnomar-devtool read-em <file>
//   The Edited Master record as "key value" lines (absent values "none"), then
//   "marker <markType> <position> <TrackFlags> <text>" per kept marker, then
//   "span <k> <start> <length> <pause>" per track of the markers (or one line
//   "spans refused: <debug form>"), and
//   "id3 <i> <field> <value>" per field of each ID3 chunk ("id3 <i> empty").
// velnomar-devtool id3-parse <file> [offset]
//   The ID3v2 tag at the offset: "tag <field> <value>" lines in field order, then
//   "user <name>=<value>" lines; line feeds, carriage returns and backslashes escaped.
// velnomar-devtool id3-write <out> <ID>=<text>...
//   An ID3v2.3 tag of one text frame per argument.
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "devtool.h"
#include "sacd/audio/container/dff_read.h"
#include "sacd/audio/container/dsf_read.h"
#include "sacd/audio/container/edit_master_read.h"
#include "sacd/audio/container/file_tags.h"
#include "sacd/audio/container/id3.h"
#include "sacd/audio/container/markers.h"
#include "sacd/audio/roles.h"
#include "velnomar/messages/messages.h"

namespace velnomar::devtool {
namespace {

namespace au = sacd::audio;
namespace msg = velnomar::messages;

// Prints what the audio container and ID3 readers find in a file as plain lines that scripts can
// compare, and writes small ID3 tags for such checks. Each command function checks its arguments,
// calls the library, prints through the shared helpers and returns the exit code; the
// registrations at the end tie the functions to their names. Refusals from the container readers
// go through refuse_read, and tags from all three reading commands through print_tag. This helper
// keeps a value on one line: a line feed becomes backslash and n, and a backslash is doubled so
// that the two cannot be confused.
std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

// The fields of a tag as "<prefix><field> <value>" lines, user items as
// "<user_prefix><name>=<value>"; true when any line was printed.
bool print_tag(const au::Id3Tag& tag, const std::string& prefix, const std::string& user_prefix) {
  bool any = false;
  auto text = [&](const char* name, const std::optional<std::string>& v) {
    // The comma puts both the print and the flag under the if, so an absent field prints nothing
    // and does not count.
    if (v) std::printf("%s%s %s\n", prefix.c_str(), name, escaped(*v).c_str()), any = true;
  };
  // Generic because the numeric fields may be optionals of different integer types.
  auto number = [&](const char* name, const auto& v) {
    if (v) std::printf("%s%s %s\n", prefix.c_str(), name, std::to_string(*v).c_str()), any = true;
  };
  text("title", tag.title);
  text("artist", tag.artist);
  text("album", tag.album);
  text("album_artist", tag.album_artist);
  text("genre", tag.genre);
  text("composer", tag.composer);
  text("publisher", tag.publisher);
  text("copyright", tag.copyright);
  text("isrc", tag.isrc);
  text("performer", tag.performer);
  text("songwriter", tag.songwriter);
  text("catalog_number", tag.catalog_number);
  number("track", tag.track);
  number("track_total", tag.track_total);
  number("disc", tag.disc);
  number("disc_total", tag.disc_total);
  number("year", tag.year);
  // Day comes first, then month; the year has its own line above.
  if (tag.date) {
    std::printf("%sdate %u %u\n", prefix.c_str(), unsigned(tag.date->day), unsigned(tag.date->month));
    any = true;
  }
  for (const auto& u : tag.user_texts) {
    std::printf("%s%s=%s\n", user_prefix.c_str(), escaped(u.name).c_str(), escaped(u.value).c_str());
    any = true;
  }
  return any;
}

// Works with any reader error that has debug(). The caller supplies the reason number because each
// container maps its errors with its own function; the number is then used directly as the
// AudioReadText value. Returns 1 so that callers can return the call itself.
template <typename Error>
int refuse_read(const Error& e, std::uint8_t reason) {
  const auto text = msg::audio_read_text(msg::Lang::English, static_cast<msg::AudioReadText>(reason));
  // The message is printed by length, since a view need not end in a zero byte.
  std::fprintf(stderr, "refused: %s; reason %u: %.*s\n", e.debug().c_str(), unsigned(reason), int(text.size()),
               text.data());
  return 1;
}

// An empty list becomes the word "none", so the key never stands without a value.
std::string id_list(const std::vector<au::DffChannelId>& ids) {
  if (ids.empty()) return "none";
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out += ',';
    out += au::channel_id_name(id);
  }
  return out;
}

// Strings and literals are printed as they are, everything else through std::to_string. Nothing is
// escaped here, so text taken from a file has to be escaped by the caller.
template <typename T>
void line(const char* key, const T& value) {
  if constexpr (std::is_convertible_v<T, std::string>) {
    std::printf("%s %s\n", key, std::string(value).c_str());
  } else {
    std::printf("%s %s\n", key, std::to_string(value).c_str());
  }
}

// Nothing is printed until the header has been accepted, so a refusal leaves standard output
// empty.
int probe_dsf(const std::string& path, bool strict) {
  auto reader = au::CountingReader::open(path);
  if (!reader) {
    // A failed open is wrapped as the container's own Io error, so it gets its reason number the
    // same way as a parse error.
    const au::DsfReadError e = au::dsf_error::Io{reader.error().io_class()};
    return refuse_read(e, au::dsf_error_reason(e));
  }
  // The parser's flag has the opposite sense of strict, hence the negation. The reader moves into
  // the result and must not be used here afterwards.
  auto info = au::parse_dsf_header(std::move(*reader), !strict);
  if (!info) return refuse_read(info.error(), au::dsf_error_reason(info.error()));
  line("container", "dsf");
  line("channels", unsigned(info->channel_num));
  // A channel type without a known channel list is shown as "none" instead of failing the probe.
  line("ids", id_list(au::dsf_channel_type_ids(info->channel_type).value_or(std::vector<au::DffChannelId>{})));
  line("rate", info->sampling_frequency);
  line("coding", "dsd");
  line("channel_type", unsigned(info->channel_type));
  line("bytes_per_channel", info->bytes_per_channel);
  line("blocks", info->blocks_per_channel);
  // The offset is where the reader stands after the header parse, so nothing may read from it
  // before this line.
  line("sound_offset", info->reader.position());
  return 0;
}

// Plain DSD is described from the header alone. For DST sound the frames are walked to the end
// first and the lines printed afterwards, so a bad frame late in the file gives a refusal and no
// partial listing.
int probe_dff(const std::string& path, bool strict) {
  auto reader = au::CountingReader::open(path);
  if (!reader) {
    const au::DffReadError e = au::dff_error::Io{reader.error().io_class()};
    return refuse_read(e, au::dff_error_reason(e));
  }
  auto info = au::parse_dff_header(std::move(*reader), !strict);
  if (!info) return refuse_read(info.error(), au::dff_error_reason(info.error()));
  if (!info->is_dst) {
    line("container", "dff");
    line("channels", info->channels.size());
    line("ids", id_list(info->channels));
    line("rate", info->sample_rate);
    line("coding", "dsd");
    line("sound_bytes", info->sound_bytes);
    line("sound_offset", info->reader.position());
    return 0;
  }
  // The walk opens the file again by path, as the first reader now belongs to info.
  auto walk = au::open_dff_dst_reader(path);
  if (!walk) return refuse_read(walk.error(), au::dff_error_reason(walk.error()));
  std::uint64_t dstf = 0;
  for (;;) {
    auto step = au::next_dst_frame(*walk, false);
    if (!step) return refuse_read(step.error(), au::dff_error_reason(step.error()));
    // Any step other than End counts as one frame. The count is printed as "dstf" beside the
    // reader's own frame_count, so a script can compare the two.
    if (step->kind == au::DstStep::Kind::End) break;
    ++dstf;
  }
  line("container", "dff");
  line("channels", walk->channels.size());
  line("ids", id_list(walk->channels));
  line("rate", walk->sample_rate);
  line("coding", "dst");
  line("frames", walk->frame_count);
  line("dstf", dstf);
  return 0;
}

// The option may stand before or after the file. Any other argument is taken as the path, and a
// second one is an error.
int run_probe_audio(const Args& args) {
  constexpr std::string_view kName = "probe-audio";
  bool strict = false;
  std::optional<std::string> path;
  for (const std::string& a : args) {
    if (a == "--strict") {
      strict = true;
    } else if (path) {
      return usage_error(kName, "expected one file");
    } else {
      path = a;
    }
  }
  if (!path) return usage_error(kName, "expected a file");
  // The path alone selects the reader; whatever is_dsf_path does not accept is tried as DSDIFF.
  const int rc = au::is_dsf_path(*path) ? probe_dsf(*path, strict) : probe_dff(*path, strict);
  if (rc != 0) return rc;
  // Tags are read in a separate pass over the file. If that pass is refused, the probe lines are
  // already on standard output and the exit code is still 1, so scripts must check the code.
  auto tags = au::probe_audio_file(*path);
  if (!tags) return refuse_read(tags.error(), tags.error().reason());
  print_tag(*tags, "tag ", "user ");
  if (tags->has_diin) line("diin", 1u);
  return 0;
}

// Two digits per byte, high half first, with leading zeros kept: 0x0F gives "0F".
std::string hex_upper(const sacd::Bytes& bytes) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Absent values print as "none" so that the key is there in either case. Strings are escaped here
// before they reach line, which does not do it.
template <typename T>
void line_or_none(const char* key, const std::optional<T>& value) {
  if (!value) return line(key, "none");
  if constexpr (std::is_convertible_v<T, std::string>) {
    line(key, escaped(*value));
  } else {
    line(key, *value);
  }
}

// The record is read completely before the first line is printed. After that nothing changes the
// exit code, so refused spans or empty tags are part of a successful report.
int run_read_em(const Args& args) {
  if (args.size() != 1) return usage_error("read-em", "expected one file");
  auto em = au::read_edited_master(args[0]);
  if (!em) return refuse_read(em.error(), au::edit_master_error_reason(em.error()));
  line("channels", unsigned(em->channel_count));
  line("ids", id_list(em->channel_ids));
  line("coding", em->is_dst ? "dst" : "dsd");
  line("frames", em->frame_count);
  line_or_none("frame_rate", em->frame_rate);
  // The sound is either EmDsd or EmDst. The else branch relies on that: std::get throws if the
  // variant holds something else.
  if (const auto* dsd = std::get_if<au::EmDsd>(&em->sound)) {
    line("sound_offset", dsd->data_offset);
    line("sound_bytes", dsd->data_len);
  } else {
    line("dsti", std::get<au::EmDst>(em->sound).index.size());
  }
  line_or_none("abss", em->abss_samples);
  line_or_none("lsco", em->lsco);
  line("diin_chunks", em->diin_chunks);
  line("mark_chunks", em->mark_chunks);
  line("markers_set_aside", em->markers_set_aside);
  line("max_mark_channel", em->max_mark_channel);
  // Presence is decided by the flag, not by the length, so an identifier that is present but has
  // no bytes is not reported as "none".
  line("emid", em->has_emid ? hex_upper(em->emid) : std::string("none"));
  line_or_none("artist", em->artist);
  line_or_none("title", em->title);
  line_or_none("first_track_start_offset", au::first_track_start_offset(em->markers));
  // The text comes last because it may contain blanks; a script can split off the first three
  // numbers and take the rest of the line.
  for (const auto& m : em->markers) {
    std::printf("marker %u %u %u %s\n", unsigned(m.markType), unsigned(m.position), unsigned(m.TrackFlags),
                escaped(m.marker_text).c_str());
  }
  // Markers that give no valid track spans are a finding about the file, so the refusal goes to
  // standard output with the other lines.
  if (const auto spans = au::track_spans_from_markers(em->markers, em->frame_count); !spans) {
    std::printf("spans refused: %s\n", spans.error().debug().c_str());
  } else {
    for (std::size_t k = 0; k < spans->size(); ++k) {
      const auto& s = (*spans)[k];
      std::printf("span %zu %u %u %u\n", k, unsigned(s.start), unsigned(s.length), unsigned(s.pause));
    }
  }
  for (std::size_t i = 0; i < em->id3_tags.size(); ++i) {
    // The tag's index starts each of its lines: title A in the first tag prints "id3 0 title A",
    // and its user items begin "id3 0 user ".
    const std::string prefix = "id3 " + std::to_string(i) + " ";
    // print_tag returns false if it printed no line; the "empty" line keeps such a tag visible and
    // the numbering without gaps.
    if (!print_tag(em->id3_tags[i], prefix, prefix + "user ")) std::printf("%sempty\n", prefix.c_str());
  }
  return 0;
}

int run_id3_parse(const Args& args) {
  constexpr std::string_view kName = "id3-parse";
  if (args.empty() || args.size() > 2) return usage_error(kName, "expected a file and an optional offset");
  std::size_t offset = 0;
  if (args.size() == 2) {
    const std::string& t = args[1];
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), offset);
    // Both checks are needed: for "12x" from_chars succeeds with 12 but stops at the x, while a
    // number too large for size_t is reported through ec.
    if (ec != std::errc() || end != t.data() + t.size()) return usage_error(kName, "offset " + t + " is not a number");
  }
  std::string bytes;
  if (!read_file(args[0], bytes)) return 1;
  // substr throws when the offset is beyond the size, so this test must come first. An offset
  // equal to the size is allowed and hands the parser an empty view.
  if (offset > bytes.size()) return usage_error(kName, "offset is past the end of the file");
  const auto tag = au::parse_id3_tag(sacd::as_bytes_view(std::string_view(bytes).substr(offset)));
  if (!tag) {
    std::fprintf(stderr, "refused: %s\n", tag.error().debug().c_str());
    return 1;
  }
  // The result is ignored: a tag without printable fields gives no output and exit code 0.
  print_tag(*tag, "tag ", "user ");
  return 0;
}

int run_id3_write(const Args& args) {
  constexpr std::string_view kName = "id3-write";
  if (args.size() < 2) return usage_error(kName, "expected an output file and at least one ID=text");
  std::vector<au::Id3Frame> frames;
  // Argument 0 is the output file, so the frames start at 1 and are added in command line order.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Five characters are the least, four for the ID and the equals sign, so "TIT2=" is accepted
    // with an empty text. The sign is looked for at that one place, and later ones belong to the
    // text: "TIT2=a=b" stores "a=b".
    if (a.size() < 5 || a[4] != '=') return usage_error(kName, "argument " + a + " is not ID=text with a 4-letter ID");
    au::push_id3_text_frame(frames, {std::uint8_t(a[0]), std::uint8_t(a[1]), std::uint8_t(a[2]), std::uint8_t(a[3])},
                            std::string_view(a).substr(5));
  }
  const sacd::Bytes tag = au::write_id3_frames(frames);
  // The tag is binary and may contain zero bytes, so the view is built with its length.
  return write_file(args[0], std::string_view(reinterpret_cast<const char*>(tag.data()), tag.size())) ? 0 : 1;
}

}  // namespace

// The names registered here are repeated in the functions above for usage_error; change both
// together.
VELNOMAR_DEVTOOL_COMMAND("probe-audio", "[--strict] <file.dsf|file.dff>", run_probe_audio);
VELNOMAR_DEVTOOL_COMMAND("read-em", "<file.dff>", run_read_em);
VELNOMAR_DEVTOOL_COMMAND("id3-parse", "<file> [offset]", run_id3_parse);
VELNOMAR_DEVTOOL_COMMAND("id3-write", "<out> <ID>=<text>...", run_id3_write);

}  // namespace velnomar::devtool
