// Paths the tests reach outside their own program: the source tree (scripts,
// oracles, golden files), velnomar-devtool, velnomar-cli, the desktop window's
// test probe and the build tree's folder for screenshots and other artifacts.
// CMake includes this header in every test file and names the strings
// VELNOMAR_SOURCE_DIR, VELNOMAR_DEVTOOL, VELNOMAR_CLI, VELNOMAR_WINDOW_PROBE and
// VELNOMAR_ARTIFACT_DIR; their values live in one generated file of the build
// tree, so the test objects themselves hold no absolute path.
#pragma once

extern "C" {
extern const char velnomar_test_source_dir[];
extern const char velnomar_test_devtool[];
extern const char velnomar_test_cli[];
extern const char velnomar_test_artifact_dir[];
extern const char velnomar_test_window_probe[];
}
