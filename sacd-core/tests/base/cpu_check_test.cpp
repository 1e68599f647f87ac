/*
 * Checks the processor test that runs before the program proper: feature bits go in as a made-up
 * ECX word, and the missing names, the message text, the exit code and the place the message lands
 * come out. Most cases pass their own CpuFeatureSet, so they give the same result on any machine;
 * only the detection test looks at the real processor. The reporting tests redirect the
 * process-wide standard error and one also changes the environment, so both are put back before
 * the next case.
 */
#include "sacd/base/cpu_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <vector>

#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

namespace sacd {
namespace {

constexpr std::uint32_t bit(unsigned n) { return std::uint32_t{1} << n; }
// These are the CPUID leaf 1 ECX bits: 0 SSE3, 9 SSSE3, 19 SSE4.1, 20 SSE4.2, 23 POPCNT. Clearing
// one of them makes exactly that name go missing.
constexpr std::uint32_t kAllFive = bit(0) | bit(9) | bit(19) | bit(20) | bit(23);

// Collects the names into a vector so that a whole result, order included, compares with one
// EXPECT_EQ.
std::vector<std::string_view> missing_of(std::uint32_t ecx) {
  std::vector<std::string_view> v;
  for (std::string_view name : check_cpu_features(CpuFeatureSet{ecx})) v.push_back(name);
  return v;
}

TEST(CpuCheck, MissingFeaturesInTableOrder) {
  using V = std::vector<std::string_view>;
  struct Case { std::uint32_t ecx; V missing; };
  const Case cases[] = {
      {kAllFive, {}},
      {~std::uint32_t{0}, {}},
      {kAllFive & ~bit(20) & ~bit(23), {"SSE4.2", "POPCNT"}},
      {kAllFive & ~bit(9), {"SSSE3"}},
      {kAllFive & ~bit(0), {"SSE3"}},
      {kAllFive & ~bit(19), {"SSE4.1"}},
      {0, {"SSE3", "SSSE3", "SSE4.1", "SSE4.2", "POPCNT"}},
      {~kAllFive, {"SSE3", "SSSE3", "SSE4.1", "SSE4.2", "POPCNT"}},  // other flags do not count
  };
  for (const auto& c : cases) EXPECT_EQ(missing_of(c.ecx), c.missing) << std::hex << c.ecx;
}

TEST(CpuCheck, MessageForAProcessorWithoutSse42AndPopcnt) {
  auto m = cpu_check_message("velnomar-cli", CpuFeatureSet{kAllFive & ~bit(20) & ~bit(23)});
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(*m,
            "velnomar-cli cannot run on this processor.\n\n"
            "It needs these processor instruction sets: SSE4.2, POPCNT.\n"
            "This processor does not have them.\n\n"
            "Processors from about 2010 onwards have them.");
}

TEST(CpuCheck, MessageWithOneMissingFeatureHasNoComma) {
  auto m = cpu_check_message("velnomar", CpuFeatureSet{kAllFive & ~bit(9)});
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(*m,
            "velnomar cannot run on this processor.\n\n"
            "It needs these processor instruction sets: SSSE3.\n"
            "This processor does not have them.\n\n"
            "Processors from about 2010 onwards have them.");
}

TEST(CpuCheck, NoMessageWhenEverythingIsThere) {
  EXPECT_FALSE(cpu_check_message("velnomar", CpuFeatureSet{kAllFive}).has_value());
}

// Runs f with standard error sent to a file; gives what was written.
template <typename F>
std::string capture_stderr(F&& f) {
  // The folder must live until the file has been read back in the return statement.
  velnomar::testsupport::TempDir dir;
  const std::string path = dir.file("stderr.txt");
  // Text still buffered from before must go to the real standard error, not into the capture.
  std::fflush(stderr);
  // Keeps a second descriptor for the real standard error, since dup2 below closes descriptor 2's
  // current target.
  int saved = dup(2);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  dup2(fd, 2);
  close(fd);
  f();
  // Flushed before descriptor 2 is put back, or buffered output of f would miss the file.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  return velnomar::testsupport::read_file(path);
}

// Sets or clears an environment variable for the lifetime of the guard.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    // The old value is copied because setenv and unsetenv may invalidate the pointer getenv gave.
    // A variable that was unset leaves old_ empty, and the destructor then unsets it again.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvGuard() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; the callers pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(CpuCheck, ConsoleReportWritesTheMessageAndALineBreakToStandardError) {
  const std::string expected =
      "velnomar-cli cannot run on this processor.\n\n"
      "It needs these processor instruction sets: SSE4.2, POPCNT.\n"
      "This processor does not have them.\n\n"
      "Processors from about 2010 onwards have them.\n";
  // Starts at a value neither outcome gives, so a call that never sets it cannot pass.
  int code = -1;
  std::string err = capture_stderr([&] {
    code = report_cpu_check("velnomar-cli", CpuMessageOutput::StandardError,
                            CpuFeatureSet{kAllFive & ~bit(20) & ~bit(23)});
  });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(err, expected);

  err = capture_stderr([&] { code = report_cpu_check("velnomar-cli", CpuMessageOutput::StandardError, {kAllFive}); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(err, "");
}

TEST(CpuCheck, MessageBoxThatCannotBeShownFallsBackToStandardError) {
  // No display at all; then a display that is named but not there (without
  // GTK installed the library load fails first, with it gtk_init_check does).
  const char* displays[] = {nullptr, ":4711"};
  for (const char* display : displays) {
    EnvGuard x("DISPLAY", display);
    // With a Wayland display left set, GTK could still open a window and nothing would reach
    // standard error.
    EnvGuard no_wayland("WAYLAND_DISPLAY", nullptr);
    int code = -1;
    std::string err = capture_stderr(
        [&] { code = report_cpu_check("velnomar", CpuMessageOutput::MessageBox, {kAllFive & ~bit(9)}); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err, *cpu_check_message("velnomar", {kAllFive & ~bit(9)}) + "\n") << (display ? display : "unset");
  }
}

TEST(CpuCheck, DetectionAgreesWithTheCompilersOwnProbe) {
#if defined(__x86_64__) || defined(__i386__)
  CpuFeatureSet f = detected_cpu_features();
  // Must stand in the order of REQUIRED_CPU_FEATURES, since the loop pairs the two by index, and
  // needs an entry for each of its rows.
  const std::pair<std::string_view, bool> compiler[] = {
      {"sse3", __builtin_cpu_supports("sse3") != 0},     {"ssse3", __builtin_cpu_supports("ssse3") != 0},
      {"sse4.1", __builtin_cpu_supports("sse4.1") != 0}, {"sse4.2", __builtin_cpu_supports("sse4.2") != 0},
      {"popcnt", __builtin_cpu_supports("popcnt") != 0},
  };
  for (std::size_t i = 0; i < REQUIRED_CPU_FEATURES.size(); ++i) {
    EXPECT_EQ(REQUIRED_CPU_FEATURES[i].feature, compiler[i].first);
    EXPECT_EQ(f.has(REQUIRED_CPU_FEATURES[i]), compiler[i].second) << compiler[i].first;
  }
  // On a processor that has them all, the check passes silently.
  bool all = true;
  for (const auto& c : compiler) all = all && c.second;
  // run_cpu_check takes no feature set, so its result depends on this machine and 0 is expected
  // only when nothing is missing.
  if (all) {
    EXPECT_EQ(run_cpu_check("velnomar-cli", CpuMessageOutput::StandardError), 0);
  }
#else
  VN_SKIP_MISSING("not an x86 processor");
#endif
}

TEST(CpuCheck, ToWideNul) {
  // Length 9 takes in the literal's own terminator after the eight letters, so the result must
  // hold the NUL as a counted character.
  EXPECT_EQ(to_wide_nul("velnomar"), std::u16string(u"velnomar", 9));
  EXPECT_EQ(to_wide_nul(""), std::u16string(1, u'\0'));
  // é (U+00E9) and U+1F600, which needs a surrogate pair.
  EXPECT_EQ(to_wide_nul("\xC3\xA9\xF0\x9F\x98\x80"), (std::u16string{0x00E9, 0xD83D, 0xDE00, 0}));
}

}  // namespace
}  // namespace sacd
