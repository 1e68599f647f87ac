// open_url from outside: a fresh account whose default handler of https (and
// of the refused schemes) is a script that records its arguments. A link with
// shell syntax arrives as one argument, byte for byte; refused links start
// nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "desktop_call_support.h"
#include "velnomar/gui/json_text.h"
#include "velnomar/testsupport/skip.h"

namespace velnomar::gui {
namespace {

namespace ts = velnomar::testsupport;
using namespace std::chrono_literals;

// Registers a recording script as the account's link handler, so that a test can see what open_url
// really started. The constructor writes the script, a desktop entry that runs it and the list
// that makes it the default; the test then calls open_url and reads the result through recorded().
// The two sides share only the script's output file, and its absence means that nothing was
// recorded. Schemes such as ftp and mailto are registered too, so silence there is not for want of
// a handler.
class LinkHandlerAccount : public test::DesktopAccount {
 public:
  LinkHandlerAccount() {
    // The script writes to its own path plus ".args", so this name and the one in recorded_path()
    // must change together.
    const std::string script = file("record-link");
    // Each argument on a line of its own, as hex, so that any byte survives.
    ts::write_file(script,
                   "#!/bin/sh\nout=\"$0.args\"\nfor a in \"$@\"; do printf '%s' \"$a\" | od -An -tx1 | tr -d ' \\n' "
                   ">>\"$out.tmp\"; echo >>\"$out.tmp\"; done\nmv \"$out.tmp\" \"$out\"\n");
    // The Exec line names the script itself, so it needs the execute permission.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(data() + "/applications");
    ts::write_file(data() + "/applications/velnomar-test-recorder.desktop",
                   "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script +
                       " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/ftp;"
                       "x-scheme-handler/mailto;\nNoDisplay=true\n");
    // The defaults refer to the entry by its file name, which must match the one written above.
    ts::write_file(config() + "/mimeapps.list",
                   "[Default Applications]\nx-scheme-handler/https=velnomar-test-recorder.desktop\n"
                   "x-scheme-handler/http=velnomar-test-recorder.desktop\n"
                   "x-scheme-handler/ftp=velnomar-test-recorder.desktop\n"
                   "x-scheme-handler/mailto=velnomar-test-recorder.desktop\n");
  }
  std::string recorded_path() const { return file("record-link.args"); }

  // The recorded arguments, waiting up to a few seconds for the handler.
  std::optional<std::vector<std::string>> recorded(std::chrono::milliseconds wait) const {
    for (auto waited = 0ms; waited <= wait; waited += 20ms) {
      // The script fills a .tmp file and renames it at the end, so once this name exists the list
      // is complete.
      if (std::filesystem::exists(recorded_path())) break;
      std::this_thread::sleep_for(20ms);
    }
    // Looks once more, after the last sleep.
    if (!std::filesystem::exists(recorded_path())) return std::nullopt;
    std::vector<std::string> args;
    const std::string hex = ts::read_file(recorded_path());
    std::string current;
    for (std::size_t i = 0; i < hex.size(); ++i) {
      // A newline ends an argument, so an empty argument, a bare newline, still counts as one.
      if (hex[i] == '\n') {
        args.push_back(current);
        current.clear();
        continue;
      }
      current.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      // Two digits make one byte: this step and the loop's own pass both, so "6874" reads as "ht".
      ++i;
    }
    return args;
  }
};

TEST(OpenUrl, TheLinkReachesTheHandlerAsOneArgument) {
  // The recording script turns its arguments into hex with od.
  if (!ts::have_program("od")) VN_SKIP_MISSING("od is not installed");
  // Holds what a shell would act on: both forms of command substitution, the separators & and ;,
  // and both kinds of quote.
  const std::string link = "https://example.com/a?x=$(touch pwned)&y=1;b='c'\"d\"&z=`id`";
  LinkHandlerAccount account;
  const auto r = account.call("open_url", R"({"url":)" + json_string(link).text + R"(,"lang":"en"})");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "null");
  // The handler may still be running when the call returns; the wait ends as soon as its file
  // appears.
  const auto args = account.recorded(10s);
  ASSERT_TRUE(args.has_value()) << "the handler was not started";
  EXPECT_EQ(*args, std::vector<std::string>{link});
  EXPECT_FALSE(std::filesystem::exists(account.file("pwned")));
}

TEST(OpenUrl, OtherSchemesAreRefusedAndStartNothing) {
  LinkHandlerAccount account;
  // The capitals, the leading blank and the single slash show that the prefix is matched exactly,
  // with no trimming or case folding.
  for (const char* url : {"ftp://example.com/x", "mailto:someone@example.com", "HTTPS://example.com/",
                          "file:///etc/passwd", " https://example.com", "https:/example.com"}) {
    SCOPED_TRACE(url);
    const auto en = account.call("open_url", R"({"url":)" + json_string(url).text + R"(,"lang":"en"})");
    EXPECT_EQ(en.exit_code, 1);
    EXPECT_EQ(en.out, R"("only http and https links can be opened")");
    const auto ru = account.call("open_url", R"({"url":)" + json_string(url).text + R"(,"lang":"ru"})");
    EXPECT_EQ(ru.exit_code, 1);
    EXPECT_EQ(ru.out, R"("открыть можно только ссылки http и https")");
  }
  // One look after the loop covers all the calls, since nothing removes the file; the short wait
  // leaves time for a late start.
  EXPECT_FALSE(account.recorded(300ms).has_value());
}

}  // namespace
}  // namespace velnomar::gui
