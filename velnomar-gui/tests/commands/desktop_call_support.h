// Runs velnomar-devtool desktop-call as an outside caller would: in a fresh
// account of temporary XDG folders (so the settings are the test's own), with
// the answer on stdout and events and dialogs on stderr.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "velnomar/project/model.h"
#include "velnomar/project/project_json.h"
#include "velnomar/testsupport/testsupport.h"

namespace velnomar::gui::test {

struct CallResult {
  int exit_code = -1;
  std::string out;  // the answer line, without its line break
  std::string err;
};

class DesktopAccount {
 public:
  DesktopAccount() {
    std::filesystem::create_directories(config());
    std::filesystem::create_directories(data());
  }
  std::string config() const { return dir_.file("config"); }
  std::string data() const { return dir_.file("data"); }
  std::string settings_file() const { return config() + "/velnomar/settings.json"; }
  std::string file(const std::string& name) const { return dir_.file(name); }

  // The environment words for `env`: the account's own folders, no APPDATA.
  std::vector<std::string> env_words() const {
    return {"env", "-u", "APPDATA", "XDG_CONFIG_HOME=" + config(), "XDG_DATA_HOME=" + data(), "HOME=" + dir_.path()};
  }

  CallResult call(const std::vector<std::string>& words) const {
    std::vector<std::string> argv = env_words();
    argv.push_back(VELNOMAR_DEVTOOL);
    argv.push_back("desktop-call");
    argv.insert(argv.end(), words.begin(), words.end());
    const auto r = velnomar::testsupport::run(argv);
    CallResult out{r.exit_code, r.out, r.err};
    if (!out.out.empty() && out.out.back() == '\n') out.out.pop_back();
    return out;
  }
  CallResult call(const std::string& command, const std::string& args) const { return call({command, args}); }

 private:
  velnomar::testsupport::TempDir dir_;
};

inline std::string project_json(const project::Project& p) {
  std::string out;
  EXPECT_TRUE(project::serialize_project(p, out).has_value());
  return out;
}

}  // namespace velnomar::gui::test
