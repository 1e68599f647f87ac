/*
 * Mounts one file system per object by running the system's own tools, and undoes it in the
 * destructor. The constructor checks root, tools and /dev/fuse before it touches the disk, then
 * hands a command line to mount(), which records success in mounted_ or the reason in missing_.
 * Those fields, with loop_device_, tell the destructor what there is to undo. The free functions
 * at the end make the kernel look files up afresh.
 */
#include "velnomar/testsupport/mounts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "velnomar/testsupport/testsupport.h"

namespace velnomar::testsupport {

namespace {

std::string first_line(const std::string& text) {
  const std::size_t end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

}  // namespace

const char* mount_kind_name(MountKind kind) {
  switch (kind) {
    case MountKind::Exfat: return "exFAT";
    case MountKind::Fat: return "FAT";
    case MountKind::Tmpfs: return "tmpfs";
    case MountKind::Overlay: return "overlay";
    case MountKind::Bind: return "bind mount";
    case MountKind::ReadOnly: return "read-only folder";
  }
  return "?";
}

// Does not throw for a missing tool or a failed mount: the first obstacle goes into missing_ and
// ends the constructor, and the destructor still runs and cleans up what was reached.
MountedFolder::MountedFolder(MountKind kind, const std::string& parent) : path_(parent + "/mounted") {
  if (::geteuid() != 0) {
    missing_ = std::string("mounting ") + mount_kind_name(kind) + " needs root";
    return;
  }
  std::vector<const char*> tools = {"mount", "umount"};
  if (kind == MountKind::Exfat) tools.insert(tools.end(), {"mkfs.exfat", "losetup", "mount.exfat-fuse"});
  if (kind == MountKind::Fat) tools.insert(tools.end(), {"mkfs.vfat", "fusefat"});
  for (const char* tool : tools) {
    if (!have_program(tool)) {
      missing_ = std::string(tool) + " is not installed (scripts/setup.sh installs it)";
      return;
    }
  }
  if ((kind == MountKind::Exfat || kind == MountKind::Fat) && ::access("/dev/fuse", R_OK | W_OK) != 0) {
    missing_ = "/dev/fuse is not there: FUSE file systems cannot be mounted here";
    return;
  }
  ::mkdir(path_.c_str(), 0755);
  // An empty image file of 64 MiB under `parent`, made by `mkfs`; empty when it could not be.
  const auto image_made_by = [&](const std::string& mkfs, const std::string& name) -> std::string {
    const std::string image = parent + "/" + name;
    write_file(image, "");
    // Growing the empty file to 64 << 20 = 67,108,864 bytes gives mkfs a size to format, without
    // writing the zeros out.
    if (::truncate(image.c_str(), 64 << 20) != 0) {
      missing_ = "no room for a 64 MiB image in " + parent;
      return {};
    }
    const RunResult made = run({mkfs, image});
    if (made.exit_code != 0) {
      missing_ = mkfs + " failed: " + first_line(made.err + made.out);
      return {};
    }
    return image;
  };
  switch (kind) {
    case MountKind::Exfat: {
      // mount.exfat-fuse takes only a block device, not an image file.
      const std::string image = image_made_by("mkfs.exfat", "exfat.img");
      if (image.empty()) return;
      const RunResult loop = run({"losetup", "-f", "--show", image});
      if (loop.exit_code != 0 || loop.out.empty()) {
        missing_ = "no loop device for the exFAT image: " + first_line(loop.err);
        return;
      }
      // Kept before mounting is tried, so that the destructor detaches the device even when the
      // mount fails. losetup ends its output with a line break, which must not get into the
      // device's name.
      loop_device_ = first_line(loop.out);
      mounted_with_ = {"mount.exfat-fuse", loop_device_, path_};
      mount(mounted_with_);
      return;
    }
    case MountKind::Fat: {
      // fusefat mounts read-only unless told to write ("rw+").
      const std::string image = image_made_by("mkfs.vfat", "fat.img");
      if (image.empty()) return;
      mounted_with_ = {"fusefat", "-o", "rw+", image, path_};
      mount(mounted_with_);
      return;
    }
    case MountKind::ReadOnly:
      // A bind mount turns read-only only in a second step. If that step fails, mount() has
      // cleared mounted_ although the first bind still stands, so it is set again for the
      // destructor to unmount; missing_ keeps the reason.
      if (mount({"mount", "--bind", path_, path_}) && !mount({"mount", "-o", "remount,bind,ro", path_})) mounted_ = true;
      return;
    case MountKind::Tmpfs:
      mount({"mount", "-t", "tmpfs", "-o", "size=64m", "tmpfs", path_});
      return;
    case MountKind::Overlay: {
      const std::string lower = parent + "/lower", upper = parent + "/upper", work = parent + "/work";
      // An overlay needs its upper and work folders on one file system, which holds here as both
      // are made under `parent`.
      for (const std::string& folder : {lower, upper, work}) ::mkdir(folder.c_str(), 0755);
      mount({"mount", "-t", "overlay", "overlay", "-o", "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work, path_});
      return;
    }
    case MountKind::Bind: {
      const std::string source = parent + "/source";
      ::mkdir(source.c_str(), 0755);
      mount({"mount", "--bind", source, path_});
      return;
    }
  }
}

// Overwrites mounted_ with each call, so it tells of the last command only. A failure fills
// missing_, but a success does not empty it.
bool MountedFolder::mount(const std::vector<std::string>& argv) {
  const RunResult r = run(argv);
  mounted_ = r.exit_code == 0;
  if (!mounted_) missing_ = argv.front() + " could not mount here: " + first_line(r.err + r.out);
  return mounted_;
}

bool MountedFolder::remount() {
  // mounted_with_ is filled only for exFAT and FAT, so the other kinds are refused here and stay
  // mounted.
  if (!mounted_ || mounted_with_.empty()) return false;
  // The driver writes what it holds back to the image when it is unmounted.
  if (run({"umount", path_}).exit_code != 0) return false;
  // The loop device stays attached in between, so the same command line still fits. If this fails,
  // mounted_ is false and the destructor leaves out the unmounting.
  return mount(mounted_with_);
}

MountedFolder::~MountedFolder() {
  // A file system still busy (a file the test left open) goes once it is
  // free; the loop device, detached while in use, goes with its last user.
  if (mounted_ && run({"umount", path_}).exit_code != 0) run({"umount", "-l", path_});
  if (!loop_device_.empty()) run({"losetup", "-d", loop_device_});
}

// The sync comes first because the kernel frees only clean objects; an inode with unwritten data
// would stay cached.
bool drop_caches() {
  ::sync();
  const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, "2", 1) == 1;
  ::close(fd);
  return written;
}

bool forget_file(const std::string& path) {
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) return false;
  for (int i = 0; i < 20; ++i) {
    if (!drop_caches()) return false;
    struct stat now {};
    // Looking the path up again makes the kernel load the inode anew, so its number can be
    // compared with the first.
    if (::stat(path.c_str(), &now) != 0) return false;
    if (now.st_ino != before.st_ino) return true;
  }
  return false;
}

}  // namespace velnomar::testsupport
