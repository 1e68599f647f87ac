// build <project.json> <out.iso> [--threads N] [--lang en|ru] [--cancel-after-ms N]
//       [--fail OP:K[:ERRNO]] [--tamper ACT]... [--timings]
//   Builds a disc as the console does. Temporaries that killed builds left in
//   the output's folder are named first, in the console's note. Each progress
//   event is one line on standard error ("encoding track T/N D/F", "assembling", "self-check D/F");
//   success prints "sectors S bytes B" and exits 0; a build error prints its
//   message in the language and exits 1; a wrong command line exits 2.
//   --cancel-after-ms sets the cancel flag from a timer. --fail, armed once the
//   project is read, makes operation K (counted from 0) of kind OP (open, read,
//   write, sync, rename) and every later one of that kind fail with ERRNO (a
//   name such as ENOSPC, or a number; EIO by default) and prints "fault not
//   reached" when no such operation came.
//   --tamper damages the temporary image after assembly, before the self-check
//   (repeatable, applied in order): xor:<offset> inverts a byte, put:<offset>:<hex>
//   writes bytes, zero:<offset>:<length> writes zero bytes, cut:<sectors>
//   truncates the image to that many sectors. --timings prints, after the build,
//   "time encode S cpu C busy B", "time assemble S cpu C busy B" and
//   "time self-check S cpu C busy B" on standard error: per stage the wall time
//   S between the progress events that start each stage, the processor time C
//   of the whole process (user + system) over the same span, both in seconds
//   with 3 decimals, and the mean number of busy workers B = C / S (2 decimals).
#include <sys/resource.h>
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
#include <vector>

#include "devtool.h"
#include "sacd/base/posix_file.h"
#include "velnomar/build/build_disc.h"
#include "velnomar/build/stranded.h"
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

// One damage done to the temporary image.
struct Tamper {
  enum class Kind { Xor, Put, Zero, Cut } kind = Kind::Xor;
  std::uint64_t at = 0;      // byte offset; sectors for cut
  std::uint64_t length = 0;  // zero
  std::string bytes;         // put
};

std::optional<std::string> hex_bytes(const std::string& hex) {
  if (hex.empty() || hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::optional<Tamper> parse_tamper(const std::string& s) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t c = s.find(':'); c != std::string::npos; c = s.find(':', from)) {
    parts.push_back(s.substr(from, c - from));
    from = c + 1;
  }
  parts.push_back(s.substr(from));
  Tamper t;
  const auto at = parts.size() >= 2 ? number(parts[1]) : std::nullopt;
  if (!at) return std::nullopt;
  t.at = *at;
  if (parts[0] == "xor" && parts.size() == 2) {
    t.kind = Tamper::Kind::Xor;
  } else if (parts[0] == "cut" && parts.size() == 2) {
    t.kind = Tamper::Kind::Cut;
  } else if (parts[0] == "put" && parts.size() == 3) {
    auto bytes = hex_bytes(parts[2]);
    if (!bytes) return std::nullopt;
    t.kind = Tamper::Kind::Put;
    t.bytes = std::move(*bytes);
  } else if (parts[0] == "zero" && parts.size() == 3) {
    auto length = number(parts[2]);
    if (!length || *length > (std::uint64_t{1} << 32)) return std::nullopt;
    t.kind = Tamper::Kind::Zero;
    t.length = *length;
  } else {
    return std::nullopt;
  }
  return t;
}

// Applies every act to the image; a failure is reported and leaves the rest undone.
void apply_tampers(const std::vector<Tamper>& acts, const std::string& image) {
  auto file = sacd::File::open_update(image);
  if (!file) {
    std::fprintf(stderr, "tamper: cannot open %s\n", image.c_str());
    return;
  }
  for (const Tamper& t : acts) {
    bool ok = true;
    switch (t.kind) {
      case Tamper::Kind::Xor: {
        std::uint8_t b[1] = {0};
        ok = file->pread_exact(b, t.at).has_value();
        b[0] = static_cast<std::uint8_t>(~b[0]);
        ok = ok && file->pwrite_all(b, t.at).has_value();
        break;
      }
      case Tamper::Kind::Put:
        ok = file->pwrite_all(std::span(reinterpret_cast<const std::uint8_t*>(t.bytes.data()), t.bytes.size()), t.at)
                 .has_value();
        break;
      case Tamper::Kind::Zero:
        ok = file->pwrite_all(std::vector<std::uint8_t>(t.length, 0), t.at).has_value();
        break;
      case Tamper::Kind::Cut:
        ok = t.at <= UINT64_MAX / 2048 && file->truncate(t.at * 2048).has_value();
        break;
    }
    if (!ok) std::fprintf(stderr, "tamper: an act could not be applied to %s\n", image.c_str());
  }
  (void)file->close();
}

// When each stage began, from the build's progress events, in wall time and in
// the processor time of the process.
struct StageClock {
  using Clock = std::chrono::steady_clock;
  struct Mark {
    Clock::time_point wall;
    double cpu = 0.0;  // user + system seconds of every thread so far
    static Mark now() {
      rusage u{};
      ::getrusage(RUSAGE_SELF, &u);
      const auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
      return Mark{Clock::now(), secs(u.ru_utime) + secs(u.ru_stime)};
    }
  };
  Mark start = Mark::now();
  std::optional<Mark> assembling, self_check, end;

  void seen(const build::BuildProgressEvent& e) {
    if (std::holds_alternative<build::progress::Assembling>(e) && !assembling) assembling = Mark::now();
    if (std::holds_alternative<build::progress::SelfCheck>(e) && !self_check) self_check = Mark::now();
  }
  static void line(const char* stage, const Mark& a, const Mark& b) {
    const double wall = std::chrono::duration<double>(b.wall - a.wall).count();
    const double cpu = b.cpu - a.cpu;
    std::fprintf(stderr, "time %s %.3f cpu %.3f busy %.2f\n", stage, wall, cpu, wall > 0.0 ? cpu / wall : 0.0);
  }
  void print() const {
    const Mark stop = end.value_or(Mark::now());
    const Mark a = assembling.value_or(stop);
    const Mark c = self_check.value_or(stop);
    line("encode", start, a);
    line("assemble", a, c);
    line("self-check", c, stop);
  }
};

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
                 [](const build::progress::Finished& f) {
                   if (const auto note = build::left_behind_note(messages::Lang::English, f.left_behind))
                     std::fprintf(stderr, "%s\n", note->c_str());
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
  std::vector<Tamper> tampers;
  bool timings = false;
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
    } else if (a == "--tamper") {
      auto t = has_value ? parse_tamper(args[++i]) : std::nullopt;
      if (!t) {
        return usage_error(kName, "--tamper takes xor:OFFSET, put:OFFSET:HEX, zero:OFFSET:LENGTH or cut:SECTORS");
      }
      tampers.push_back(std::move(*t));
    } else if (a == "--timings") {
      timings = true;
    } else if (a.starts_with("--")) {
      return usage_error(kName, "unknown option " + a);
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) return usage_error(kName, "expected <project.json> <out.iso>");

  const auto project = load_project_file(files[0], lang);
  if (!project) return 1;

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
  if (const auto note = build::stranded_note(lang, build::find_stranded_temporaries(files[1])))
    std::fprintf(stderr, "%s\n", note->c_str());
  std::optional<sacd::ScopedIoFault> armed;
  if (fault) armed.emplace(fault->op, fault->err, std::string{}, fault->skip);

  if (!tampers.empty()) settings.after_assembly = [&tampers](const std::string& image) { apply_tampers(tampers, image); };
  StageClock clock;
  const build::BuildObserver observer = [&clock](const build::BuildProgressEvent& e) {
    clock.seen(e);
    print_event(e);
  };
  const auto result = build::build_disc(*project, files[1], cancel, nullptr, observer, settings);
  clock.end = StageClock::Mark::now();
  if (timings) clock.print();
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
                         "<project.json> <out.iso> [--threads N] [--lang en|ru] [--cancel-after-ms N] [--fail OP:K[:ERRNO]] "
                         "[--tamper ACT]... [--timings]",
                         run_build);

}  // namespace velnomar::devtool
