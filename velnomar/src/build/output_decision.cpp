#include "velnomar/build/output_decision.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sacd/base/path_query.h"
#include "sacd/base/placed_file.h"
#include "sacd/text/text_helpers.h"
#include "velnomar/build/plant_export.h"

namespace velnomar::build {

namespace fs = std::filesystem;

namespace {

using Decision = std::expected<OutputPlan, OutputRefusal>;
using Kind = OutputRefusalKind;

Decision refused(Kind kind, BuildError error) { return std::unexpected(OutputRefusal{kind, std::move(error)}); }
Decision refused(Kind kind, MasterExportError error) { return std::unexpected(OutputRefusal{kind, std::move(error)}); }

// A name longer than the file system takes would meet a build only at its
// final rename, after all its work, and links in a circle on the way to the
// output at its first build file: a look at the output tells both at once.
std::optional<BuildError> name_refusal(const fs::path& output) {
  const auto there = sacd::anything_at(output.string());
  if (there) return std::nullopt;
  const IoReason reason = there.error().io_class();
  if (reason == IoReason::NameTooLong || reason == IoReason::LinkLoop) {
    return BuildError(build_error::OutputPathUnusable{output, reason});
  }
  return std::nullopt;
}

// An output that is one of the files the job reads would destroy it: a link,
// a hard link or any spelling of the path counts, also one in another case
// on a drive that folds letter case (input_at).
std::optional<BuildError> input_refusal(const std::vector<ProjectInput>& inputs, const fs::path& output) {
  const ProjectInput* input = input_at(inputs, output);
  if (input == nullptr) return std::nullopt;
  return BuildError(build_error::OutputIsInput{output, input->kind, input->path, input->area, input->track});
}

// Why the output's folder cannot take the output: it is gone, or something
// that is no folder stands there or on the way to it (a regular file, say).
// Any other failure to look (no search permission, say) is left for the step
// that meets it to name.
std::optional<OutputRefusal> folder_refusal(const fs::path& output) {
  const fs::path parent = output.parent_path();
  const std::string folder = parent.empty() ? std::string(".") : parent.string();
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    return OutputRefusal{Kind::FolderNotAFolder, BuildError(build_error::OutputFolderNotAFolder{folder})};
  }
  if (errno == ENOENT) return OutputRefusal{Kind::FolderMissing, BuildError(build_error::OutputFolderMissing{folder})};
  if (errno == ENOTDIR) {
    return OutputRefusal{Kind::FolderNotAFolder, BuildError(build_error::OutputFolderNotAFolder{folder})};
  }
  return std::nullopt;
}

// Whether the folder of `output` takes the new file the build makes there
// first (its temporaries and the image go beside the output): asked of the
// kernel for this program's effective user, which weighs a read-only mount,
// the permission bits, access lists and ownership alike, as the create itself
// would. Any other failure to ask is left for the build's first file to name.
std::optional<OutputRefusal> write_refusal(const fs::path& output) {
  const fs::path parent = output.parent_path();
  const std::string folder = parent.empty() ? std::string(".") : parent.string();
  // With the real ids the effective ones, the plain call: the one that asks
  // for the effective ids goes through a newer system call, which some
  // container filters refuse with EPERM, a refusal of every folder.
  const bool same_ids = ::geteuid() == ::getuid() && ::getegid() == ::getgid();
  const int asked = same_ids ? ::access(folder.c_str(), W_OK | X_OK)
                             : ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS);
  if (asked == 0) return std::nullopt;
  IoReason reason = IoReason::Other;
  if (errno == EROFS) reason = IoReason::ReadOnly;
  if (errno == EACCES || errno == EPERM) reason = IoReason::PermissionDenied;
  if (reason == IoReason::Other) return std::nullopt;
  return OutputRefusal{Kind::FolderNotWritable, BuildError(build_error::OutputFolderNotWritable{folder, reason})};
}

// Whether the drive takes the name of a new output, asked of the drive itself
// (sacd::refused_name): FAT and exFAT refuse some characters, and their
// drivers differ on which and on how they say it. Otherwise the build would
// meet the refusal only once its audio is encoded, at a temporary named after
// the output, and say it for that temporary and as another cause. A name
// something stands at is one the drive took.
std::optional<OutputRefusal> new_name_refusal(const fs::path& target) {
  auto refused = sacd::refused_name(target.string());
  if (!refused) return std::nullopt;
  return OutputRefusal{Kind::PathUnusable, BuildError(build_error::OutputPathUnusable{target, refused->io_class()})};
}

// The plan, once the folder the build writes in takes a new file, and the
// drive the name of a new one.
Decision planned(fs::path target, bool replaces) {
  if (auto refusal = write_refusal(target)) return std::unexpected(std::move(*refusal));
  if (!replaces) {
    if (auto refusal = new_name_refusal(target)) return std::unexpected(std::move(*refusal));
  }
  return OutputPlan{std::move(target), replaces};
}

// The refusals of the path itself, the same for an image and a master folder.
std::optional<OutputRefusal> path_refusal(const OutputQuestion& q, const fs::path& out) {
  if (out.empty()) return OutputRefusal{Kind::PathEmpty, BuildError(build_error::OutputPathEmpty{})};
  if (auto error = name_refusal(out)) return OutputRefusal{Kind::PathUnusable, std::move(*error)};
  if (auto error = input_refusal(q.inputs, out)) return OutputRefusal{Kind::IsInput, std::move(*error)};
  return folder_refusal(out);
}

// Where a link at the output leads, for a write that replaces what it finds there.
template <class Path>
std::expected<fs::path, OutputRefusal> followed(const fs::path& out, sacd::IoResult<Path> resolved) {
  if (!resolved) {
    return std::unexpected(
        OutputRefusal{Kind::PathUnusable, BuildError(build_error::OutputPathUnusable{out, resolved.error().io_class()})});
  }
  return fs::path(std::move(*resolved));
}

Decision image_decision(const OutputQuestion& q, bool replace) {
  const fs::path& out = q.out;
  if (auto refusal = path_refusal(q, out)) return std::unexpected(std::move(*refusal));
  // An image never takes the place of a folder, a FIFO, a device or a socket,
  // nor of one a link there leads to: a folder would fail only the final
  // rename, after all the work; the rest the rename would replace.
  if (const auto standing = sacd::non_file_in_the_way(out.string())) {
    return refused(Kind::NotAFile, BuildError(build_error::OutputPathUnusable{out, standing->io_class()}));
  }
  // A failure to look counts as nothing there: the build's first file names it.
  const auto there = sacd::anything_at(out.string());
  if (!there || !*there) return planned(out, false);
  if (!replace) return refused(Kind::Exists, BuildError(build_error::OutputExists{out}));
  // Replacing writes where a shell's ">" would: a link at the output is
  // followed to the file it names.
  auto target = followed(out, sacd::resolve_output_path(out.string()));
  if (!target) return std::unexpected(std::move(target.error()));
  if (auto error = name_refusal(*target)) return refused(Kind::PathUnusable, std::move(*error));
  if (auto refusal = folder_refusal(*target)) return std::unexpected(std::move(*refusal));
  return planned(std::move(*target), true);
}

// The kind of a refusal the plant export says before the image is built.
Kind plant_kind(const MasterExportError& error) {
  namespace me = master_export;
  if (error.is<me::OutputNotAFolder>()) return Kind::NotAFile;
  if (error.is<me::OutputFolderExists>()) return Kind::Exists;
  if (error.is<me::FolderHoldsInput>() || error.is<me::ImageInsideOutputFolder>()) return Kind::HoldsInput;
  if (error.is<me::ForeignFilesInFolder>()) return Kind::ForeignFiles;
  if (error.is<me::InterruptedMasterFound>()) return Kind::InterruptedMaster;
  if (error.is<me::NoFileSystem>()) return Kind::NoFileSystem;
  return Kind::Uncheckable;
}

Decision plant_decision(const OutputQuestion& q, bool replace) {
  const fs::path out = plant_folder_spelling(q.out);
  if (auto refusal = path_refusal(q, out)) return std::unexpected(std::move(*refusal));
  const std::string dir = sacd::escape_name_for_terminal(out.string());
  const auto there = sacd::anything_at(out.string());
  // A pipe, a device or a socket is said as what it is, whatever is answered.
  if (auto error = output_kind_refusal(out, replace)) return refused(Kind::NotAFile, std::move(*error));
  const bool exists = there && *there;
  if (exists && !replace) return refused(Kind::Exists, MasterExportError(master_export::OutputFolderExists{dir}));
  // An output that cannot be looked at is named by the build's first look.
  if (!there) return planned(out, false);
  auto target = followed(out, plant_folder_of(out));
  if (!target) return std::unexpected(std::move(target.error()));
  if (auto refusal = folder_refusal(*target)) return std::unexpected(std::move(*refusal));
  // What the export would refuse without the image is said before a whole
  // build: a folder holding the sources or foreign files, a staging folder
  // holding them or a master an interrupted run left, and a disc without the
  // file system whose volume label the passport carries.
  PlantExport job;
  job.out = *target;
  job.overwrite = replace;
  job.inputs = q.inputs;
  job.area_kinds = q.area_kinds;
  if (auto error = plant_master_refusal(job)) {
    const Kind kind = plant_kind(*error);
    return refused(kind, std::move(*error));
  }
  if (!q.file_system) return refused(Kind::NoFileSystem, MasterExportError(master_export::NoFileSystem{}));
  // The image the master is made from is built beside the folder.
  return planned(std::move(*target), exists);
}

Decision decide_answered(const OutputQuestion& q, bool replace) {
  return q.form == OutputForm::PlantFolder ? plant_decision(q, replace) : image_decision(q, replace);
}

}  // namespace

std::string_view output_refusal_kind_name(OutputRefusalKind kind) {
  switch (kind) {
    case Kind::PathEmpty: return "OutputPathEmpty";
    case Kind::PathUnusable: return "OutputPathUnusable";
    case Kind::IsInput: return "OutputIsInput";
    case Kind::FolderMissing: return "OutputFolderMissing";
    case Kind::FolderNotAFolder: return "OutputFolderNotAFolder";
    case Kind::NotAFile: return "OutputNotAFile";
    case Kind::Exists: return "OutputExists";
    case Kind::HoldsInput: return "OutputHoldsInput";
    case Kind::ForeignFiles: return "OutputHoldsForeignFiles";
    case Kind::InterruptedMaster: return "OutputInterruptedMaster";
    case Kind::NoFileSystem: return "OutputNeedsFileSystem";
    case Kind::Uncheckable: return "OutputUncheckable";
    case Kind::FolderNotWritable: return "OutputFolderNotWritable";
  }
  return "OutputUncheckable";
}

std::expected<OutputPlan, OutputRefusal> decide_output(const OutputQuestion& question) {
  if (question.replace) return decide_answered(question, *question.replace);
  // Not asked yet: only what a yes would refuse as well as a no is said, in
  // the words of the yes (a no refuses whatever stands there as taken).
  Decision yes = decide_answered(question, true);
  if (yes) return yes;
  Decision no = decide_answered(question, false);
  return no ? no : yes;
}

}  // namespace velnomar::build
