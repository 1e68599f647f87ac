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

#include "velnomar/testsupport/testsupport.h"

#define VN_SKIP_MISSING(reason)                                                           \
  do {                                                                                    \
    if (::velnomar::testsupport::running_in_ci()) {                                       \
      GTEST_FAIL() << reason << " - under CI=true every test must run, so this fails";    \
    } else {                                                                              \
      GTEST_SKIP() << reason;                                                             \
    }                                                                                     \
  } while (0)
