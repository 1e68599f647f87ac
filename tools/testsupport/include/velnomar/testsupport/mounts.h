// Folders on file systems of their own, mounted for one test under a folder
// of its own and taken away when the test is done: exFAT and FAT (through
// FUSE, as a kernel without their drivers mounts a USB stick), a tmpfs, an
// overlay, a bind mount and a read-only folder. Mounting needs root and the system's tools; where something
// is missing the folder is not made and `missing` says what is, for the test
// to skip with (VN_SKIP_MISSING), or fail with under CI.
#pragma once

#include <string>
#include <vector>

namespace velnomar::testsupport {

// ReadOnly is a folder of the parent's own file system (a FAT stick's, say)
// bound onto itself and mounted read-only, as on a write-protected drive:
// every write into it fails with EROFS.
enum class MountKind { Exfat, Fat, Tmpfs, Overlay, Bind, ReadOnly };

// "exFAT", "FAT", "tmpfs", "overlay", "bind mount", "read-only folder": for a test's trace.
const char* mount_kind_name(MountKind kind);

class MountedFolder {
 public:
  // Mounts a fresh file system of `kind` in a new folder under `parent`; an
  // exFAT one is an image file there, made with mkfs.exfat, attached to a loop
  // device and mounted with mount.exfat-fuse; a FAT one an image file made
  // with mkfs.vfat and mounted with fusefat, writable.
  MountedFolder(MountKind kind, const std::string& parent);
  // Unmounts and detaches the loop device, whatever the test did meanwhile.
  ~MountedFolder();
  MountedFolder(const MountedFolder&) = delete;
  MountedFolder& operator=(const MountedFolder&) = delete;

  // Empty when the folder is mounted; else why it could not be.
  const std::string& missing() const { return missing_; }
  // The mounted folder.
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Unmounts an exFAT or FAT folder and mounts its image again, as a stick
  // taken out and put back: a FUSE driver keeps what it read under each
  // spelling of a name apart, so only a fresh mount reads what the drive now
  // holds. False when it could not be mounted again.
  bool remount();

 private:
  bool mount(const std::vector<std::string>& argv);

  std::string path_;
  std::string loop_device_;
  std::string missing_;
  std::vector<std::string> mounted_with_;  // the FUSE driver's command line, for remount
  bool mounted_ = false;
};

// Writes every dirty page back and drops the dentries and the inodes the
// kernel holds (what `sync; echo 2 > /proc/sys/vm/drop_caches` does): a FUSE
// file system's node ids and a FAT driver's inode numbers are given anew
// afterwards. The page cache is left alone, so the tests running beside it
// do not have to read their programs and files from the disk again. Root
// only; false when it could not be done.
bool drop_caches();

// Drops the caches until the kernel has forgotten the file at `path` and
// found it again under another inode number, as it comes back on exFAT: a
// file still being written back may outlast one drop. False when it keeps its
// number through 20 drops, or the caches cannot be dropped.
bool forget_file(const std::string& path);

}  // namespace velnomar::testsupport
