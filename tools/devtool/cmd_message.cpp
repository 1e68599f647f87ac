// velnomar-devtool message <CATALOGUE> <code> <en|ru> [name=value ...]
// Prints the template of one catalogue code filled with the given arguments,
// followed by a line feed.
//
// velnomar-devtool fill-template <template> [name=value ...]
// velnomar-devtool fill-template --json
// Prints a template of the caller's own filled by the same filler, followed by
// a line feed. With --json it reads lines {"template": T, "args": {...}} from
// standard input and prints each result as one JSON string per line; an
// argument's value is a string, or a number, true, false or null as written.
// A line that cannot be read prints null.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "devtool.h"
#include "velnomar/json/reader.h"
#include "velnomar/json/writer.h"
#include "velnomar/messages/messages.h"

namespace velnomar::devtool {
namespace {

namespace msg = velnomar::messages;

// The words from `first` on as name=value arguments; false after the usage line.
bool named_values(std::string_view command, const Args& args, std::size_t first, std::vector<msg::MessageArg>& out) {
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::size_t eq = args[i].find('=');
    if (eq == std::string::npos) {
      usage_error(command, "argument " + args[i] + " is not name=value");
      return false;
    }
    out.push_back({args[i].substr(0, eq), args[i].substr(eq + 1)});
  }
  return true;
}

int run_message(const Args& args) {
  constexpr std::string_view kName = "message";
  if (args.size() < 3) return usage_error(kName, "expected a catalogue, a code and a language");
  const auto catalogue = msg::parse_catalogue(args[0]);
  if (!catalogue) {
    return usage_error(kName, "unknown catalogue " + args[0] +
                                  " (BUILD_TEXTS, AUDIO_READ_TEXTS, FIELD_LABELS, DESKTOP_TEXTS, SUMMARY_TEXTS, CHANNEL_TEXTS)");
  }
  const auto lang = msg::parse_lang(args[2]);
  const std::string& code_text = args[1];
  if (code_text == "all") {
    // Every code's text, one JSON string a line in code order: a sweep of the
    // whole catalogue in one run.
    if (!lang) return usage_error(kName, "language must be en or ru");
    std::vector<msg::MessageArg> margs;
    if (!named_values(kName, args, 3, margs)) return 2;
    std::string out;
    for (std::size_t code = 0; code < msg::catalogue_size(*catalogue); ++code) {
      json::append_json_string(out, msg::expand_template(msg::catalogue_text(*catalogue, *lang, code), margs));
      out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  std::size_t code = 0;
  const auto [end, ec] = std::from_chars(code_text.data(), code_text.data() + code_text.size(), code);
  if (ec != std::errc() || end != code_text.data() + code_text.size() || code >= msg::catalogue_size(*catalogue)) {
    return usage_error(kName, "code " + code_text + " is not in " + args[0] + " (0-" +
                                  std::to_string(msg::catalogue_size(*catalogue) - 1) + ")");
  }
  if (!lang) return usage_error(kName, "language must be en or ru");
  std::vector<msg::MessageArg> margs;
  if (!named_values(kName, args, 3, margs)) return 2;
  const std::string text = msg::expand_template(msg::catalogue_text(*catalogue, *lang, code), margs);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

// One scalar argument value as text: a string's own characters, anything else
// as its JSON literal. False for lists and objects.
bool value_text(json::Reader& r, std::string& out) {
  switch (r.peek()) {
    case json::Reader::Token::String: return r.read_string(out);
    case json::Reader::Token::Number: {
      json::Number n;
      if (!r.read_number(n)) return false;
      out.assign(n.literal);
      return true;
    }
    case json::Reader::Token::Bool: {
      bool b = false;
      if (!r.read_bool(b)) return false;
      out = b ? "true" : "false";
      return true;
    }
    case json::Reader::Token::Null:
      out = "null";
      return r.read_null();
    default: return false;
  }
}

// One line {"template": T, "args": {...}}: the filled template, or none.
std::optional<std::string> fill_line(std::string_view line) {
  json::Reader r(line);
  std::optional<std::string> tmpl;
  std::vector<msg::MessageArg> margs;
  bool first = true;
  std::string_view key;
  if (!r.begin_object()) return std::nullopt;
  for (int more; (more = r.next_key(first, key)) != 0;) {
    if (more < 0 || !r.colon()) return std::nullopt;
    if (key == "template") {
      std::string t;
      if (r.peek() != json::Reader::Token::String || !r.read_string(t)) return std::nullopt;
      tmpl = std::move(t);
    } else if (key == "args") {
      bool first_arg = true;
      std::string_view name;
      if (!r.begin_object()) return std::nullopt;
      for (int arg; (arg = r.next_key(first_arg, name)) != 0;) {
        msg::MessageArg a{std::string(name), {}};
        if (arg < 0 || !r.colon() || !value_text(r, a.value)) return std::nullopt;
        margs.push_back(std::move(a));
      }
      if (!r.end_object()) return std::nullopt;
    } else if (!r.skip_value()) {
      return std::nullopt;
    }
  }
  if (!r.end_object() || !r.finish() || !tmpl) return std::nullopt;
  return msg::expand_template(*tmpl, margs);
}

int run_fill_template(const Args& args) {
  constexpr std::string_view kName = "fill-template";
  if (args.size() == 1 && args[0] == "--json") {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.empty()) continue;
      const std::optional<std::string> text = fill_line(line);
      std::string out;
      if (text) {
        json::append_json_string(out, *text);
      } else {
        out = "null";
      }
      out += '\n';
      std::fwrite(out.data(), 1, out.size(), stdout);
    }
    return 0;
  }
  if (args.empty() || args[0].starts_with("--")) return usage_error(kName, "expected a template, or --json alone");
  std::vector<msg::MessageArg> margs;
  if (!named_values(kName, args, 1, margs)) return 2;
  const std::string text = msg::expand_template(args[0], margs);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace

VELNOMAR_DEVTOOL_COMMAND("fill-template", "<template> [name=value ...] | --json", run_fill_template);
VELNOMAR_DEVTOOL_COMMAND("message", "<CATALOGUE> <code|all> <en|ru> [name=value ...]", run_message);

}  // namespace velnomar::devtool
