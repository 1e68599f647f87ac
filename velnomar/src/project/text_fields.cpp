/*
 * Gives numbered access to the text members of the three text record types, and to the key of each
 * member. Both come from the record's table in the detail namespace, so a field's number selects
 * its pointer and its key alike.
 */
#include "velnomar/project/text_fields.h"

#include <tuple>

#include "codec.h"
#include "records.h"

namespace velnomar::project {
namespace {

// The member list of the record's reading table, so that the numbering is the
// project file's own member order and cannot drift from it.
template <class R, std::size_t N>
std::array<const std::string*, N> fields_of(const R& record) {
  std::array<const std::string*, N> out{};
  std::apply(
      [&](const auto&... field) {
        // Stops the build when the table and the declared field count disagree, which would
        // otherwise leave null entries or write past the array.
        static_assert(sizeof...(field) == N);
        std::size_t i = 0;
        ((out[i++] = &(record.*(std::remove_cvref_t<decltype(field)>::member))), ...);
      },
      detail::Record<R>::fields);
  return out;
}

}  // namespace

std::array<const std::string*, kMasterTextFieldCount> master_text_fields(const MasterTextLocale& locale) {
  return fields_of<MasterTextLocale, kMasterTextFieldCount>(locale);
}
std::array<const std::string*, kTrackTextFieldCount> track_text_fields(const TrackTextFields& fields) {
  return fields_of<TrackTextFields, kTrackTextFieldCount>(fields);
}
std::array<const std::string*, kAreaTextFieldCount> area_text_fields(const AreaTextLocale& locale) {
  return fields_of<AreaTextLocale, kAreaTextFieldCount>(locale);
}

// The enumerator is used directly as an index with no range check, so enumerator order must match
// the table order.
std::string_view master_text_field_key(MasterTextField field) {
  return detail::record_keys<MasterTextLocale>[std::size_t(field)];
}
std::string_view track_text_field_key(TrackTextField field) {
  return detail::record_keys<TrackTextFields>[std::size_t(field)];
}
std::string_view area_text_field_key(AreaTextField field) {
  return detail::record_keys<AreaTextLocale>[std::size_t(field)];
}

}  // namespace velnomar::project
