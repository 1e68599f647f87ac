/*
 * Serves the page's files from a table of brotli-compressed data built into the program.
 * serve_page_file turns the request's path into a key, finds the entry, unpacks it and adds the
 * content type. No unpacked copy is kept here, so each request unpacks its file again.
 */
#include "velnomar/gui/page_assets.h"

#include <brotli/decode.h>

#include "page_keys.h"
#include "page_table.h"

namespace velnomar::gui {

std::span<const std::string_view> page_keys() { return page_data::kKeys; }

std::span<const PageAsset> page_assets() { return page_data::embedded(); }

const PageAsset* find_page_asset(std::string_view key) {
  for (const PageAsset& asset : page_data::embedded()) {
    if (asset.key == key) return &asset;
  }
  return nullptr;
}

std::string page_key_for_path(std::string_view path) {
  // "/main.js?v=2" becomes "/main.js", and "/?x" becomes "/" and then "/index.html". Without
  // either sign the whole path stays.
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty() || path == "/") return "/index.html";
  return std::string(path);
}

std::string_view page_content_type(std::string_view key) {
  if (key.ends_with(".html")) return "text/html";
  if (key.ends_with(".css")) return "text/css";
  if (key.ends_with(".js")) return "text/javascript";
  return "application/octet-stream";
}

std::expected<std::string, std::string> decompress_page_asset(const PageAsset& asset) {
  std::string out(asset.size, '\0');
  // Goes in as the buffer's capacity and comes back as the bytes written. Data longer than the
  // recorded size fails in the decoder; shorter data is caught by the length check.
  std::size_t size = out.size();
  const BrotliDecoderResult result =
      BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &size,
                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS) {
    return std::unexpected("the page file " + std::string(asset.key) + " is damaged");
  }
  if (size != asset.size) {
    return std::unexpected("the page file " + std::string(asset.key) + " has the wrong length");
  }
  return out;
}

std::optional<PageFile> serve_page_file(std::string_view path) {
  const PageAsset* asset = find_page_asset(page_key_for_path(path));
  if (asset == nullptr) return std::nullopt;
  auto bytes = decompress_page_asset(*asset);
  // A damaged file looks the same to the caller as an unknown one; the error text is dropped.
  if (!bytes) return std::nullopt;
  return PageFile{page_content_type(asset->key), std::move(*bytes)};
}

}  // namespace velnomar::gui
