// Paths the tests reach outside their own program: the source tree (scripts,
// oracles, golden files), velnomar-devtool and velnomar-cli. CMake includes
// this header in every test file and names the strings VELNOMAR_SOURCE_DIR,
// VELNOMAR_DEVTOOL and VELNOMAR_CLI; their values live in one generated file of
// the build tree, so the test objects themselves hold no absolute path.
#pragma once

extern "C" {
extern const char velnomar_test_source_dir[];
extern const char velnomar_test_devtool[];
extern const char velnomar_test_cli[];
}
