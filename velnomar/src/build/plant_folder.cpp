/*
 * Guards the folder a master export writes to: it decides which files there count as the export's
 * own, refuses folders that hold something else, and words the refusals for the user. Ownership
 * rests on the file name and on the entry being a regular file, and the listing and the removal
 * both apply that test. The checks hand back a MasterExportError as a value, and message() later
 * turns it into text in the chosen language. Paths are made comparable before one is tested for
 * lying inside another, while inputs are also matched by file identity. Removal reports nothing
 * and takes away no more than it recognises.
 */
#include "velnomar/build/plant_folder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "sacd/base/path_query.h"
#include "sacd/base/placed_file.h"
#include "sacd/base/utf8.h"
#include "sacd/text/text_helpers.h"
#include "velnomar/project/issue_text.h"

namespace velnomar::build {

namespace fs = std::filesystem;
using messages::BuildText;

namespace {
// The number of names an error message spells out; first_names counts the rest.
constexpr std::size_t kFirstNames = 5;

// Compares without regard to ASCII case, so "dvdid.dat" is a plant name too. Just the left side is
// raised to upper case, so a name added here must be written in capitals or it will not match. The
// sizes are compared first because std::equal reads as many characters from want as name has.
bool is_plant_name(std::string_view name) {
  auto same = [&](std::string_view want) {
    return name.size() == want.size() && std::equal(name.begin(), name.end(), want.begin(), [](char a, char b) {
             auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
             return up(a) == b;
           });
  };
  return same("DVDIMAGE.DAT") || same("DVDID.DAT");
}

// Absolute and canonical as far as the path exists; unchanged when even that fails.
fs::path comparable(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) return p;
  fs::path canon = fs::weakly_canonical(abs, ec);
  // The lexical form folds ".." without looking at the disk, so links in the path stay unresolved
  // in this fallback.
  if (ec) canon = abs.lexically_normal();
  // "out/" and "out" name one folder: drop the empty last component.
  if (!canon.has_filename() && canon.has_relative_path()) canon = canon.parent_path();
  return canon;
}
}  // namespace

// Picks the text by the kind of error held and fills in its named fields. The alternatives whose
// wording depends on their contents name their text themselves; the others use the computed code.
std::string MasterExportError::message(messages::Lang lang) const {
  namespace me = master_export;
  const auto write_cause = [](messages::Lang l, messages::IoReason reason) {
    return std::string(messages::io_reason_write_text(l, reason));
  };
  // The alternative's index is added to OutputFolderExists: index 0 gives that text, index 2 the
  // text two places after it. The BuildText entries must therefore stand in the same order as the
  // alternatives, and inserting into one list without the other shifts the messages that use this
  // code.
  const auto code = static_cast<BuildText>(static_cast<std::size_t>(BuildText::OutputFolderExists) + index());
  auto names = [](const FirstNames& n) { return messages::name_list_text(n.names, n.more); };
  return visit(common::overloaded{
      [&](const me::OutputFolderExists& e) { return messages::render_build_text(lang, code, {{"dir", e.dir}}); },
      [&](const me::ImageInsideOutputFolder& e) {
        return messages::render_build_text(lang, code, {{"image", e.image}, {"dir", e.dir}});
      },
      [&](const me::ForeignFilesInFolder& e) {
        return messages::render_build_text(lang, code, {{"dir", e.dir}, {"names", names(e.names)}});
      },
      [&](const me::FolderGainedFiles& e) {
        return messages::render_build_text(lang, code, {{"dir", e.dir}, {"names", names(e.names)}, {"tmp", e.tmp}});
      },
      [&](const me::OutputFolderUncheckable& e) {
        return messages::render_build_text(lang, code, {{"dir", e.dir}, {"cause", messages::io_look_cause(lang, e.cause)}});
      },
      [&](const me::OutputFolderUnreadable& e) {
        return messages::render_build_text(lang, code, {{"dir", e.dir}, {"cause", messages::io_look_cause(lang, e.cause)}});
      },
      [&](const me::InterruptedMasterFound& e) {
        return messages::render_build_text(lang, code, {{"tmp", e.tmp}, {"dir", e.dir}});
      },
      [&](const me::StagingFolderFailed& e) {
        return messages::render_build_text(lang, code, {{"tmp", e.tmp}, {"cause", write_cause(lang, e.reason)}});
      },
      [&](const me::MasterImageWriteFailed& e) {
        if (e.cancelled) return messages::render_build_text(lang, BuildText::MasterImageCancelled);
        // The failure may lie on either side of the copy, so the reason is worded as a read
        // failure when `reading` is set and as a write failure otherwise.
        const std::string cause(e.reading ? messages::io_reason_text(lang, e.reason) : write_cause(lang, e.reason));
        return messages::render_build_text(lang, code, {{"path", e.path}, {"cause", cause}});
      },
      [&](const me::PassportWriteFailed& e) {
        return messages::render_build_text(lang, code, {{"path", e.path}, {"cause", write_cause(lang, e.reason)}});
      },
      [&](const me::MasterMoveFailed& e) {
        return messages::render_build_text(lang, code,
                                           {{"tmp", e.tmp}, {"dir", e.dir}, {"cause", write_cause(lang, e.reason)}});
      },
      [&](const me::OutputNotAFolder& e) {
        return messages::render_build_text(lang, BuildText::MasterFolderNotAFolder,
                                           {{"dir", e.dir}, {"kind", messages::summary_text(lang, e.kind)}});
      },
      [&](const me::FolderHoldsInput& e) {
        const std::string area = project::area_name_text(e.area_kinds, lang, e.area);
        // The project file belongs to no track or area, so it leaves the switch for the return
        // below, which uses neither.
        switch (e.kind) {
          case build_error::InputKind::TrackFile:
            return messages::render_build_text(
                lang, BuildText::MasterFolderHoldsTrackFile,
                {{"dir", e.dir}, {"track", messages::one_based_text(e.track)}, {"area", area}, {"input", e.input}});
          case build_error::InputKind::EditedMaster:
            return messages::render_build_text(lang, BuildText::MasterFolderHoldsEditedMaster,
                                               {{"dir", e.dir}, {"area", area}, {"input", e.input}});
          case build_error::InputKind::ProjectFile: break;
        }
        return messages::render_build_text(lang, BuildText::MasterFolderHoldsProjectFile,
                                           {{"dir", e.dir}, {"input", e.input}});
      },
      [&](const me::NoFileSystem&) { return messages::render_build_text(lang, BuildText::MasterNeedsFileSystem); },
      [&](const auto&) { return messages::render_build_text(lang, code); },
  });
}

// Keeps the order it is given: seven names yield the first five and a remainder of 2, three names
// yield all three and a remainder of 0.
FirstNames first_names(const std::vector<std::string>& names) {
  const std::size_t n = std::min(names.size(), kFirstNames);
  return FirstNames{std::vector<std::string>(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(n)),
                    names.size() - n};
}

std::string with_tmp_suffix(const std::string& name) { return name + ".tmp"; }

// Unlike the plant names, these must match exactly, case included.
bool is_master_temporary_name(std::string_view name) {
  return name == kMasterImageTempName || name == kMasterPassportTempName;
}

// Returns the sorted names of everything in the folder that is not the export's own. An empty list
// means that nothing foreign is there, which covers an empty folder, one with plant files alone
// and one that does not exist.
std::expected<std::vector<std::string>, MasterExportError> list_output_folder(const fs::path& folder, MasterFolder role) {
  auto unreadable = [&](sacd::IoError error) {
    // Listing a folder looks up names in it, as making a file there would:
    // the folder that refused is the folder itself or one on the way, which
    // the look at its own entry "." finds.
    const std::string spelled = error.path;
    error.path = (folder / ".").string();
    error = sacd::note_refusing_folder(std::move(error));
    error.path = spelled;
    return std::unexpected(
        MasterExportError(master_export::OutputFolderUnreadable{sacd::escape_name_for_terminal(folder.string()), std::move(error)}));
  };
  const auto entries = sacd::list_folder(folder.string());
  if (!entries) {
    // A folder that does not exist yet holds nothing foreign, so this is a success and not an
    // error.
    if (entries.error().err == ENOENT) return std::vector<std::string>{};
    return unreadable(entries.error());
  }
  std::vector<std::string> names;
  for (const std::string& entry : *entries) {
    // Only a regular file of a plant name is the program's: a folder or a link
    // named DVDIMAGE.DAT is someone else's, and replacing the folder would lose it.
    // In a staging folder the temporaries a killed export left are its own too.
    std::error_code ec;
    // The status of the entry itself is taken, not of what it points to, so a link to a regular
    // file has the type of a link and is listed as foreign.
    const fs::file_status st = fs::symlink_status(folder / entry, ec);
    // One entry that cannot be examined fails the whole listing, since leaving it out would make
    // the folder look emptier than it is.
    if (ec) return unreadable(sacd::IoError{ec.value(), false, sacd::IoOp::Stat, (folder / entry).string()});
    // The converted name is for the list alone; the ownership tests below use the raw bytes of the
    // entry.
    std::string name = sacd::utf8_lossy(entry);
    const bool own = is_plant_name(entry) || (role == MasterFolder::Staging && is_master_temporary_name(entry));
    if (!own || st.type() != fs::file_type::regular) names.push_back(std::move(name));
  }
  // Directory order is arbitrary. Sorting makes the names that first_names picks the same from run
  // to run.
  std::sort(names.begin(), names.end());
  return names;
}

MasterExportError foreign_files_error(const fs::path& folder, const std::vector<std::string>& names) {
  return MasterExportError(master_export::ForeignFilesInFolder{sacd::escape_name_for_terminal(folder.string()), first_names(names)});
}

// Compares whole path components, not characters: /a/out holds /a/out/x.iso but not
// /a/outer/x.iso, where "out" meets "outer". Equal paths count as inside. Both sides go through
// comparable(), so a folder reached through a link is still recognised.
bool image_inside_folder(const fs::path& folder, const fs::path& image) {
  const fs::path f = comparable(folder);
  const fs::path i = comparable(image);
  if (f == i) return true;
  auto fi = f.begin();
  auto ii = i.begin();
  for (; fi != f.end(); ++fi, ++ii) {
    // The end test comes first: an image path shorter than the folder path runs out of components
    // here and must not be dereferenced.
    if (ii == i.end() || *fi != *ii) return false;
  }
  return true;
}

bool is_plant_file_name(std::string_view name) { return is_plant_name(name); }

// Returns nothing when the kind of the entry is no obstacle. A regular file is refused here just
// when overwrite is set; without it the function returns nothing for a file.
std::optional<MasterExportError> output_kind_refusal(const fs::path& folder, bool overwrite) {
  messages::SummaryText kind{};
  if (const auto in_the_way = sacd::non_file_in_the_way(folder.string())) {
    // A folder is what the export writes; anything else that is no file is
    // never replaced.
    if (in_the_way->non_file == sacd::NonFile::Folder) return std::nullopt;
    kind = messages::non_file_word(in_the_way->non_file);
  } else if (struct stat st {}; overwrite && ::stat(folder.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // stat follows links, so a link to a regular file that gets this far is refused as a file as
    // well.
    kind = messages::SummaryText::OutKindFile;
  } else {
    return std::nullopt;
  }
  return MasterExportError(master_export::OutputNotAFolder{sacd::escape_name_for_terminal(folder.string()), kind});
}

// Looks for inputs in two passes, first by path and then by file identity. The first also catches
// inputs in subfolders, which the second does not enter.
std::optional<MasterExportError> folder_input_refusal(const fs::path& folder, const std::vector<ProjectInput>& inputs,
                                                      const std::vector<project::AreaKind>& area_kinds) {
  // `at` is the path shown to the user. In the second pass it is the name found in the folder,
  // which can differ from the path the project gives for the same file.
  const auto holds = [&](const ProjectInput& input, const fs::path& at) {
    return MasterExportError(master_export::FolderHoldsInput{sacd::escape_name_for_terminal(folder.string()),
                                                             sacd::escape_name_for_terminal(at.string()), input.kind,
                                                             input.area, input.track, area_kinds});
  };
  for (const ProjectInput& input : inputs) {
    if (!input.path.empty() && image_inside_folder(folder, input.path)) return holds(input, input.path);
  }
  // A file the export takes for its own and removes is never an input under
  // another name (a hard link, or one moved or saved there): every regular
  // file in the folder is compared by device and inode.
  const auto entries = sacd::list_folder(folder.string());
  if (!entries) return std::nullopt;  // the listing that follows names why
  for (const std::string& entry : *entries) {
    std::error_code ec;
    // A failed status has a type other than regular, so an entry that cannot be examined is passed
    // over here.
    if (fs::symlink_status(folder / entry, ec).type() != fs::file_type::regular) continue;
    if (const ProjectInput* input = input_at(inputs, folder / entry)) return holds(*input, folder / entry);
  }
  return std::nullopt;
}

// Works as far as it can and returns no error. Foreign entries, inputs and subfolders stay, and
// then the folder stays with them.
void remove_master_folder(const fs::path& folder, const std::vector<ProjectInput>& inputs,
                          std::initializer_list<std::string_view> extra_names) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(folder, ec);
  if (ec) return;
  if (fs::is_symlink(st)) {
    fs::remove(folder, ec);  // the link, never what it points to
    return;
  }
  if (!fs::is_directory(st)) return;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  // The paths are gathered first and removed after the walk, because deleting entries while a
  // directory is being read leaves it unspecified what the rest of the walk returns.
  std::vector<fs::path> ours;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    // ec here comes from the increment, which runs after the body and overwrites what
    // symlink_status left in it. Files gathered before a failed step are still removed.
    if (ec) break;
    const std::string name = it->path().filename().string();
    const bool named = is_plant_name(name) ||
                       std::find(extra_names.begin(), extra_names.end(), std::string_view(name)) != extra_names.end();
    // A file of our name that is one of the job's inputs is not ours, whatever it is called.
    if (named && it->symlink_status(ec).type() == fs::file_type::regular && input_at(inputs, it->path()) == nullptr) {
      ours.push_back(it->path());
    }
  }
  // A file that cannot be removed does not stop the others; it merely keeps the folder from being
  // empty.
  for (const fs::path& p : ours) fs::remove(p, ec);
  fs::remove(folder, ec);  // rmdir: only an emptied folder goes
}

}  // namespace velnomar::build
