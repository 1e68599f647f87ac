// build <project.json> <out.iso> [--threads N] [--lang en|ru] [--cancel-after-ms N]
//       [--fail OP:K[:ERRNO]]
//   Builds a disc as the console does. Each progress event is one line on
//   standard error ("encoding track T/N D/F", "assembling", "self-check D/F");
//   success prints "sectors S bytes B" and exits 0; a build error prints its
//   message in the language and exits 1; a wrong command line exits 2.
//   --cancel-after-ms sets the cancel flag from a timer. --fail, armed once the
//   project is read, makes operation K (counted from 0) of kind OP (open, read,
//   write, sync, rename) fail with ERRNO (a name such as ENOSPC, or a number;
//   EIO by default) and prints "fault not reached" when no such operation came.
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "devtool.h"
#include "sacd/base/posix_file.h"
#include "velnomar/build/build_disc.h"
#include "velnomar/project/project_json.h"

namespace velnomar::devtool {
namespace {

struct FaultSpec {
  sacd::IoOp op = sacd::IoOp::Open;
  int skip = 0;
  int err = EIO;
};

std::optional<std::uint64_t> number(const std::string& s) {
  if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoull(s);
}

std::optional<int> errno_value(const std::string& s) {
  static const std::pair<const char*, int> kNames[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EACCES", EACCES},
                                                      {"EPERM", EPERM},   {"ENOENT", ENOENT}, {"EEXIST", EEXIST},
                                                      {"EROFS", EROFS},   {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},
                                                      {"EINTR", EINTR},   {"ENOMEM", ENOMEM}, {"EMFILE", EMFILE}};
  for (const auto& [name, value] : kNames)
    if (s == name) return value;
  if (auto n = number(s); n && *n > 0 && *n < 4096) return static_cast<int>(*n);
  return std::nullopt;
}

std::optional<FaultSpec> parse_fault(const std::string& s) {
  const auto colon = s.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string op = s.substr(0, colon);
  std::string rest = s.substr(colon + 1);
  FaultSpec f;
  if (op == "open") f.op = sacd::IoOp::Open;
  else if (op == "read") f.op = sacd::IoOp::Read;
  else if (op == "write") f.op = sacd::IoOp::Write;
  else if (op == "sync") f.op = sacd::IoOp::Sync;
  else if (op == "rename") f.op = sacd::IoOp::Rename;
  else return std::nullopt;
  std::string k = rest;
  if (const auto c2 = rest.find(':'); c2 != std::string::npos) {
    k = rest.substr(0, c2);
    auto e = errno_value(rest.substr(c2 + 1));
    if (!e) return std::nullopt;
    f.err = *e;
  }
  auto n = number(k);
  if (!n || *n > 1'000'000'000) return std::nullopt;
  f.skip = static_cast<int>(*n);
  return f;
}

void print_event(const build::BuildProgressEvent& e) {
  std::visit(common::overloaded{
                 [](const build::progress::Preparing&) {},
                 [](const build::progress::Encoding& p) {
                   std::fprintf(stderr, "encoding track %llu/%llu %llu/%llu\n",
                                static_cast<unsigned long long>(p.track + 1), static_cast<unsigned long long>(p.total_tracks),
                                static_cast<unsigned long long>(p.frames_done), static_cast<unsigned long long>(p.frames_total));
                 },
                 [](const build::progress::Assembling&) { std::fprintf(stderr, "assembling\n"); },
                 [](const build::progress::SelfCheck& p) {
                   std::fprintf(stderr, "self-check %llu/%llu\n", static_cast<unsigned long long>(p.frames_done),
                                static_cast<unsigned long long>(p.frames_total));
                 },
             },
             e);
}

int run_build(const Args& args) {
  constexpr const char* kName = "build";
  std::vector<std::string> files;
  build::BuildSettings settings;
  messages::Lang lang = messages::Lang::English;
  std::optional<std::uint64_t> cancel_after_ms;
  std::optional<FaultSpec> fault;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--threads") {
      auto n = has_value ? number(args[++i]) : std::nullopt;
      if (!n || *n == 0 || *n > 1024) return usage_error(kName, "--threads takes a count from 1 to 1024");
      settings.workers = static_cast<std::uint32_t>(*n);
    } else if (a == "--lang") {
      auto l = has_value ? messages::parse_lang(args[++i]) : std::nullopt;
      if (!l) return usage_error(kName, "--lang takes en or ru");
      lang = *l;
    } else if (a == "--cancel-after-ms") {
      cancel_after_ms = has_value ? number(args[++i]) : std::nullopt;
      if (!cancel_after_ms) return usage_error(kName, "--cancel-after-ms takes a number of milliseconds");
    } else if (a == "--fail") {
      fault = has_value ? parse_fault(args[++i]) : std::nullopt;
      if (!fault) return usage_error(kName, "--fail takes OP:K[:ERRNO] with OP one of open, read, write, sync, rename");
    } else if (a.starts_with("--")) {
      return usage_error(kName, "unknown option " + a);
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) return usage_error(kName, "expected <project.json> <out.iso>");

  std::string text;
  if (!read_file(files[0], text)) return 1;
  const auto project = project::project_from_json(text);
  if (!project) {
    std::fprintf(stderr, "%s\n", project::project_load_error_text(lang, project.error()).c_str());
    return 1;
  }

  std::atomic<bool> cancel{false};
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::jthread timer;
  if (cancel_after_ms) {
    timer = std::jthread([&, ms = *cancel_after_ms] {
      std::unique_lock lock(m);
      if (!cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done; })) cancel.store(true);
    });
  }
  std::optional<sacd::ScopedIoFault> armed;
  if (fault) armed.emplace(fault->op, fault->err, std::string{}, fault->skip);

  const auto result = build::build_disc(*project, files[1], cancel, nullptr, print_event, settings);
  {
    std::lock_guard lock(m);
    done = true;
  }
  cv.notify_all();
  if (armed && !armed->fired()) std::fprintf(stderr, "fault not reached\n");
  armed.reset();
  if (!result) {
    std::vector<project::AreaKind> kinds;
    for (const auto& area : project->areas) kinds.push_back(area.kind);
    std::fprintf(stderr, "%s\n", result.error().message(lang, kinds).c_str());
    return 1;
  }
  struct stat st{};
  if (::stat(files[1].c_str(), &st) != 0) {
    std::fprintf(stderr, "the built image cannot be found at %s\n", files[1].c_str());
    return 1;
  }
  const auto bytes = static_cast<unsigned long long>(st.st_size);
  std::printf("sectors %llu bytes %llu\n", bytes / 2048, bytes);
  return 0;
}

}  // namespace

VELNOMAR_DEVTOOL_COMMAND("build",
                         "<project.json> <out.iso> [--threads N] [--lang en|ru] [--cancel-after-ms N] [--fail OP:K[:ERRNO]]",
                         run_build);

}  // namespace velnomar::devtool
