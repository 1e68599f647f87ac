// What the report tests share: an image in memory with its typed disc, a sink
// that keeps the report, and a describer table whose every slot answers with
// an empty block (so that a test sees the frame, whatever the describers of
// the build show).
#pragma once

#include <cstring>
#include <string>

#include "sacd/disc_doc/describers.h"
#include "sacd/disc_doc/disc_doc.h"
#include "sacd/layout/image_reader.h"

namespace sacd::disc_doc::test {

struct KeepingSink final : ReportSink {
  std::string text;
  std::optional<IoError> write(std::string_view t) override {
    text += t;
    return std::nullopt;
  }
  std::optional<IoError> flush() override { return std::nullopt; }
};

struct MemoryDisc {
  Bytes bytes;
  TypedDisc disc;
  explicit MemoryDisc(Bytes b) : bytes(std::move(b)) { reread(); }
  void reread() { disc = read_image_from(MemorySectorSource(bytes), bytes.size(), "disc.iso"); }
  void put(std::uint64_t lsn, std::string_view signature) {
    std::memcpy(bytes.data() + lsn * 2048, signature.data(), signature.size());
  }
};

inline DescriberTable frame_only_describers() {
  DescriberTable t;
  const auto empty = [](auto&&...) { return DescribeResult(FieldBlock{}); };
  t.sacd.master_toc = [](ByteView) { return FieldBlock{}; };
  t.sacd.area_toc = [](ByteView) { return FieldBlock{}; };
  t.sacd.manuf_info = empty;
  t.sacd.master_text = empty;
  t.sacd.track_list_1 = empty;
  t.sacd.track_list_2 = empty;
  t.sacd.isrc_genre_list = empty;
  t.sacd.index_list = empty;
  t.sacd.track_weblink_list = empty;
  t.sacd.track_list_3 = empty;
  t.sacd.set_of_playlists = empty;
  t.sacd.track_text = empty;
  t.sacd.access_list = empty;
  t.sacd.audio_sector = empty;
  return t;
}

struct ReportRun {
  std::string text;
  std::expected<DiscDocTotals, DiscDocError> result;
};

inline ReportRun run_report(const MemoryDisc& d, const DiscDocRange& range = {},
                            const DescriberTable& table = frame_only_describers()) {
  KeepingSink sink;
  const MemoryImageAccess image(d.bytes);
  auto result = describe_disc("disc.iso", image, d.disc, range, sink, table);
  return {std::move(sink.text), std::move(result)};
}

// The lines of `text` from the first that starts with `from` up to (not
// including) the first after it that starts with `to`.
inline std::string slice(const std::string& text, std::string_view from, std::string_view to) {
  const std::size_t a = text.find(from);
  if (a == std::string::npos) return {};
  const std::size_t b = text.find(to, a + from.size());
  return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

}  // namespace sacd::disc_doc::test
