// Links at a writer's target as a person's tools leave them (a dotfile
// manager's links, a link to a file not made yet, a chain, a circle), for the
// tests of writers that follow a link at their target as a shell's ">" does.
#pragma once

#include <string>

namespace velnomar::testsupport {

struct TargetLinks {
  std::string real;            // a regular file holding "old", mode 0640
  std::string link;            // a link to `real` by its full path
  std::string dangling;        // a link to `dangling_lands`, which is not there
  std::string dangling_lands;  // repo/later.json
  std::string chain;           // a link to repo/up.json, itself a link to ../real.json
  std::string loop;            // a link to itself
};

// Makes them in `dir`: real.json, the folder repo (holding up.json), and the
// links link.json, dangling.json, chain.json and loop.json; each link's text
// is read from the folder it stands in.
TargetLinks make_target_links(const std::string& dir);

}  // namespace velnomar::testsupport
