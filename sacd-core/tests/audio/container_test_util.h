// Shared by the container reader tests: kit files parsed from memory or from a
// temporary file.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "sacd/audio/container/counting_reader.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testsupport/testsupport.h"

namespace container_test {

inline sacd::audio::CountingReader reader_over(const velnomar::testkit::Bytes& bytes) {
  return sacd::audio::CountingReader::over_bytes(sacd::ByteView(bytes));
}

// The PROP chunk of a DSDIFF form.
inline velnomar::testkit::DffChunk& prop(velnomar::testkit::DffChunk& form) { return *form.find("PROP"); }

inline velnomar::testkit::DsdAudio kit_audio(std::uint32_t channels, std::uint64_t bytes_per_channel) {
  velnomar::testkit::SignalOptions o;
  o.seed = 7;
  return velnomar::testkit::generate_dsd(channels, bytes_per_channel, o);
}

// Debian's python, which can import python3-* packages such as mutagen.
inline const char* const kPython = "/usr/bin/python3";

inline bool under_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

inline bool have_mutagen() { return velnomar::testsupport::run({kPython, "-c", "import mutagen"}).exit_code == 0; }

inline velnomar::testsupport::RunResult devtool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {VELNOMAR_DEVTOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  return velnomar::testsupport::run(argv);
}

}  // namespace container_test

// Skips locally when a checker is missing; under CI a missing checker fails.
#define REQUIRE_CHECKER(available, what)                                                              \
  do {                                                                                                \
    if (!(available)) {                                                                               \
      if (container_test::under_ci()) FAIL() << what << " is missing (scripts/setup.sh installs it)"; \
      GTEST_SKIP() << what << " is not installed (scripts/setup.sh installs it)";                     \
    }                                                                                                 \
  } while (false)
