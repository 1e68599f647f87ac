// Output-file names: masks with %token% placeholders ("%albumartist% - %album%
// (%year%)") filled from a set of values, and names that Windows accepts as one
// file-name component.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sacd::desktop {

struct MaskToken {
  std::string_view token;  // with both % signs, matched exactly and with case
  bool per_track;          // never filled when naming a whole disc
};

inline constexpr std::size_t kMaskTokenCount = 16;

// The placeholders in the order the settings page shows them as buttons.
inline constexpr std::array<MaskToken, kMaskTokenCount> MASK_TOKENS = {{
    {"%albumartist%", false}, {"%album%", false},     {"%year%", false},        {"%catalog%", false},
    {"%disc%", false},        {"%genre%", false},     {"%publisher%", false},   {"%area%", false},
    {"%format%", false},      {"%track%", true},      {"%totaltracks%", true},  {"%title%", true},
    {"%artist%", true},       {"%composer%", true},   {"%lyricist%", true},     {"%isrc%", true},
}};

// One optional value per token, in the order of MASK_TOKENS; an absent or empty
// value is missing.
struct MaskValues {
  std::array<std::optional<std::string>, kMaskTokenCount> values;

  // The slot of a token ("%album%"); none for a text that is no token.
  static std::optional<std::size_t> slot(std::string_view token);
  // Sets the value of a token; false when the token is unknown.
  bool set(std::string_view token, std::string value);
};

// Longest name component kept by sanitize_file_name, in bytes, before the
// reserved-name prefix: far enough below the usual 255-byte limit of file
// systems to leave room for an extension.
inline constexpr std::size_t kMaxNameBytes = 200;

// Fills the mask, drops missing values with the brackets and separators around
// them and sanitizes the result; "disc" when no letter or digit is left.
std::string render_mask(std::string_view mask, const MaskValues& values);

// Makes a text one safe Windows file-name component (never empty): the
// characters <>:"/\|?* and controls become "_", the text is cut to
// kMaxNameBytes at a character boundary, trailing blanks and dots and leading
// blanks go, and reserved device names (CON, NUL, COM1...) get a "_" in front.
std::string sanitize_file_name(std::string_view text);

// True for a character that is Unicode Alphabetic or of category Nd, Nl or No.
bool is_alphabetic_or_numeric(char32_t c);

}  // namespace sacd::desktop
