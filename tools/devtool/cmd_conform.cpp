// test-disc: writes a conformant test disc image from DST frames, plain stereo
// DSD or unwritten audio. conform: runs the conformance rules on an image and prints one line
// per rule and a closing count.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "conform_print.h"
#include "devtool.h"
#include "sacd/conformance/rule.h"
#include "sacd/layout/image_reader.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/test_disc.h"

namespace velnomar::devtool {
namespace {

// Gives back 1 so that a caller can print and leave in one return statement. It is for failures
// met after the command line was accepted; those in the arguments go through usage_error.
int test_disc_fail(const std::string& message) {
  std::fprintf(stderr, "velnomar-devtool test-disc: %s\n", message.c_str());
  return 1;
}

// SRC: dst:<file.dff>, plain:<file.dff> (stereo area only) or holes:<sectors>.
// Reading the file is a failure (1), a malformed SRC a usage error (2).
struct Source {
  // Empty for a holes source; test_disc tells the two cases apart by this alone.
  std::string dff_path;
  bool plain = false;
  // Sector count, above zero when the source is holes and 0 otherwise.
  std::uint64_t holes = 0;
};

// The size checks refuse a bare "dst:" or "plain:", so a file source never has the empty path that
// marks holes. "plain:" for the multichannel area matches no branch and ends as nullopt, as does
// "holes:0".
std::optional<Source> parse_source(std::string_view text, bool stereo) {
  if (text.starts_with("dst:") && text.size() > 4) return Source{std::string(text.substr(4)), false, 0};
  if (stereo && text.starts_with("plain:") && text.size() > 6) return Source{std::string(text.substr(6)), true, 0};
  if (text.starts_with("holes:")) {
    auto n = parse_number<std::uint64_t>(text.substr(6));
    if (n && *n > 0) return Source{{}, false, *n};
  }
  return std::nullopt;
}

// Collects the options first, then reads each source into its area, and only then plans and
// writes. A bad argument or an unreadable source therefore returns before the output path is used.
// Options may come in any order, and a repeated one replaces the earlier value.
int test_disc(const Args& args) {
  constexpr const char* kName = "test-disc";
  testkit::TestDiscSpec spec;
  // Slot 0 is stereo, slot 1 multichannel; the loop over k below relies on this.
  std::optional<Source> sources[2];
  std::optional<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // When an option that needs a value comes last, this is false, its branch is skipped and it is
    // reported as an unexpected argument.
    const bool has_value = i + 1 < args.size();
    if (a == "--spec" && has_value) {
      const std::string& v = args[++i];
      if (v == "1.20") spec.spec_major = 1, spec.spec_minor = 20;
      else if (v == "1.30") spec.spec_major = 1, spec.spec_minor = 30;
      else if (v == "2.00") spec.spec_major = 2, spec.spec_minor = 0;
      else return usage_error(kName, "--spec takes 1.20, 1.30 or 2.00");
    } else if (a == "--lists") {
      spec.lists = true;
    } else if ((a == "--stereo" || a == "--mch") && has_value) {
      // The reference a was bound before ++i, so it still names the option here and in the lines
      // below.
      auto src = parse_source(args[++i], a == "--stereo");
      if (!src)
        return usage_error(kName, a == "--stereo" ? "--stereo takes dst:<file.dff>, plain:<file.dff> or holes:<sectors>"
                                                  : "--mch takes dst:<file.dff> or holes:<sectors>");
      sources[a == "--mch" ? 1 : 0] = *src;
    } else if (a == "--tracks" && has_value) {
      auto n = parse_number<unsigned>(args[++i]);
      if (!n || *n < 1 || *n > 255) return usage_error(kName, "--tracks takes 1 to 255");
      // Parsed as unsigned and range-checked first, because 256 would wrap to 0 in this cast.
      spec.tracks = std::uint8_t(*n);
    } else if (a.starts_with("--") || out) {
      return usage_error(kName, "unexpected argument " + a);
    } else {
      out = a;
    }
  }
  if (!out) return usage_error(kName, "expected <out.img>");
  if (!sources[0] && !sources[1]) return usage_error(kName, "expected --stereo or --mch");
  for (int k = 0; k < 2; ++k) {
    if (!sources[k]) continue;
    testkit::TestDiscArea area;
    if (sources[k]->dff_path.empty()) {
      area.hole_sectors = sources[k]->holes;
    } else {
      testkit::Bytes file;
      if (!testkit::read_file_bytes(sources[k]->dff_path, file)) return test_disc_fail("cannot read " + sources[k]->dff_path);
      auto dff = testkit::read_dff(file);
      if (!dff) return test_disc_fail(sources[k]->dff_path + ": " + dff.error().text());
      if (sources[k]->plain) {
        // Bytes in 1/75 s of two-channel DSD at 2822400 Hz: 37632 bits or 4704 bytes a channel,
        // twice that for both.
        constexpr std::size_t kFrame = 9408;
        if (dff->dst || dff->channels != 2) return test_disc_fail(sources[k]->dff_path + ": not plain 2-channel DSD");
        if (dff->dsd.empty() || dff->dsd.size() % kFrame != 0)
          return test_disc_fail(sources[k]->dff_path + ": the sound data is not a whole number of 1/75 s frames");
        // Cuts the sound data into consecutive frames; 28224 bytes give three. The remainder check
        // above keeps the last slice inside the buffer.
        for (std::size_t at = 0; at < dff->dsd.size(); at += kFrame)
          area.plain_frames.emplace_back(dff->dsd.begin() + std::ptrdiff_t(at),
                                         dff->dsd.begin() + std::ptrdiff_t(at + kFrame));
      } else {
        if (!dff->dst || dff->frames.empty()) return test_disc_fail(sources[k]->dff_path + ": no DST frames");
        // Only DST sources take the channel count from the file; the plain branch has already
        // insisted on two.
        area.channels = dff->channels;
        area.dst_frames = std::move(dff->frames);
      }
    }
    (k == 0 ? spec.stereo : spec.mch) = std::move(area);
  }
  auto disc = testkit::TestDisc::plan(spec);
  if (!disc) return test_disc_fail(disc.error());
  auto plan = disc->write(*out);
  if (!plan) return test_disc_fail(plan.error());
  const auto& areas = disc->image_spec().areas;
  // The same index is used in both lists, so the plan's areas must stand in the order of the image
  // spec's.
  for (std::size_t k = 0; k < areas.size(); ++k) {
    const auto& p = plan->areas[k];
    std::printf("area %zu %s toc1 %llu toc2 %llu length %u audio %llu-%llu\n", k + 1,
                areas[k].multichannel ? "mch" : "stereo", static_cast<unsigned long long>(p.toc_1),
                static_cast<unsigned long long>(p.toc_2), unsigned{p.toc_length}, static_cast<unsigned long long>(p.start),
                static_cast<unsigned long long>(p.end));
  }
  return 0;
}

int conform(const Args& args) {
  constexpr const char* kName = "conform";
  using namespace sacd::conformance;
  std::optional<std::string> image;
  // Both ends are inclusive, hence the minus one; without --rules the whole table runs.
  std::size_t first = 0, last = CONFORMANCE_RULE_COUNT - 1;
  bool no_image = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--no-image") {
      no_image = true;
    } else if (a == "--rules" && i + 1 < args.size()) {
      const std::string& v = args[++i];
      const auto dash = v.find('-');
      // Without a dash both ends stay empty and the value is refused, so a single rule is written
      // as "7-7".
      auto lo = dash == std::string::npos ? std::nullopt : parse_number<std::size_t>(std::string_view(v).substr(0, dash));
      auto hi = dash == std::string::npos ? std::nullopt : parse_number<std::size_t>(std::string_view(v).substr(dash + 1));
      // Checking hi against the count is enough, since lo is no greater than hi.
      if (!lo || !hi || *lo > *hi || *hi >= CONFORMANCE_RULE_COUNT)
        return usage_error(kName, "--rules takes A-B with 0 <= A <= B <= 317");
      first = *lo, last = *hi;
    } else if (a.starts_with("--") || image) {
      return usage_error(kName, "unexpected argument " + a);
    } else {
      image = a;
    }
  }
  if (!image) return usage_error(kName, "expected <image>");
  auto disc = sacd::read_image(*image);
  if (!disc) {
    std::fprintf(stderr, "velnomar-devtool conform: %s\n", disc.error().text().c_str());
    return 1;
  }
  CheckSubject subject;
  // The disc is moved into shared, read-only ownership, so the local result must not be read after
  // this.
  subject.disc = std::make_shared<const sacd::TypedDisc>(std::move(*disc));
  // With --no-image the rules get the parsed disc but no path to the image file.
  if (!no_image) subject.image_path = *image;
  return print_verdicts(run_conformance_rules(subject, first, last));
}

}  // namespace

VELNOMAR_DEVTOOL_COMMAND("test-disc",
                         "[--spec 1.20|1.30|2.00] [--stereo SRC] [--mch SRC] [--tracks N] [--lists] <out.img>",
                         test_disc);
VELNOMAR_DEVTOOL_COMMAND("conform", "<image> [--rules A-B] [--no-image]", conform);

}  // namespace velnomar::devtool
