#include "velnomar/build_error/build_error.h"

#include <fmt/format.h>

#include "sacd/base/debug_fmt.h"

namespace velnomar::build {

using sacd::DebugStruct;
using sacd::debug_list;
using sacd::debug_num_list;
using sacd::debug_quote;

using velnomar::messages::BuildText;
using velnomar::messages::render_build_text;

namespace {
const char* io_reason_name(IoReason r) {
  switch (r) {
    case IoReason::Truncated: return "Truncated";
    case IoReason::NotFound: return "NotFound";
    case IoReason::PermissionDenied: return "PermissionDenied";
    case IoReason::Other: break;
  }
  return "Other";
}

// Tracks are shown counted from 1, as the user numbers them.
std::string shown_track(std::uint64_t track) { return std::to_string(track + 1); }
}  // namespace

std::string BuildError::message(velnomar::messages::Lang lang, std::span<const project::AreaKind> area_kinds) const {
  return build_error_message(*this, lang, area_kinds);
}

std::string build_error_message(const BuildError& error, messages::Lang lang,
                                std::span<const project::AreaKind> /*area_kinds*/) {
  return error.visit(common::overloaded{
      [&](const build_error::TrackDffUnreadable& e) {
        return render_build_text(lang, BuildText::TrackAudioUnusable,
                                 {{"track", shown_track(e.track)}, {"cause", e.error.text()}});
      },
      [&](const build_error::TrackDsfUnreadable& e) {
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
      // The remaining variants are shown in their debug form until their texts are wired.
      [&](const auto&) { return error.debug(); },
  });
}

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
        return DebugStruct("BridgeBuildFailed").str("detail", e.detail).str("what", e.what).finish();
      },
      [](const build_error::BuildCancelled&) { return std::string("BuildCancelled"); },
      [](const build_error::BuildFileIo& e) {
        return DebugStruct("BuildFileIo").str("step", e.step).raw("reason", io_reason_name(e.reason)).finish();
      },
      [](const build_error::EditMasterUnusable& e) { return DebugStruct("EditMasterUnusable").raw("error", e.error.debug()).finish(); },
      [](const build_error::ChannelPlacement& e) {
        return DebugStruct("ChannelPlacement").raw("kind", e.kind.debug()).num("area", e.area).num("track", e.track).finish();
      },
      [](const build_error::DsfLayoutUndescribable& e) {
        return DebugStruct("DsfLayoutUndescribable").raw("positions", debug_num_list(e.positions)).num("area", e.area).num("track", e.track).finish();
      },
      [](const build_error::DstEncodeFailed& e) {
        return DebugStruct("DstEncodeFailed").str("detail", e.detail).num("frame", e.frame).finish();
      },
      [](const build_error::TextField& e) {
        const std::string kind = e.kind.visit(common::overloaded{
            [](const text_field::FieldTooLong& k) { return DebugStruct("FieldTooLong").num("actual", k.actual).num("limit", k.limit).finish(); },
            [](const text_field::CharacterNotEncodable& k) {
              return DebugStruct("CharacterNotEncodable").chr("character", k.character).num("charset_code", k.charset_code).finish();
            },
        });
        return DebugStruct("TextField").raw("kind", kind).str("field", e.field).finish();
      },
      [](const build_error::TextChannelLimit& e) { return DebugStruct("TextChannelLimit").num("count", e.count).finish(); },
      [](const build_error::GenreLimit& e) { return DebugStruct("GenreLimit").num("count", e.count).finish(); },
      [](const build_error::NotIso639Language& e) { return DebugStruct("NotIso639Language").str("code", e.code).finish(); },
      [](const build_error::UnwrittenLanguage& e) { return DebugStruct("UnwrittenLanguage").str("code", e.code).finish(); },
      [](const build_error::AreaTrackCount& e) { return DebugStruct("AreaTrackCount").num("count", e.count).finish(); },
      [](const build_error::FrameFormatUnsupported& e) { return DebugStruct("FrameFormatUnsupported").num("value", e.value).finish(); },
      [](const build_error::AreaChannelCount& e) { return DebugStruct("AreaChannelCount").num("count", e.count).finish(); },
      [](const build_error::ChannelNameNotInArea& e) {
        return DebugStruct("ChannelNameNotInArea").str("name", e.name).num("area", e.area).num("track", e.track)
            .num("channel", e.channel).num("count", e.count).finish();
      },
      [](const build_error::NoMaxByteRate&) { return std::string("NoMaxByteRate"); },
      [](const build_error::NoAudioArea&) { return std::string("NoAudioArea"); },
      [](const build_error::ProjectRejected& e) {
        return DebugStruct("ProjectRejected").num("issues", e.issues.size()).num("audio_issues", e.audio_issues.size()).finish();
      },
      [](const build_error::LayoutCheckFailed& e) {
        std::vector<std::string> forms;
        for (const auto& p : e.problems) forms.push_back(debug_quote(p));
        return DebugStruct("LayoutCheckFailed").raw("problems", debug_list(forms)).finish();
      },
      [](const build_error::ReadBackFailed& e) { return DebugStruct("ReadBackFailed").str("what", e.what).finish(); },
      [](const build_error::OutputExists& e) { return DebugStruct("OutputExists").str("path", e.path.string()).finish(); },
      [](const build_error::TrackStartCountMismatch& e) {
        return DebugStruct("TrackStartCountMismatch").num("audio", e.audio).num("points", e.points).finish();
      },
  });
}

}  // namespace velnomar::build
