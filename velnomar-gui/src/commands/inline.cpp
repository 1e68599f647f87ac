// The small inline commands: links, unencodable characters, the size report,
// the program's identity, the language choices, live field checks, the cancel
// flags and the settings.
#include <array>
#include <string>

#include "sacd/base/utf8.h"
#include "sacd/text/charset.h"
#include "sacd/text/disc_text.h"
#include "velnomar/gui/commands.h"
#include "velnomar/gui/file_commands.h"
#include "velnomar/messages/image_size.h"

namespace velnomar::gui {
namespace {

namespace msg = velnomar::messages;
using project::CharacterSet;
using project::CharsetKind;

constexpr std::string_view kBuildTarget = "x86_64-linux";

// The views point at string literals, which live as long as the program; language_options copies
// them into strings for its reply.
struct LanguageRow {
  std::string_view id, label, code;
  CharsetKind charset;
};
// The reply lists the rows in this order. The language code does not tell them apart ("en" stands
// in three, "zh" in two), while the id differs in each.
constexpr std::array<LanguageRow, 7> kLanguageRows = {{
    {"latin", "ISO 8859-1", "en", CharsetKind::Iso8859_1},
    {"ascii", "ISO 646 IRV", "en", CharsetKind::Iso646},
    {"japanese", "RIS 506", "ja", CharsetKind::RisShiftJis},
    {"chinese", "GB 2312-80", "zh", CharsetKind::GbChinese},
    {"chinese_big5", "Big5", "zh", CharsetKind::Big5},
    {"korean", "KSC 5601-1989", "ko", CharsetKind::KscKorean},
    {"latin_esc", "ISO 8859-1 with ESC", "en", CharsetKind::Iso8859_1Esc},
}};

bool opens_as_web_link(std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); }

CommandResult open_url(Args& a, const Context& ctx, const CallInfo&) {
  const std::string& url = a.text("url");
  // The link is judged before the port, so a refused scheme gets its localized message even where
  // no opener is set.
  if (!opens_as_web_link(url)) return fail(msg::localized_message(a.lang(), msg::DesktopText::OnlyHttpLinks));
  if (!ctx.open_link) return fail(kPortMissingText);
  if (auto error = ctx.open_link(url)) return fail(*error);
  return reply_null();
}

// Answers one inner list per text, in the order of the texts, so the caller can match them by
// index. With two texts and a charset name that is not recognised the reply is [[],[]], the same
// as when both texts encode fully.
CommandResult unencodable_chars(Args& a, const Context&, const CallInfo&) {
  const std::vector<std::string>& texts = a.texts("texts");
  const std::optional<CharacterSet> cs = sacd::charset_from_name(a.text("charSet"));
  return write_json_text([&](json::CompactWriter& w) {
    w.begin_array();
    for (const std::string& text : texts) {
      w.element();
      w.begin_array();
      if (cs) {
        for (char32_t c : sacd::find_unencodable_chars(*cs, text)) {
          w.element();
          w.string(sacd::to_utf8(c));
        }
      }
      w.end_array();
    }
    w.end_array();
  });
}

// Problems are the answer and not a failure: a project that has some still gets a successful reply
// listing them.
CommandResult validate_fields(Args& a, const Context&, const CallInfo&) {
  const std::vector<Problem> problems = project_problems(a.project("project"), a.russian());
  return write_json_text([&](json::CompactWriter& w) { write_json(w, std::span<const Problem>(problems)); });
}

CommandResult save_settings(Args& a, const Context& ctx, const CallInfo&) {
  const Settings& cfg = a.settings("cfg");
  if (auto stored = store_settings(ctx.settings_dir, cfg); !stored) {
    // The command takes no lang argument, so a failure is told in the language of the settings
    // being saved, although they were not stored.
    const msg::Lang lang = lang_of(cfg.language);
    const auto path = settings_path(ctx.settings_dir);
    // When settings_path gives no path, the message shows the one recorded in the error.
    return fail(msg::localized_message(
        lang, msg::DesktopText::SettingsWriteFailed,
        {{"path", path ? path->string() : stored.error().path},
         {"cause", msg::io_write_cause(lang, stored.error())}}));
  }
  return reply_null();
}

// Raises the flag and returns without waiting for a run to end. The flag stays up until a later
// run lowers it, AuthorRuns::start() for the author flag and measure_channels_whole for the other,
// so a cancel sent while nothing runs does not stop the next run.
CommandResult cancel(std::atomic<bool>& flag) {
  flag.exchange(true);
  return reply_null();
}

}  // namespace

BackendInfo backend_info() {
  return BackendInfo{std::string(kAppName), std::string(kAppVersion), std::string(sacd::desktop::kAppAuthor),
                     std::string(kBuildTarget), kBuildTime};
}

ImageSizeDto image_size_report(msg::Lang lang, std::uint64_t bytes) {
  msg::ImageSizeLines lines = msg::image_size_lines(lang, bytes);
  return ImageSizeDto{{std::move(lines.size), std::move(lines.fit)}, std::move(lines.too_big)};
}

// The argument keys declared here are the ones the handlers ask Args for, such as "charSet" in
// unencodable_chars, so a renamed key has to change in both places.
void register_inline_commands(Router& router) {
  router.add("open_url", {{"url", ArgType::Text}, {"lang", ArgType::Text}}, Runs::Inline, open_url);
  router.add("unencodable_chars", {{"texts", ArgType::TextList}, {"charSet", ArgType::Text}}, Runs::Inline,
              unencodable_chars);
  router.add("image_size_report", {{"sizeBytes", ArgType::U64}, {"lang", ArgType::Text}}, Runs::Inline,
              [](Args& a, const Context&, const CallInfo&) -> CommandResult {
                return to_json(image_size_report(a.lang(), a.u64("sizeBytes")));
              });
  router.add("backend_info", {}, Runs::Inline,
              [](Args&, const Context&, const CallInfo&) -> CommandResult { return to_json(backend_info()); });
  router.add("language_options", {}, Runs::Inline, [](Args&, const Context&, const CallInfo&) -> CommandResult {
                return write_json_text([](json::CompactWriter& w) {
                  w.begin_array();
                  for (const LanguageRow& row : kLanguageRows) {
                    w.element();
                    write_json(w, LanguageOption{std::string(row.id), std::string(row.label), std::string(row.code),
                                                 CharacterSet::named(row.charset)});
                  }
                  w.end_array();
                });
              });
  router.add("validate_fields", {{"project", ArgType::Project}, {"lang", ArgType::Text}}, Runs::Inline,
              validate_fields);
  router.add("cancel_author", {}, Runs::Inline,
              [](Args&, const Context&, const CallInfo&) { return cancel(AUTHOR_CANCEL); });
  router.add("cancel_channels_whole", {}, Runs::Inline,
              [](Args&, const Context&, const CallInfo&) { return cancel(WHOLE_CANCEL); });
  // load_settings hands back plain settings with no error beside them, so this command has no
  // failure reply of its own.
  router.add("get_settings", {}, Runs::Inline, [](Args&, const Context& ctx, const CallInfo&) -> CommandResult {
                const Settings s = load_settings(ctx.settings_dir);
                return write_json_text([&](json::CompactWriter& w) { write_settings(w, s); });
              });
  router.add("save_settings", {{"cfg", ArgType::Settings}}, Runs::Inline, save_settings);
}

}  // namespace velnomar::gui
