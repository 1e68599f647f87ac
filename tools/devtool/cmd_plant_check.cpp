// plant-check <folder> <image>: what the plant-folder export would find in an
// output folder, and whether the source image lies inside it.
#include <cstdio>

#include "devtool.h"
#include "velnomar/build/plant_folder.h"

namespace velnomar::devtool {
namespace {

int plant_check(const Args& args) {
  if (args.size() != 2) return usage_error("plant-check", "expected <folder> <image>");
  const auto names = build::list_output_folder(args[0]);
  if (!names) {
    std::fprintf(stderr, "%s\n", names.error().text().c_str());
    return 1;
  }
  for (const auto& n : *names) std::printf("%s\n", n.c_str());
  if (!names->empty()) std::printf("%s\n", build::foreign_files_error(args[0], *names).text().c_str());
  std::printf("inside %s\n", build::image_inside_folder(args[0], args[1]) ? "yes" : "no");
  return 0;
}

}  // namespace

VELNOMAR_DEVTOOL_COMMAND("plant-check", "<folder> <image>", plant_check);

}  // namespace velnomar::devtool
