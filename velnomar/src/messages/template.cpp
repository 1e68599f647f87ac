// The template filler and the plural rules.
//
// Two passes over the template. Both find a placeholder the same way: the
// first "{" from the current position, then the first "}" after it; the inner
// text between them may hold "{" but never "}". Nothing is escaped, so "{{x}"
// is a placeholder whose inner text is "{x". A "{" with no "}" after it ends
// the pass and the rest is copied unchanged.
//   1. Plural pass: a placeholder "name:form|form[|form]" is replaced by one
//      form when the first argument called `name` holds an unsigned 64-bit
//      decimal count and there are exactly two or three forms.
//   2. Name pass: "{name}" is replaced by the value of the first argument
//      called `name`. Inserted values are never scanned again.
// Anything that does not fit stays in the text as written, so a mismatch
// between a template and its caller shows in the message instead of failing.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "velnomar/messages/messages.h"

namespace velnomar::messages {
namespace {

const MessageArg* find_arg(std::span<const MessageArg> args, std::string_view name) {
  for (const MessageArg& a : args) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

// Digits only with an optional single leading "+", no blanks, at most 2^64-1.
std::optional<std::uint64_t> parse_count(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (v > (kMax - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return v;
}

// The form that a selector with forms `forms` ("a|b" or "a|b|c") picks for a
// count, or nothing when the form count is not two or three.
std::optional<std::string_view> select_form(std::string_view forms, std::uint64_t n) {
  std::size_t bars = 0;
  for (char c : forms) bars += (c == '|');
  std::size_t index = 0;
  if (bars == 1) {
    index = (n == 1) ? 0 : 1;
  } else if (bars == 2) {
    index = russian_plural_category(n);
  } else {
    return std::nullopt;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = forms.find('|', start) + 1;
  const std::size_t end = forms.find('|', start);
  return forms.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// Walks the placeholders of `text`, copying the text between them to `out` and
// letting `fill` write each placeholder (given its inner text and its whole
// text, braces included).
template <typename Fill>
void scan_placeholders(std::string_view text, std::string& out, Fill fill) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find('{', pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    fill(text.substr(open + 1, close - open - 1), text.substr(open, close - open + 1));
    pos = close + 1;
  }
  if (pos < text.size()) out.append(text.substr(pos));
}

}  // namespace

std::uint8_t russian_plural_category(std::uint64_t n) {
  const std::uint64_t d10 = n % 10;
  const std::uint64_t d100 = n % 100;
  if (d10 == 1 && d100 != 11) return 0;
  if (d10 >= 2 && d10 <= 4 && (d100 < 12 || d100 > 14)) return 1;
  return 2;
}

std::uint8_t plural_category(Lang lang, std::uint64_t n) {
  if (lang == Lang::Russian) return russian_plural_category(n);
  return n == 1 ? 0 : 2;
}

std::string expand_template(std::string_view tmpl, std::span<const MessageArg> args) {
  std::string plural;
  std::string_view after_plural = tmpl;
  if (tmpl.find('{') != std::string_view::npos) {
    plural.reserve(tmpl.size());
    scan_placeholders(tmpl, plural, [&](std::string_view inner, std::string_view whole) {
      const std::size_t colon = inner.find(':');
      if (colon != std::string_view::npos) {
        if (const MessageArg* arg = find_arg(args, inner.substr(0, colon))) {
          if (const auto n = parse_count(arg->value)) {
            if (const auto form = select_form(inner.substr(colon + 1), *n)) {
              plural.append(*form);
              return;
            }
          }
        }
      }
      plural.append(whole);
    });
    after_plural = plural;
  }

  std::string out;
  out.reserve(after_plural.size());
  scan_placeholders(after_plural, out, [&](std::string_view inner, std::string_view whole) {
    if (const MessageArg* arg = find_arg(args, inner)) {
      out.append(arg->value);
    } else {
      out.append(whole);
    }
  });
  return out;
}

std::string expand_template(std::string_view tmpl, std::initializer_list<MessageArg> args) {
  return expand_template(tmpl, std::span<const MessageArg>(args.begin(), args.size()));
}

std::string render_text(std::string_view tmpl, std::span<const MessageArg> args) {
  return expand_template(tmpl, args);
}

std::string render_text(std::string_view tmpl, std::initializer_list<MessageArg> args) {
  return expand_template(tmpl, args);
}

std::optional<Lang> parse_lang(std::string_view text) {
  if (text == "en") return Lang::English;
  if (text == "ru") return Lang::Russian;
  return std::nullopt;
}

}  // namespace velnomar::messages
