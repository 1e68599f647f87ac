/*
 * Compares the page files built into the program with the sources under gui-src. The key list
 * drives the first two tests: a key whose file exists must have an embedded asset that
 * decompresses to that file's bytes, and index.html must name the files in key order. The other
 * tests send request paths through the mapping from path to key to served bytes and content type,
 * and give the decompressor damaged streams. They share only the constant folder path, so they can
 * run in any order.
 */
#include "velnomar/gui/page_assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "velnomar/testsupport/testsupport.h"

namespace velnomar::gui {
namespace {

namespace ts = velnomar::testsupport;

const std::string kPageDir = std::string(VELNOMAR_SOURCE_DIR) + "/gui-src";

// The build embeds exactly the page files that exist, each decompressing to
// the bytes of its source file.
TEST(PageAssets, EveryExistingPageFileIsEmbeddedAndDecompressesToItsSource) {
  std::vector<std::string_view> expected;
  // Keys start with a slash, so a key joined to the folder gives the file's path. A key without a
  // file is passed over.
  for (const std::string_view key : page_keys()) {
    if (std::filesystem::exists(kPageDir + std::string(key))) expected.push_back(key);
  }
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(page_assets().size(), expected.size());
  for (const std::string_view key : expected) {
    SCOPED_TRACE(key);
    const PageAsset* asset = find_page_asset(key);
    ASSERT_NE(asset, nullptr);
    auto bytes = decompress_page_asset(*asset);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    EXPECT_EQ(*bytes, ts::read_file(kPageDir + std::string(key)));
    // Strict on purpose of the check: a page file that compression fails to shrink fails the test.
    EXPECT_LT(asset->compressed.size(), asset->size);
  }
}

// index.html is titled "velnomar" and loads the style sheet and then every
// other page file in the order of the keys.
TEST(PageAssets, TheDocumentLoadsTheOtherFilesInOrder) {
  const std::string index = ts::read_file(kPageDir + "/index.html");
  EXPECT_NE(index.find("<title>velnomar</title>"), std::string::npos);
  // Moves past each match, so a reference standing before the previous one is not found and counts
  // as missing.
  std::size_t at = 0;
  for (const std::string_view key : page_keys().subspan(1)) {
    // "/main.js" must appear as <script src="main.js"></script>; an added attribute such as defer
    // would break the match.
    const std::string ref = key.ends_with(".css") ? "href=\"" + std::string(key.substr(1)) + "\""
                                                  : "<script src=\"" + std::string(key.substr(1)) + "\"></script>";
    const std::size_t found = index.find(ref, at);
    ASSERT_NE(found, std::string::npos) << ref << " missing or out of order";
    at = found + ref.size();
  }
}

// Lookup is exact: case, doubled slashes and percent escapes are not normalised, while an empty
// path, "/" and a query or fragment still reach index.html.
TEST(PageAssets, RequestPathsFindOnlyTheKeys) {
  struct Case {
    std::string_view path;
    std::string_view content_type;  // empty: not found
  };
  const std::vector<Case> cases = {
      {"/", "text/html"},
      {"", "text/html"},
      {"/index.html", "text/html"},
      {"/index.html?x=1#top", "text/html"},
      {"/spec-rules.js", "text/javascript"},
      {"/x.js", ""},
      {"/../spec-rules.js", ""},
      {"/SPEC-RULES.JS", ""},
      {"spec-rules.js", ""},
      {"/spec-rules.js/", ""},
      {"//spec-rules.js", ""},
      {"/%73pec-rules.js", ""},
      {"/tests/page.mjs", ""},
      {"/CMakeLists.txt", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto file = serve_page_file(c.path);
    if (c.content_type.empty()) {
      EXPECT_FALSE(file.has_value());
    } else {
      ASSERT_TRUE(file.has_value());
      EXPECT_EQ(file->content_type, c.content_type);
      EXPECT_EQ(file->bytes, ts::read_file(kPageDir + page_key_for_path(c.path)));
    }
  }
}

TEST(PageAssets, ContentTypeFollowsTheExtension) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"/index.html", "text/html"},   {"/styles.css", "text/css"},
      {"/main.js", "text/javascript"}, {"/i18n.js", "text/javascript"},
      {"/notes.txt", "application/octet-stream"}, {"/index.htm", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(page_content_type(key), type) << key;
}

TEST(PageAssets, DamagedOrMisrecordedStreamsAreRefused) {
  const PageAsset* asset = find_page_asset("/index.html");
  ASSERT_NE(asset, nullptr);
  std::vector<std::uint8_t> cut(asset->compressed.begin(), asset->compressed.end());
  cut.resize(cut.size() / 2);
  std::vector<std::uint8_t> flipped(asset->compressed.begin(), asset->compressed.end());
  // XOR with a nonzero mask changes the byte whatever its value was.
  flipped[flipped.size() / 2] ^= 0x5a;
  // The recorded size must match exactly, so one byte less and one byte more are both refused for
  // an intact stream.
  const std::vector<PageAsset> refused = {
      {asset->key, cut, asset->size},
      {asset->key, asset->compressed, asset->size - 1},
      {asset->key, asset->compressed, asset->size + 1},
  };
  for (const PageAsset& b : refused) EXPECT_FALSE(decompress_page_asset(b).has_value()) << b.compressed.size();
  // A flipped byte may still form a stream; it never gives the file back.
  const auto damaged = decompress_page_asset({asset->key, flipped, asset->size});
  if (damaged) {
    EXPECT_NE(*damaged, ts::read_file(kPageDir + "/index.html"));
  }
}

}  // namespace
}  // namespace velnomar::gui
