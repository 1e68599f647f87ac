/*
 * Turns the byte count of a disc image into the lines shown about its size. The count is rounded
 * up to whole sectors, and the comparison with the dual-layer capacity is made in sectors, not in
 * the rounded gigabytes shown. Numbers are formatted first and then passed as named arguments to
 * templates of the summary catalogue, so wording and digit grouping follow the language. The size
 * and fit lines are filled on each call, the warning just when the image exceeds a dual-layer
 * disc.
 */
#include "velnomar/messages/image_size.h"

#include <fmt/format.h>

namespace velnomar::messages {
namespace {

// Must agree with the 2048.0 in sectors_gb_text, or the sector counts and the gigabytes beside
// them would describe different sizes.
constexpr std::uint64_t kSectorBytes = 2048;

// Divides as double, so the fraction survives to be rounded: 4,700,000,000 over 1,000,000,000
// gives "4.7". unit must not be zero; the callers pass constants.
std::string one_decimal(std::uint64_t value, std::uint64_t unit) {
  return fmt::format("{:.1f}", static_cast<double>(value) / static_cast<double>(unit));
}

}  // namespace

// Units are decimal, and the switch is made on the exact byte count: 650,000,000 gives 650.0 with
// the megabyte unit, 1,000,000,000 gives 1.0 with the gigabyte unit.
std::string size_text(Lang lang, std::uint64_t bytes) {
  if (bytes >= 1'000'000'000) return one_decimal(bytes, 1'000'000'000) + " " + summary_text(lang, SummaryText::UnitGb);
  return one_decimal(bytes, 1'000'000) + " " + summary_text(lang, SummaryText::UnitMb);
}

ImageSizeLines image_size_lines(Lang lang, std::uint64_t bytes) {
  // Rounds up, because a partly filled sector still takes a whole one: 4096 bytes are 2 sectors,
  // 4097 are 3. Adding the remainder test after the division cannot overflow, whereas adding 2047
  // to bytes first could wrap near the top of the range.
  const std::uint64_t sectors = bytes / kSectorBytes + (bytes % kSectorBytes != 0 ? 1 : 0);
  // Formatted once, since both the fit advice and the warning below quote the dual-layer capacity.
  const std::string dual = grouped_number_text(lang, kDualLayerSectors);
  const std::string dual_gb = sectors_gb_text(kDualLayerSectors);
  ImageSizeLines out;
  // Sectors and bytes are passed twice: grouped for reading, and as plain digits under the _count
  // names, where separators would get in the way of treating the text as a number.
  out.size = render_summary_text(lang, SummaryText::SizeLine,
                                 {{"size", size_text(lang, bytes)},
                                  {"sectors", grouped_number_text(lang, sectors)},
                                  {"sector_count", std::to_string(sectors)},
                                  {"bytes", grouped_number_text(lang, bytes)},
                                  {"byte_count", std::to_string(bytes)}});
  out.fit = render_summary_text(lang, SummaryText::FitAdvice,
                                {{"single", grouped_number_text(lang, kSingleLayerSectors)},
                                 {"single_gb", sectors_gb_text(kSingleLayerSectors)},
                                 {"dual", dual},
                                 {"dual_gb", dual_gb}});
  // An image of exactly kDualLayerSectors still fits, hence the strict comparison. Otherwise
  // too_big keeps its default value.
  if (sectors > kDualLayerSectors) {
    out.too_big = render_summary_text(lang, SummaryText::LargerThanDualLayer, {{"dual", dual}, {"dual_gb", dual_gb}});
  }
  return out;
}

}  // namespace velnomar::messages
