// velnomar-devtool fs-check <image>: the build's file-system report on any
// image: the bridge recognised, its ISO 9660 and UDF trees read and
// cross-checked, and when the image reads as a SACD disc the bridge checked
// to name its structures where they are. Prints "files N" (the ISO 9660 files
// compared) and exits 0, or prints the build's English failure text on
// standard error and exits 1; a wrong command line exits 2.
#include <cstdio>
#include <string>

#include "devtool.h"
#include "sacd/fs/byte_source.h"
#include "sacd/layout/image_reader.h"
#include "velnomar/build/self_check.h"

namespace velnomar::devtool {
namespace {

namespace be = build::build_error;

build::BuildResult<std::size_t> fs_check(const std::string& path) {
  auto file = sacd::File::open_read(path);
  if (!file) return std::unexpected(be::BuildFileIo{build::FileStep::Read, messages::io_reason_kind(file.error()), path});
  auto source = sacd::ByteSource::from_file(std::move(*file));
  if (!source) return std::unexpected(be::BuildFileIo{build::FileStep::Read, build::IoReason::Other, path});
  VN_TRY_ASSIGN(const build::FsReport report, build::file_system_report(*source, path));
  if (auto disc = sacd::read_image(path); disc && !disc->areas.empty()) VN_TRY(build::bridge_check(*disc, report.trees));
  return report.iso9660_files;
}

int run_fs_check(const Args& args) {
  if (args.size() != 1 || args[0].starts_with("--")) return usage_error("fs-check", "expected <image>");
  const auto files = fs_check(args[0]);
  if (!files) {
    std::fprintf(stderr, "%s\n", files.error().text().c_str());
    return 1;
  }
  std::printf("files %zu\n", *files);
  return 0;
}

}  // namespace

VELNOMAR_DEVTOOL_COMMAND("fs-check", "<image>", run_fs_check);

}  // namespace velnomar::devtool
