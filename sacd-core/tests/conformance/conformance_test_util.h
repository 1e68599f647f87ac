// Conformance test fixtures: test discs written to a temporary folder, read
// back as typed discs, and the rules run on them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sacd/conformance/rule.h"
#include "sacd/layout/image_reader.h"
#include "velnomar/testkit/test_disc.h"
#include "velnomar/testsupport/testsupport.h"

namespace sacd::conformance::testing {

// The outcomes a table of rule cases expects.
inline RuleOutcome pass() { return RuleOutcome::pass(); }
inline RuleOutcome na() { return RuleOutcome::not_applicable(); }
inline RuleOutcome fail(std::string t) { return RuleOutcome::fail(std::move(t)); }
inline RuleOutcome inconclusive(std::string t) { return RuleOutcome::inconclusive(std::move(t)); }

// velnomar-devtool run with `args`.
inline velnomar::testsupport::RunResult devtool(std::vector<std::string> args) {
  args.insert(args.begin(), VELNOMAR_DEVTOOL);
  return velnomar::testsupport::run(args);
}

// DST frames of plausible sizes; the packer and the master-area rules treat
// them as opaque bytes.
inline std::vector<Bytes> opaque_frames(std::uint32_t count, std::uint32_t channels) {
  std::vector<Bytes> frames;
  for (std::uint32_t i = 0; i < count; ++i) {
    Bytes f(std::size_t(channels) * 1500 + (i * 37) % 900);
    for (std::size_t k = 0; k < f.size(); ++k) f[k] = std::uint8_t(k * 13 + i);
    frames.push_back(std::move(f));
  }
  return frames;
}

inline velnomar::testkit::TestDiscArea dst_area(std::uint32_t channels, std::uint32_t frames = 240) {
  velnomar::testkit::TestDiscArea a;
  a.channels = channels;
  a.dst_frames = opaque_frames(frames, channels);
  return a;
}

inline velnomar::testkit::TestDiscArea hole_area(std::uint64_t sectors) {
  velnomar::testkit::TestDiscArea a;
  a.hole_sectors = sectors;
  return a;
}

inline CheckSubject subject_of(const std::string& path, bool with_path = true) {
  auto disc = read_image(path);
  EXPECT_TRUE(disc.has_value());
  CheckSubject s;
  s.disc = std::make_shared<const TypedDisc>(disc ? std::move(*disc) : TypedDisc{});
  if (with_path) s.image_path = path;
  return s;
}

// Writes `spec`'s test disc at `path`.
inline void write_test_disc(const velnomar::testkit::TestDiscSpec& spec, const std::string& path) {
  auto disc = velnomar::testkit::TestDisc::plan(spec);
  ASSERT_TRUE(disc.has_value()) << disc.error();
  auto plan = disc->write(path);
  ASSERT_TRUE(plan.has_value()) << plan.error();
}

}  // namespace sacd::conformance::testing
