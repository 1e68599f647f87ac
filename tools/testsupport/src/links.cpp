/*
 * Lays out one real file and links that reach it directly, through a second link, or not at all,
 * and returns their paths.
 */
#include "velnomar/testsupport/links.h"

#include <sys/stat.h>

#include <filesystem>

#include "velnomar/testsupport/testsupport.h"

namespace velnomar::testsupport {

TargetLinks make_target_links(const std::string& dir) {
  namespace fs = std::filesystem;
  TargetLinks t{dir + "/real.json",     dir + "/link.json",  dir + "/dangling.json",
                dir + "/repo/later.json", dir + "/chain.json", dir + "/loop.json"};
  write_file(t.real, "old");
  ::chmod(t.real.c_str(), 0640);
  fs::create_directory(dir + "/repo");
  fs::create_symlink(t.real, t.link);
  fs::create_symlink("repo/later.json", t.dangling);
  // A relative target is resolved from the link's own folder, hence the "../" inside repo.
  fs::create_symlink("../real.json", dir + "/repo/up.json");
  fs::create_symlink("repo/up.json", t.chain);
  fs::create_symlink("loop.json", t.loop);
  return t;
}

}  // namespace velnomar::testsupport
