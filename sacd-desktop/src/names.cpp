/*
 * Turns a naming mask with %-delimited tokens, and the values set for them, into one file name.
 * render_mask cuts the mask into pieces, drops brackets around missing values, joins the rest,
 * tidies blanks and separators, and hands the result to sanitize_file_name. The order counts:
 * brackets are judged while literals and values are still apart, and separators are merged only
 * once runs of blanks are single ones.
 */
#include "sacd/desktop/names.h"

#include <algorithm>
#include <vector>

#include "generated/alnum_table.h"
#include "sacd/base/utf8.h"
#include "sacd/text/text_helpers.h"

namespace sacd::desktop {
namespace {

// Missing keeps its place among the pieces although it has no text, so that drop_empty_brackets
// can find the literals around it.
enum class PieceKind { Literal, Value, Missing };

struct Piece {
  PieceKind kind;
  std::string text;
};

std::vector<Piece> cut_mask(std::string_view mask, const MaskValues& values) {
  std::vector<Piece> pieces;
  auto literal = [&](std::string_view t) {
    if (!t.empty()) pieces.push_back({PieceKind::Literal, std::string(t)});
  };
  std::size_t pos = 0;
  while (pos < mask.size()) {
    std::size_t open = mask.find('%', pos);
    std::size_t close = open == std::string_view::npos ? open : mask.find('%', open + 1);
    if (close == std::string_view::npos) {
      literal(mask.substr(pos));
      break;
    }
    literal(mask.substr(pos, open - pos));
    std::string_view token = mask.substr(open, close - open + 1);
    if (auto slot = MaskValues::slot(token)) {
      const auto& value = values.values[*slot];
      if (!MASK_TOKENS[*slot].per_track && value && !value->empty())
        pieces.push_back({PieceKind::Value, *value});
      else
        pieces.push_back({PieceKind::Missing, {}});
    } else {
      // An unknown token stays as written, its closing "%" used up with it. In "50% of %x%" the
      // first pair is "% of %"; if the table lacks that, the rest, "x%", has no pair and is
      // literal too.
      literal(token);
    }
    pos = close + 1;
  }
  return pieces;
}

std::string_view trim_end(std::string_view t) {
  std::string_view trimmed = trim_white_space(t);
  return t.substr(0, static_cast<std::size_t>(trimmed.data() - t.data()) + trimmed.size());
}

std::string_view trim_start(std::string_view t) {
  std::string_view trimmed = trim_white_space(t);
  return trimmed.empty() ? trimmed : t.substr(static_cast<std::size_t>(trimmed.data() - t.data()));
}

bool is_pair(char open, char close) {
  return (open == '(' && close == ')') || (open == '[' && close == ']') || (open == '{' && close == '}');
}

// A missing value between "(" and ")" takes the brackets with it.
void drop_empty_brackets(std::vector<Piece>& pieces) {
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    // Both neighbours must be literals, so a bracket that came in with a value is never taken for
    // half of the pair. With the value missing, "Title (" and ") end" become "Title" and " end":
    // the blank before the bracket goes, the one after it stays.
    if (pieces[i].kind != PieceKind::Missing || pieces[i - 1].kind != PieceKind::Literal ||
        pieces[i + 1].kind != PieceKind::Literal)
      continue;
    std::string_view before = trim_end(pieces[i - 1].text);
    std::string_view after = trim_start(pieces[i + 1].text);
    if (before.empty() || after.empty() || !is_pair(before.back(), after.front())) continue;
    std::string new_before(trim_end(before.substr(0, before.size() - 1)));
    std::string new_after(after.substr(1));
    pieces[i - 1].text = std::move(new_before);
    pieces[i + 1].text = std::move(new_after);
  }
}

void collapse_blanks(std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out.push_back(c);
  }
  s = std::move(out);
}

void merge_separators(std::string& s) {
  static constexpr std::string_view kDouble = " - - ";
  // One pass is not enough, since a match uses up the blank the next one would start with: "a - -
  // - b" becomes "a - - b", and only the second pass gives "a - b". Each pass shortens the text,
  // so the loop ends.
  while (s.find(kDouble) != std::string::npos) {
    std::string out;
    std::size_t pos = 0;
    for (std::size_t at; (at = s.find(kDouble, pos)) != std::string::npos; pos = at + kDouble.size()) {
      out.append(s, pos, at - pos);
      out.append(" - ");
    }
    out.append(s, pos);
    s = std::move(out);
  }
}

std::string_view strip_blanks_and_dashes(std::string_view t) {
  std::size_t first = t.find_first_not_of(" -");
  if (first == std::string_view::npos) return {};
  std::size_t last = t.find_last_not_of(" -");
  return t.substr(first, last - first + 1);
}

bool has_letter_or_digit(std::string_view s) {
  bool found = false;
  for_each_char(s, [&](char32_t c) { found = found || is_alphabetic_or_numeric(c); });
  return found;
}

// The longest prefix of at most `limit` bytes that ends at a character boundary
// (malformed bytes count as characters of their own).
std::string_view cut_at_boundary(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return s;
  std::size_t pos = 0;
  std::size_t keep = 0;
  while (pos < s.size()) {
    utf8_next(s, pos);
    // With a limit of 4, "abc" followed by a two-byte character steps through 1, 2, 3 and 5; 5 is
    // past the limit, so 3 bytes are kept.
    if (pos > limit) break;
    keep = pos;
  }
  return s.substr(0, keep);
}

bool is_reserved_device_name(std::string_view stem) {
  std::string upper(stem);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

}  // namespace

std::optional<std::size_t> MaskValues::slot(std::string_view token) {
  for (std::size_t i = 0; i < MASK_TOKENS.size(); ++i)
    if (MASK_TOKENS[i].token == token) return i;
  return std::nullopt;
}

bool MaskValues::set(std::string_view token, std::string value) {
  auto s = slot(token);
  if (!s) return false;
  values[*s] = std::move(value);
  return true;
}

bool is_alphabetic_or_numeric(char32_t c) {
  // upper_bound finds the first range that starts after `c`, so only the range before it can hold
  // `c`. This needs ALNUM_RANGES sorted by `first` and free of overlaps.
  auto it = std::upper_bound(ALNUM_RANGES.begin(), ALNUM_RANGES.end(), c,
                             [](char32_t v, const CodeRange& r) { return v < r.first; });
  return it != ALNUM_RANGES.begin() && c <= std::prev(it)->last;
}

std::string render_mask(std::string_view mask, const MaskValues& values) {
  std::vector<Piece> pieces = cut_mask(mask, values);
  drop_empty_brackets(pieces);
  std::string joined;
  for (const Piece& p : pieces) joined += p.text;  // a missing value holds no text
  collapse_blanks(joined);
  merge_separators(joined);
  // The second trim is for white space other than a blank, such as a tab, that stood behind a
  // stripped dash.
  std::string_view trimmed = trim_white_space(strip_blanks_and_dashes(trim_white_space(joined)));
  std::string name = sanitize_file_name(trimmed);
  return has_letter_or_digit(name) ? name : std::string("disc");
}

std::string sanitize_file_name(std::string_view text) {
  static constexpr std::string_view kForbidden = "<>:\"/\\|?*";
  std::string s(text);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || kForbidden.find(c) != std::string_view::npos) c = '_';
  // Cut before the ends are trimmed, because the cut itself may leave a blank or a dot last.
  std::string_view view = cut_at_boundary(s, kMaxNameBytes);
  std::size_t last = view.find_last_not_of(" .");
  view = last == std::string_view::npos ? std::string_view{} : view.substr(0, last + 1);
  std::size_t first = view.find_first_not_of(' ');
  view = first == std::string_view::npos ? std::string_view{} : view.substr(first);
  if (view.empty()) return "_";
  // Windows reserves device names with an extension too, so the stem ends at the first dot:
  // "nul.tar.gz" becomes "_nul.tar.gz".
  if (!is_reserved_device_name(view.substr(0, view.find('.')))) return std::string(view);
  std::string name;
  name.reserve(view.size() + 1);
  name.push_back('_');
  name.append(view);
  return name;
}

}  // namespace sacd::desktop
