/*
 * Turns a build error into text in two forms: a message in the asked language, for the user, and a
 * fixed dump of the error's name and fields, for diagnosis. Both methods pick the text by the kind
 * of error the object holds.
 */
#include "velnomar/build/build_error.h"

#include "sacd/base/debug_fmt.h"

namespace velnomar::build {

using messages::BuildText;

std::string BuildError::message(messages::Lang lang) const {
  return visit(common::overloaded{
      [&](const BlockBuild& e) {
        return messages::render_build_text(lang, BuildText::BlockBuildFailed,
                                           {{"what", e.what}, {"detail", e.detail}});
      },
      [&](const FormatLimitExceeded& e) {
        // This kind carries no detail, so the message gets "what" alone, and its text is the
        // address overflow one.
        return messages::render_build_text(lang, BuildText::AddressOverflow, {{"what", e.what}});
      },
      [&](const BridgeBuildFailed& e) {
        return messages::render_build_text(lang, BuildText::BridgeBuildFailed,
                                           {{"what", e.what}, {"detail", e.detail}});
      },
  });
}

std::string BuildError::debug() const {
  // The dump takes no language, so it reads the same whatever language the user has.
  return visit(common::overloaded{
      [](const BlockBuild& e) { return sacd::DebugStruct("BlockBuild").str("detail", e.detail).str("what", e.what).finish(); },
      [](const FormatLimitExceeded& e) { return sacd::DebugStruct("FormatLimitExceeded").str("what", e.what).finish(); },
      [](const BridgeBuildFailed& e) {
        return sacd::DebugStruct("BridgeBuildFailed").str("detail", e.detail).str("what", e.what).finish();
      },
  });
}

}  // namespace velnomar::build
