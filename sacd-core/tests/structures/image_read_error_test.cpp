/*
 * Checks the two texts an ImageReadError can give: text() is the sentence shown to a user, and
 * debug() is a form that names the kind of error and its contents. Both are compared word for
 * word, so a change of wording has to be made here too.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "sacd/structures/image_read_error.h"

namespace sacd {
namespace {

// No file is opened; the path only fills the struct and appears in none of the expected texts.
IoError io(int err) { return IoError{err, false, IoOp::Open, "/x/disc.iso"}; }

TEST(ImageReadError, DisplayTexts) {
  const std::string not_found = "The file could not be found - it may have been moved or deleted.";
  const std::string denied = "Access to the file was denied - it may be open in another program, or read-only.";
  // Not-found and the two permission errors have sentences of their own. Other codes use the
  // system's message, taken from strerror here so that the test does not fix its wording.
  const struct {
    ImageReadError e;
    std::string text;
  } cases[] = {
      {image_read::Io{io(ENOENT)}, not_found},
      {image_read::Io{io(EACCES)}, denied},
      {image_read::Io{io(EPERM)}, denied},
      {image_read::Io{io(EBUSY)}, std::string("Could not access the file: ") + std::strerror(EBUSY)},
      {image_read::Io{io(EIO)}, std::string("Could not access the file: ") + std::strerror(EIO)},
      {image_read::Localized{ReaderFault::PathIsADirectory}, "PathIsADirectory"},
      {image_read::NotSacd{},
       "This file is not a SACD disc image - it has no SACD master directory. Make sure it is an SACD ISO, not a CD, "
       "DVD or Blu-ray image."},
      {image_read::Truncated{},
       "This ISO is incomplete or damaged - it ends before the disc structures the reader needs. It may be a partial "
       "download or a corrupted copy."},
      {ImageReadError::malformed("master TOC sector is not 2048 bytes"), "master TOC sector is not 2048 bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.e.text(), c.text);
}

TEST(ImageReadError, DebugForms) {
  EXPECT_EQ(ImageReadError(image_read::Localized{}).debug(), "Localized(PathIsADirectory)");
  EXPECT_EQ(ImageReadError(image_read::NotSacd{}).debug(), "NotSacd");
  EXPECT_EQ(ImageReadError(image_read::Truncated{}).debug(), "Truncated");
  // Quotes and the line break are escaped, so the debug form stays on one line.
  EXPECT_EQ(ImageReadError::malformed("bad \"x\"\n").debug(), "Malformed(\"bad \\\"x\\\"\\n\")");
  EXPECT_EQ(ImageReadError(image_read::Io{io(ENOENT)}).debug(),
            "Io(IoError { code: 2, kind: NotFound, op: Open, message: \"No such file or directory\" })");
}

}  // namespace
}  // namespace sacd
