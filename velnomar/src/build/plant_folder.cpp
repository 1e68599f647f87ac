#include "velnomar/build/plant_folder.h"

#include <algorithm>
#include <system_error>

#include "sacd/base/utf8.h"
#include "velnomar/project/issue_text.h"

namespace velnomar::build {

namespace fs = std::filesystem;
using messages::BuildText;

namespace {
constexpr std::size_t kFirstNames = 5;

bool is_plant_file(std::string_view name) {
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
  if (ec) canon = abs.lexically_normal();
  // "out/" and "out" name one folder: drop the empty last component.
  if (!canon.has_filename() && canon.has_relative_path()) canon = canon.parent_path();
  return canon;
}
}  // namespace

std::string MasterExportError::message(messages::Lang lang) const {
  return visit(common::overloaded{
      [&](const master_export::ForeignFiles& e) {
        return messages::render_build_text(lang, BuildText::ForeignFilesInFolder,
                                           {{"dir", e.dir}, {"names", messages::name_list_text(e.names.names, e.names.more)}});
      },
      [&](const master_export::FolderUnreadable& e) {
        return messages::render_build_text(lang, BuildText::OutputFolderUnreadable, {{"dir", e.dir}, {"detail", e.detail}});
      },
  });
}

FirstNames first_names(const std::vector<std::string>& names) {
  const std::size_t n = std::min(names.size(), kFirstNames);
  return FirstNames{std::vector<std::string>(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(n)),
                    names.size() - n};
}

std::string with_tmp_suffix(const std::string& name) { return name + ".tmp"; }

std::expected<std::vector<std::string>, MasterExportError> list_output_folder(const fs::path& folder) {
  auto unreadable = [&](const std::error_code& ec) {
    return std::unexpected(MasterExportError(master_export::FolderUnreadable{project::path_text(folder), ec.message()}));
  };
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec == std::errc::no_such_file_or_directory) return std::vector<std::string>{};
  if (ec) return unreadable(ec);
  std::vector<std::string> names;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return unreadable(ec);
    std::string name = sacd::utf8_lossy(it->path().filename().string());
    if (!is_plant_file(name)) names.push_back(std::move(name));
  }
  if (ec) return unreadable(ec);
  std::sort(names.begin(), names.end());
  return names;
}

MasterExportError foreign_files_error(const fs::path& folder, const std::vector<std::string>& names) {
  return MasterExportError(master_export::ForeignFiles{project::path_text(folder), first_names(names)});
}

bool image_inside_folder(const fs::path& folder, const fs::path& image) {
  const fs::path f = comparable(folder);
  const fs::path i = comparable(image);
  if (f == i) return true;
  auto fi = f.begin();
  auto ii = i.begin();
  for (; fi != f.end(); ++fi, ++ii) {
    if (ii == i.end() || *fi != *ii) return false;
  }
  return true;
}

}  // namespace velnomar::build
