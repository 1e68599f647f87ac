// The one way a test gives up for want of something outside the program (a
// tool, an npm package, a processor feature): it skips with the reason locally,
// and fails under CI=true, where scripts/setup.sh has installed everything and
// a skip would hide a check that never ran.
//
//   if (!ts::have_program("ffmpeg")) VN_SKIP_MISSING("ffmpeg is not installed (scripts/setup.sh installs it)");
//
// Like GTEST_SKIP, it returns from the test body; the argument may chain with <<.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <iostream>

#include "velnomar/testsupport/testsupport.h"

#define VN_SKIP_MISSING(reason)                                                           \
  do {                                                                                    \
    if (::velnomar::testsupport::running_in_ci()) {                                       \
      GTEST_FAIL() << reason << " - under CI=true every test must run, so this fails";    \
    } else {                                                                              \
      GTEST_SKIP() << reason;                                                             \
    }                                                                                     \
  } while (0)

namespace velnomar::testsupport {

// The same rule for helpers that cannot return from the test body: true when
// every tool is on PATH; otherwise the first missing one is a failure under
// CI=true and a line on standard error elsewhere, and the answer is false.
inline bool need_tools(std::initializer_list<const char*> tools) {
  for (const char* t : tools) {
    if (have_program(t)) continue;
    if (running_in_ci()) {
      ADD_FAILURE() << t << " is missing under CI (scripts/setup.sh installs it)";
    } else {
      std::cerr << "skipped: " << t << " is not installed (scripts/setup.sh installs it)\n";
    }
    return false;
  }
  return true;
}

}  // namespace velnomar::testsupport
