// What udfinfo (udftools) says of a UDF image, for the tests that hold
// disc-doc's map and rows against it: its "key=value" lines, and its
// "start=S, blocks=N, type=T" extent lines in the order it prints them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>

#include "velnomar/testsupport/testsupport.h"

namespace velnomar::cli::testing {

struct UdfInfo {
  std::map<std::string, std::string> keys;                                      // "blocks" -> "1754"
  std::multimap<std::string, std::pair<std::uint64_t, std::uint64_t>> extents;  // type -> (start, blocks)
};

inline UdfInfo udfinfo(const std::string& image) {
  const velnomar::testsupport::RunResult r = velnomar::testsupport::run({"udfinfo", image});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  static const std::regex extent(R"(^start=(\d+), blocks=(\d+), type=(\w+) *$)");
  UdfInfo info;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (std::regex_match(l, m, extent))
      info.extents.emplace(m[3], std::pair{std::stoull(m[1]), std::stoull(m[2])});
    else if (const auto eq = l.find('='); eq != std::string::npos)
      info.keys.emplace(l.substr(0, eq), l.substr(eq + 1));
  }
  return info;
}

}  // namespace velnomar::cli::testing
