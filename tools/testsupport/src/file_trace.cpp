/*
 * Reads an strace log as a list of calls and judges from it how a file was put in place: created
 * under a temporary name, given its mode once, then renamed or linked to its final name.
 * traced_argv builds the command that writes such a log, traced_calls splits the log into calls,
 * and shared_file_faults returns a line of text for each broken rule, so an empty list means that
 * none was found. file_mode looks at the disk instead of the log.
 */
#include "velnomar/testsupport/file_trace.h"

#include <sys/stat.h>

#include <cstdio>
#include <regex>
#include <sstream>

namespace velnomar::testsupport {
namespace {

// Pads to four digits with a leading zero, the way strace prints a mode, so that 0640 is searched
// for as "0640".
std::string octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

bool is_open(const TracedCall& c) { return c.name == "open" || c.name == "openat" || c.name == "openat2" || c.name == "creat"; }

}  // namespace

std::vector<TracedCall> traced_calls(const std::string& trace) {
  // The call's name must follow the process id at once, so signal, exit and "resumed" lines do not
  // match and are left out.
  static const std::regex kCall(R"(^\d+\s+([a-z0-9_]+)\()");
  std::vector<TracedCall> calls;
  std::istringstream in(trace);
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, kCall)) calls.push_back({m[1], line});
  }
  return calls;
}

std::vector<std::string> quoted_args(const std::string& line) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = line.find('"', at)) != std::string::npos) {
    const std::size_t end = line.find('"', at + 1);
    if (end == std::string::npos) break;
    out.push_back(line.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return out;
}

std::vector<std::string> traced_argv(const std::string& umask, const std::string& trace_path,
                                     const std::vector<std::string>& command) {
  // The second "sh" is the script's $0, so "$@" begins at strace, which exec puts in the shell's
  // place with the umask already set. fchmod is named beside %file because it takes a descriptor
  // and no path; -y prints the path behind that descriptor, which shared_file_faults searches for.
  std::vector<std::string> argv = {"sh",     "-c", "umask " + umask + " && exec \"$@\"", "sh",
                                   "strace", "-f", "-qq", "-y", "-s", "4096", "-e", "trace=%file,fchmod",
                                   "-o",     trace_path};
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

std::vector<std::string> shared_file_faults(const std::vector<TracedCall>& calls, const std::string& path,
                                            unsigned mode) {
  std::vector<std::string> faults;
  // The renames that lead to `path`, from the last back to the first name.
  std::vector<std::string> names = {path};
  std::size_t placed_at = calls.size();
  // Going backwards follows the name to its origin: after rename("a", "b") and rename("b", "c"),
  // the path "c" makes names grow to c, b, a. Only the step that gives the final name must be
  // unable to replace a file.
  for (std::size_t i = calls.size(); i-- > 0;) {
    const TracedCall& c = calls[i];
    if (c.name != "rename" && c.name != "renameat" && c.name != "renameat2" && c.name != "link" && c.name != "linkat")
      continue;
    const std::vector<std::string> q = quoted_args(c.line);
    if (q.size() < 2 || q[1] != names.back() || c.line.find("= 0") == std::string::npos) continue;
    if (names.size() == 1) {
      placed_at = i;
      const bool noreplace = (c.name == "renameat2" && c.line.find("RENAME_NOREPLACE") != std::string::npos) ||
                             c.name == "link" || c.name == "linkat";
      if (!noreplace) faults.push_back("put in place by a rename that can replace: " + c.line);
    }
    names.push_back(q[0]);
  }
  if (placed_at == calls.size()) {
    faults.push_back(path + " was not put in place by a rename");
    return faults;
  }
  const std::string& first = names.back();
  std::size_t created_at = calls.size();
  for (std::size_t i = 0; i < placed_at; ++i) {
    const TracedCall& c = calls[i];
    if (!is_open(c) || c.line.find("O_CREAT") == std::string::npos) continue;
    const std::vector<std::string> q = quoted_args(c.line);
    if (q.empty() || q[0] != first) continue;
    created_at = i;
    if (c.line.find("O_EXCL") == std::string::npos || c.line.find("O_NOFOLLOW") == std::string::npos)
      faults.push_back("the temporary was not created new without following links: " + c.line);
    if (c.line.find(", 0600)") == std::string::npos) faults.push_back("the temporary was not created 0600: " + c.line);
  }
  if (created_at == calls.size()) {
    faults.push_back("no creation of " + first + " was traced");
    return faults;
  }
  std::size_t given = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const TracedCall& c = calls[i];
    if (c.name != "fchmod" && c.name != "chmod" && c.name != "fchmodat") continue;
    bool ours = false;
    // With -y a descriptor shows as 5</dir/name> and a path argument as "/dir/name", so both
    // spellings are tried for every name the file has had.
    for (const std::string& n : names) ours = ours || c.line.find("<" + n + ">") != std::string::npos ||
                                              c.line.find("\"" + n + "\"") != std::string::npos;
    if (!ours) continue;
    if (i < created_at || i > placed_at) {
      faults.push_back("a mode was set outside the temporary's life: " + c.line);
    } else if (c.line.find(", " + octal(mode) + ")") == std::string::npos) {
      faults.push_back("given another mode than " + octal(mode) + ": " + c.line);
    } else {
      ++given;
    }
  }
  if (given != 1) faults.push_back("the temporary was given mode " + octal(mode) + " " + std::to_string(given) + " times, not once");
  return faults;
}

// Uses lstat, so a link is not followed; -1 means that nothing could be looked up there.
int file_mode(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

}  // namespace velnomar::testsupport
