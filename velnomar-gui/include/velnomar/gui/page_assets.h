// The desktop page's files, compiled into the program Brotli-compressed and
// decompressed one at a time when the web view (or desktop-serve) asks.
//
// The table holds the page files that exist in gui-src/ when the program is
// built, each under its key: its file name with a leading slash
// ("/index.html"). Only these keys are ever served; any other path, in any
// spelling ("/MAIN.JS", "/../styles.css"), is not found and nothing is read
// from disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velnomar::gui {

struct PageAsset {
  std::string_view key;                     // "/main.js"
  std::span<const std::uint8_t> compressed;  // Brotli stream
  std::size_t size = 0;                     // length once decompressed
};

// Every key the page may have, in the order index.html loads them after
// itself; a key whose file did not exist at build time is not embedded.
std::span<const std::string_view> page_keys();

// The embedded files, in no particular order.
std::span<const PageAsset> page_assets();

// The embedded file with exactly this key.
const PageAsset* find_page_asset(std::string_view key);

// The key a request path names: "" and "/" name "/index.html"; a query or
// fragment is dropped; every other path is its own key.
std::string page_key_for_path(std::string_view path);

// "text/html", "text/css" or "text/javascript" by the key's extension;
// "application/octet-stream" for anything else.
std::string_view page_content_type(std::string_view key);

// The file's bytes; an error text when the stream is damaged or its length
// differs from the recorded one.
std::expected<std::string, std::string> decompress_page_asset(const PageAsset& asset);

struct PageFile {
  std::string_view content_type;
  std::string bytes;
};

// What a request for `path` gets: the decompressed file, or none (not found).
std::optional<PageFile> serve_page_file(std::string_view path);

}  // namespace velnomar::gui
