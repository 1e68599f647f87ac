// The output of the conform commands: one line per verdict, `<id> <Outcome>`
// and, when the outcome carries one, its text (control characters as \xNN),
// then the closing count line. Returns the exit code: 1 when a rule failed.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "sacd/conformance/rule.h"

namespace velnomar::devtool {

// Control characters as \xNN, the rest as it stands.
inline std::string escape_controls(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", b);
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

inline int print_verdicts(std::span<const sacd::conformance::RuleVerdict> verdicts) {
  using namespace sacd::conformance;
  std::size_t counts[5] = {};
  for (const RuleVerdict& v : verdicts) {
    ++counts[static_cast<std::size_t>(v.outcome.kind)];
    const std::string id(v.id);
    if (v.outcome.text.empty())
      std::printf("%s %s\n", id.c_str(), std::string(outcome_kind_name(v.outcome.kind)).c_str());
    else
      std::printf("%s %s %s\n", id.c_str(), std::string(outcome_kind_name(v.outcome.kind)).c_str(),
                  escape_controls(v.outcome.text).c_str());
  }
  std::printf("rules %zu pass %zu fail %zu notapplicable %zu inconclusive %zu readerror %zu\n", verdicts.size(),
              counts[0], counts[1], counts[2], counts[3], counts[4]);
  return counts[1] > 0 ? 1 : 0;
}

}  // namespace velnomar::devtool
