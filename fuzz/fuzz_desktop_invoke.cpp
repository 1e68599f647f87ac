// The desktop router over arbitrary bytes, with stand-in ports and a settings
// folder of its own. The input up to its first line feed names an inline
// command (a name that no command has picks one by its bytes), the rest is the
// argument text. The same bytes also go to the settings reader, the scripted
// dialog answers and the local HTTP front's request reader. Besides not
// crashing:
// - every call is settled exactly once, before invoke returns, and its answer
//   is one JSON value;
// - a refusal names the command and the key it stopped at;
// - a settings text that reads writes back to a text that reads to the same
//   record; load_settings never fails, whatever the file holds;
// - the request reader refuses with a 4xx/5xx status or reads requests whose
//   bodies it holds whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "support.h"
#include "velnomar/gui/catalogue.h"
#include "velnomar/gui/http_request.h"
#include "velnomar/gui/router.h"
#include "velnomar/gui/scripted_dialogs.h"
#include "velnomar/json/reader.h"

namespace {

using namespace velnomar;
using fuzz_support::check;

// A settings folder of the run's own, on a memory file system when there is
// one (saving flushes the file to disk).
std::filesystem::path settings_folder() {
  const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string tmpl = std::string(base) + "/fuzz_desktop_XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) std::abort();
  return std::filesystem::path(tmpl) / "velnomar";
}

struct Harness {
  Harness() : folder(settings_folder()), router(context()) { gui::register_commands(router); }

  gui::Context context() {
    gui::Context c;
    c.emit = [](std::string_view, const gui::JsonText&) {};
    c.post = [](std::function<void()>) {};
    c.open_link = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    c.settings_dir = [this] { return std::optional<std::filesystem::path>(folder); };
    return c;
  }

  std::filesystem::path folder;
  gui::Router router;
};

bool is_one_json_value(std::string_view text) {
  json::Reader r(text);
  return r.skip_value() && r.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness h;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = input.find('\n');
  std::string name(input.substr(0, nl));
  const std::string_view args = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);

  if (!h.router.has(name)) {
    const std::vector<std::string> names = h.router.names();
    std::size_t pick = 0;
    for (char c : name) pick = pick * 31 + static_cast<unsigned char>(c);
    name = names[pick % names.size()];
  }
  int settled = 0;
  gui::Settled how = gui::Settled::Resolved;
  std::string answer;
  h.router.invoke(gui::Call{name, std::string(args), "main", gui::Answer([&](gui::Settled s, gui::JsonText v) {
                              ++settled;
                              how = s;
                              answer = std::move(v.text);
                            })});
  check(settled == 1);
  check(is_one_json_value(answer));
  if (how == gui::Settled::Refused) check(answer.find("for command `" + name + "`") != std::string::npos);

  // The settings reader: a record that reads writes back to the same record.
  if (auto settings = gui::settings_from_json(input)) {
    auto again = gui::settings_from_json(gui::settings_to_json(*settings));
    check(again.has_value() && *again == *settings);
  }
  (void)gui::load_settings([&] { return std::optional<std::filesystem::path>(h.folder); });

  gui::ScriptedDialogs dialogs;
  if (dialogs.replace(args)) (void)dialogs.next();

  gui::http::RequestReader reader;
  reader.feed(input.substr(0, size / 2));
  reader.feed(input.substr(size / 2));
  while (reader.state() == gui::http::RequestReader::State::Complete) {
    const gui::http::Request r = reader.take();
    check(!r.method.empty() && !r.target.empty() && r.body.size() <= gui::http::kMaxBodyBytes);
  }
  if (reader.state() == gui::http::RequestReader::State::Refused) {
    check(reader.refusal().status >= 400 && reader.refusal().status < 600);
  }
  return 0;
}
