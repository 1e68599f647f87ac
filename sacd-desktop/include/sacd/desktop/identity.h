// Who the programs are: the one place that names the product, its identifier,
// version, description and author. The console's --version, the desktop
// back end's backend_info, the window's class and the installed
// desktop entry and icon (CMake reads the values below from this file) all take
// them from here; the page's About text names the same author, which a test
// holds to this file.
#pragma once

#include <string_view>

namespace sacd::desktop {

// The product's name; also the window's class, which the desktop entry's
// StartupWMClass names.
inline constexpr std::string_view kProductName = "velnomar";
// Reverse-DNS identifier: the desktop entry's file name and the icon's name.
inline constexpr std::string_view kAppIdentifier = "org.brena-volkat.velnomar";
inline constexpr std::string_view kAppVersion = "2.6.0";
inline constexpr std::string_view kAppDescription = "velnomar - author SACD .iso discs from scratch";
inline constexpr std::string_view kAppAuthor = "Brena Volkat";

}  // namespace sacd::desktop
