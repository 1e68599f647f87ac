/*
 * Renders a build failure as text in two forms: a sentence for the user in a chosen language, and
 * a structured dump for logs and tests of the error value. Both methods visit the same set of
 * error alternatives, and neither visitor has a catch-all, so an added alternative needs a handler
 * in each. They share no state and can be called in any order.
 */
#include "sacd/build/build_error.h"

#include "sacd/base/debug_fmt.h"

namespace sacd::build {

using velnomar::messages::BuildText;
using velnomar::messages::render_build_text;

namespace {
// Tracks are shown counted from 1, as the user numbers them.
std::string shown_track(std::uint64_t track) { return std::to_string(track + 1); }
}  // namespace

// Each handler picks a text identifier and fills its named placeholders, so the names given here
// ("track", "cause", "detail" and so on) have to agree with those the message texts use. Nested
// errors are included through their own text(), which takes no language.
std::string BuildError::message(velnomar::messages::Lang lang) const {
  return visit(common::overloaded{
      [&](const build_error::TrackDffUnreadable& e) {
        return render_build_text(lang, BuildText::TrackAudioUnusable,
                                 {{"track", shown_track(e.track)}, {"cause", e.error.text()}});
      },
      [&](const build_error::TrackDsfUnreadable& e) {
        // DFF and DSF failures share one user text; only the cause tells them apart. The debug
        // form keeps the two names distinct.
        return render_build_text(lang, BuildText::TrackAudioUnusable,
                                 {{"track", shown_track(e.track)}, {"cause", e.error.text()}});
      },
      [&](const build_error::TrackNotStereo& e) {
        return render_build_text(lang, BuildText::TrackNotStereo,
                                 {{"track", shown_track(e.track)}, {"channels", std::to_string(e.channels)}});
      },
      [&](const build_error::ChannelSplitFailed& e) {
        return render_build_text(lang, BuildText::TrackChannelSplitFailed, {{"track", shown_track(e.track)}});
      },
      [&](const build_error::AreaEncode& e) {
        return render_build_text(lang, BuildText::AreaEncodeFailed, {{"detail", e.error.text()}});
      },
      [&](const build_error::BlockBuild& e) {
        return render_build_text(lang, BuildText::BlockBuildFailed, {{"what", e.what}, {"detail", e.detail}});
      },
      [&](const build_error::FormatLimitExceeded& e) {
        return render_build_text(lang, BuildText::AddressOverflow, {{"what", e.what}});
      },
      [&](const build_error::BridgeBuildFailed& e) {
        return render_build_text(lang, BuildText::BridgeBuildFailed, {{"what", e.what}, {"detail", e.detail}});
      },
      [&](const build_error::BuildCancelled&) { return render_build_text(lang, BuildText::BuildCancelled); },
  });
}

// Fields hold the stored values, so the track stays counted from 0 here: a stored track of 4
// prints as 4, while message() shows 5.
std::string BuildError::debug() const {
  return visit(common::overloaded{
      [](const build_error::TrackDffUnreadable& e) {
        return DebugStruct("TrackDffUnreadable").raw("error", e.error.debug()).num("track", e.track).finish();
      },
      [](const build_error::TrackDsfUnreadable& e) {
        return DebugStruct("TrackDsfUnreadable").raw("error", e.error.debug()).num("track", e.track).finish();
      },
      [](const build_error::TrackNotStereo& e) {
        return DebugStruct("TrackNotStereo").num("track", e.track).num("channels", e.channels).finish();
      },
      [](const build_error::ChannelSplitFailed& e) { return DebugStruct("ChannelSplitFailed").num("track", e.track).finish(); },
      // The packing failures have no debug form of their own: their fixed text stands in.
      [](const build_error::AreaEncode& e) { return DebugStruct("AreaEncode").str("error", e.error.text()).finish(); },
      [](const build_error::BlockBuild& e) { return DebugStruct("BlockBuild").str("detail", e.detail).str("what", e.what).finish(); },
      [](const build_error::FormatLimitExceeded& e) { return DebugStruct("FormatLimitExceeded").str("what", e.what).finish(); },
      [](const build_error::BridgeBuildFailed& e) {
        // detail and what go in as separate fields, so the dump keeps them apart whatever wording
        // message() puts around them.
        return DebugStruct("BridgeBuildFailed").str("detail", e.detail).str("what", e.what).finish();
      },
      [](const build_error::BuildCancelled&) { return std::string("BuildCancelled"); },
  });
}

}  // namespace sacd::build
