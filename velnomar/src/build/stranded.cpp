#include "velnomar/build/stranded.h"

#include <dirent.h>

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "sacd/base/placed_file.h"
#include "sacd/base/posix_file.h"
#include "sacd/text/text_helpers.h"
#include "velnomar/project/issue_text.h"

namespace velnomar::build {
namespace {

// The note names at most this many files; the rest are counted.
constexpr std::size_t kNamesShown = 20;

// "<digits>-<digits>-<digits>", the whole of `token`.
bool is_token(std::string_view token) {
  int groups = 0;
  std::size_t digits = 0;
  for (const char c : token) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '-' && digits > 0 && groups < 2) {
      ++groups;
      digits = 0;
    } else {
      return false;
    }
  }
  return groups == 2 && digits > 0;
}

// "<digits>-<digits>", the whole of `stamp`.
bool is_pid_and_time(std::string_view stamp) {
  const std::size_t dash = stamp.find('-');
  const auto digits = [](std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return dash != std::string_view::npos && digits(stamp.substr(0, dash)) && digits(stamp.substr(dash + 1));
}

// The desktop program's image waiting to replace an existing one, as versions
// before the short names called it: "<output>.velnomar-overwrite-<pid>-<ns>.tmp".
bool is_old_overwrite_name(std::string_view name) {
  constexpr std::string_view kMark = ".velnomar-overwrite-";
  constexpr std::string_view kTmp = ".tmp";
  if (!name.ends_with(kTmp)) return false;
  name.remove_suffix(kTmp.size());
  const std::size_t mark = name.rfind(kMark);
  return mark != std::string_view::npos && mark > 0 && is_pid_and_time(name.substr(mark + kMark.size()));
}

// Whether `temp` is the name of a temporary image of the output named
// `output_name`: the start of that name, ".", a token, ".build-temp".
bool is_image_of(std::string_view temp, std::string_view output_name) {
  const std::string_view stem = sacd::name_stem(output_name, sacd::kTempStemBytes);
  constexpr std::string_view kImage = ".build-temp";
  if (!temp.starts_with(stem) || !temp.ends_with(kImage) || temp.size() <= stem.size() + kImage.size() + 1) return false;
  temp.remove_suffix(kImage.size());
  return temp[stem.size()] == '.' && is_token(temp.substr(stem.size() + 1));
}

// Where a drive has neither a rename that cannot replace nor hard links (FAT
// and exFAT), a build claims the output's name with an empty file and renames
// its finished image over it; killed between the two, it leaves that empty
// file at the name beside the image. The empty file is named with the rest of
// the build's leftovers when such an image of this output was found.
void add_unfinished_claim(const std::filesystem::path& output, const std::string& prefix, StrandedTemporaries& found) {
  const std::string name = output.filename().string();
  if (name.empty()) return;
  const bool image_left = std::any_of(found.files.begin(), found.files.end(),
                                      [&](const StrandedFile& f) { return is_image_of(f.name, name); });
  if (!image_left) return;
  const sacd::HeldFileProbe probe = sacd::probe_held_file(prefix + name);
  if (probe.state != sacd::HeldFileProbe::State::Free || probe.bytes != 0) return;
  found.files.push_back({name, 0});
}

}  // namespace

bool is_build_temporary_name(std::string_view name) {
  constexpr std::string_view kAudio = "audio.";
  constexpr std::string_view kPartial = ".partial";
  if (name.starts_with(kAudio) && name.ends_with(kPartial) && name.size() > kAudio.size() + kPartial.size() &&
      is_token(name.substr(kAudio.size(), name.size() - kAudio.size() - kPartial.size())))
    return true;
  // The temporary image and its scratch file; the desktop program's image
  // waiting to replace another has the same form. Its start is the start of
  // the output's name, in older versions the whole of it.
  return ends_in_temporary_token(name, ".build-temp") || ends_in_temporary_token(name, ".build-temp.partial") ||
         is_old_overwrite_name(name);
}

bool ends_in_temporary_token(std::string_view name, std::string_view suffix) {
  if (!name.ends_with(suffix)) return false;
  name.remove_suffix(suffix.size());
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot > 0 && is_token(name.substr(dot + 1));
}

StrandedTemporaries find_stranded_temporaries(const std::filesystem::path& output, TemporaryNameTest is_temporary) {
  StrandedTemporaries found;
  const std::filesystem::path parent = output.parent_path();
  found.folder = parent.empty() ? std::string(".") : parent.string();
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(found.folder.c_str()), ::closedir);
  if (!dir) return found;
  const std::string prefix = found.folder.ends_with('/') ? found.folder : found.folder + "/";
  // Names alone are looked at; only the few that have a temporary's form are opened.
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (!is_temporary(name)) continue;
    const sacd::HeldFileProbe probe = sacd::probe_held_file(prefix + std::string(name));
    if (probe.state != sacd::HeldFileProbe::State::Free) continue;
    found.files.push_back({std::string(name), probe.bytes});
    found.bytes += probe.bytes;
  }
  if (is_temporary == is_build_temporary_name) add_unfinished_claim(output, prefix, found);
  std::sort(found.files.begin(), found.files.end(),
            [](const StrandedFile& a, const StrandedFile& b) { return a.name < b.name; });
  return found;
}

namespace {

// The values a note about the files fills in: their count and size, their
// folder, and their names, at most kNamesShown of them.
std::vector<messages::MessageArg> note_args(const StrandedTemporaries& files) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < files.files.size() && i < kNamesShown; ++i) names.push_back(sacd::escape_name_for_terminal(files.files[i].name));
  const double megabytes = static_cast<double>(files.bytes) / 1'000'000.0;
  return {{"count", std::to_string(files.files.size())},
          {"size", fmt::format("{:.1f}", megabytes)},
          {"folder", sacd::escape_name_for_terminal(files.folder)},
          {"names", messages::name_list_text(names, files.files.size() - names.size())}};
}

// The files named in their folder, at most kNamesShown of them, with their size.
std::optional<std::string> temporaries_note(messages::Lang lang, messages::BuildText code,
                                            const StrandedTemporaries& files) {
  if (files.files.empty()) return std::nullopt;
  return messages::render_build_text(lang, code, note_args(files));
}

}  // namespace

std::optional<std::string> stranded_note(messages::Lang lang, const StrandedTemporaries& stranded) {
  return temporaries_note(lang, messages::BuildText::StrandedTemporaries, stranded);
}

std::optional<std::string> stranded_report_note(messages::Lang lang, const StrandedTemporaries& stranded) {
  if (stranded.files.empty()) return std::nullopt;
  return messages::render_summary_text(lang, messages::SummaryText::ReportTemporariesStranded, note_args(stranded));
}

std::optional<std::string> left_behind_note(messages::Lang lang, const StrandedTemporaries& left) {
  return temporaries_note(lang, messages::BuildText::TemporariesNotRemoved, left);
}

}  // namespace velnomar::build
