// The page's file keys, shared by the build step that embeds them and the
// table that serves them: the document, its style sheet, then its scripts in
// the order the document loads them.
#pragma once

#include <array>
#include <string_view>

namespace velnomar::gui::page_data {

inline constexpr std::array<std::string_view, 19> kKeys = {
    "/index.html",       "/styles.css",       "/plural-logic.js", "/i18n.js",           "/mask-logic.js",
    "/weblink-logic.js", "/isrc-logic.js",    "/substitute-logic.js", "/charset-names.js", "/help-logic.js",
    "/spec-rules.js",    "/pay-logic.js",     "/run-bar-logic.js", "/project-io.js", "/problems.js",
    "/review.js",        "/field-checks.js",  "/settings-about.js", "/main.js",
};

}  // namespace velnomar::gui::page_data
