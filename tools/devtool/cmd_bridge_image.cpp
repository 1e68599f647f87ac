// velnomar-devtool bridge-image <layout.json|--demo> <out.img>: lays out a
// small readable disc with the test image builder (audio sectors patterned by
// LSN), adds its ISO 9660 + UDF bridge as the disc build does, writes the image
// to a new file and prints "total_sectors T extra_sectors X".
//
// The layout lists the areas in disc order:
//   {"specVersion": "1.30", "albumTitle": "...", "areas": [{"multichannel": false,
//    "tracks": 3, "trackSectors": 100, "dst": false}, ...]}
// where `dst` gives the area an Access_List. --demo is version 1.30, "Bridge
// Check", stereo 3 x 100 sectors without an Access_List and multichannel 2 x 60
// with one. Exit 0 on success, 1 on an error (its text on stderr), 2 on a
// wrong command line.
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "velnomar/testkit/bridge_disc.h"
#include "devtool.h"
#include "velnomar/build/bridge.h"
#include "velnomar/json/reader.h"

namespace velnomar::devtool {
namespace {

constexpr const char* kBridgeImageName = "bridge-image";

using AreaRequest = testkit::BridgeDiscArea;
using Request = testkit::BridgeDiscSpec;

std::expected<Request, std::string> parse_request(const std::string& text) {
  auto json = json::parse_json_value(text);
  if (!json) {
    return std::unexpected(fmt::format("the layout is not JSON (line {}, column {}): {}", json.error().line(),
                                       json.error().column(), json.error().message()));
  }
  if (json->kind() != json::JsonValue::Kind::Object) return std::unexpected(std::string("the layout is not an object"));
  Request r;
  for (const auto& m : json->as_object()) {
    const json::JsonValue& v = m.value;
    if (m.key == "specVersion") {
      unsigned major = 0, minor = 0;
      char dot = 0;
      if (v.kind() != json::JsonValue::Kind::String ||
          std::sscanf(v.as_string().c_str(), "%u%c%u", &major, &dot, &minor) != 3 || dot != '.' || major > 255 ||
          minor > 99) {
        return std::unexpected(std::string("specVersion must be a text such as \"1.30\""));
      }
      r.version = {static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor)};
    } else if (m.key == "albumTitle") {
      if (v.kind() != json::JsonValue::Kind::String) return std::unexpected(std::string("albumTitle must be a text"));
      r.title = v.as_string();
    } else if (m.key == "areas") {
      if (v.kind() != json::JsonValue::Kind::Array) return std::unexpected(std::string("areas must be a list"));
      for (const auto& a : v.as_array()) {
        if (a.kind() != json::JsonValue::Kind::Object) return std::unexpected(std::string("an area must be an object"));
        AreaRequest area;
        for (const auto& f : a.as_object()) {
          const bool is_bool = f.value.kind() == json::JsonValue::Kind::Bool;
          const bool is_count = f.value.kind() == json::JsonValue::Kind::U64;
          if (f.key == "multichannel" && is_bool) {
            area.multichannel = f.value.as_bool();
          } else if (f.key == "dst" && is_bool) {
            area.dst = f.value.as_bool();
          } else if (f.key == "tracks" && is_count) {
            area.tracks = f.value.as_u64();
          } else if (f.key == "trackSectors" && is_count) {
            area.track_sectors = f.value.as_u64();
          } else {
            return std::unexpected(fmt::format("unknown or mistyped area field \"{}\"", f.key));
          }
        }
        if (area.tracks < 1 || area.tracks > 255) return std::unexpected(std::string("tracks must be 1 to 255"));
        if (area.track_sectors < 1 || area.track_sectors > 1'000'000) {
          return std::unexpected(std::string("trackSectors must be 1 to 1000000"));
        }
        r.areas.push_back(area);
      }
    } else {
      return std::unexpected(fmt::format("unknown layout field \"{}\"", m.key));
    }
  }
  if (r.areas.empty() || r.areas.size() > 2) return std::unexpected(std::string("the layout needs one or two areas"));
  if (r.areas.size() == 2 && r.areas[0].multichannel == r.areas[1].multichannel) {
    return std::unexpected(std::string("two areas must be one stereo and one multichannel"));
  }
  return r;
}

int bridge_fail(const std::string& text) {
  std::fprintf(stderr, "velnomar-devtool %s: %s\n", kBridgeImageName, text.c_str());
  return 1;
}

int run_bridge_image(const Args& args) {
  if (args.size() != 2) return usage_error(kBridgeImageName, "a layout file (or --demo) and an output path are needed");
  Request request;
  if (args[0] == "--demo") {
    request = testkit::demo_bridge_disc();
  } else {
    if (args[0].starts_with("--")) return usage_error(kBridgeImageName, "unknown option " + args[0]);
    std::string text;
    if (!read_file(args[0], text)) return 1;
    auto parsed = parse_request(text);
    if (!parsed) return bridge_fail(parsed.error());
    request = *parsed;
  }

  auto disc = testkit::plan_bridge_disc(request);
  if (!disc) return bridge_fail(disc.error());
  const build::BridgeImage& bridge = disc->bridge;

  auto file = sacd::File::create_exclusive(args[1]);
  if (!file) return bridge_fail("cannot create " + args[1] + ": " + file.error().system_text());
  sacd::TempFileGuard guard(args[1]);  // removed unless the image is complete
  try {
    testkit::write_bridge_disc(*disc, [&](std::uint64_t offset, sacd::ByteView bytes) {
      return file->pwrite_all(bytes, offset).has_value();
    });
  } catch (const std::runtime_error& e) {
    return bridge_fail(std::string("the test image could not be laid out: ") + e.what());
  }
  if (!file->close()) return bridge_fail("cannot write " + args[1]);
  guard.release();
  std::printf("total_sectors %llu extra_sectors %llu\n", static_cast<unsigned long long>(bridge.total_sectors),
              static_cast<unsigned long long>(bridge.extra_sectors));
  return 0;
}

}  // namespace

VELNOMAR_DEVTOOL_COMMAND(kBridgeImageName, "<layout.json|--demo> <out.img>", run_bridge_image);

}  // namespace velnomar::devtool
