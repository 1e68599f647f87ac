/*
 * Renders an image read error in two forms: text gives a message in sentences for most cases, and
 * debug names the case together with its contents. Both visit the same set of alternatives, so a
 * new one needs a branch in each. I/O failures carry an IoError, which io_error_debug prints field
 * by field.
 */
#include "sacd/structures/image_read_error.h"

#include <fmt/format.h>

#include <cerrno>

#include "sacd/base/debug_fmt.h"

namespace sacd {
namespace {

std::string_view fault_name(ReaderFault f) {
  switch (f) {
    case ReaderFault::PathIsADirectory: return "PathIsADirectory";
  }
  return "PathIsADirectory";
}

}  // namespace

std::string io_error_debug(const IoError& e) {
  // EINVAL is tested before the general class name, so it prints as InvalidInput whatever class
  // the error reports.
  return DebugStruct("IoError")
      .num("code", e.err)
      .raw("kind", e.err == EINVAL ? std::string_view("InvalidInput") : io_class_name(e.io_class()))
      .raw("op", io_op_name(e.op))
      .str("message", e.system_text())
      .finish();
}

// A Localized fault yields its bare identifier instead of a sentence, and Malformed passes on the
// message built where parsing failed.
std::string ImageReadError::text() const {
  using namespace image_read;
  return visit(common::overloaded{
      [](const Localized& l) { return std::string(fault_name(l.fault)); },
      [](const Io& io) -> std::string {
        // The two classes with a fixed sentence drop the system's wording; the default branch
        // appends it.
        switch (io.error.io_class()) {
          case IoClass::NotFound: return "The file could not be found - it may have been moved or deleted.";
          case IoClass::PermissionDenied:
            return "Access to the file was denied - it may be open in another program, or read-only.";
          default: return "Could not access the file: " + io.error.system_text();
        }
      },
      [](const NotSacd&) -> std::string {
        return "This file is not a SACD disc image - it has no SACD master directory. Make sure it is an SACD "
               "ISO, not a CD, DVD or Blu-ray image.";
      },
      [](const Truncated&) -> std::string {
        return "This ISO is incomplete or damaged - it ends before the disc structures the reader needs. It may "
               "be a partial download or a corrupted copy.";
      },
      [](const Malformed& m) { return m.text; },
  });
}

std::string ImageReadError::debug() const {
  using namespace image_read;
  return visit(common::overloaded{
      [](const Localized& l) { return fmt::format("Localized({})", fault_name(l.fault)); },
      [](const Io& io) { return fmt::format("Io({})", io_error_debug(io.error)); },
      [](const NotSacd&) { return std::string("NotSacd"); },
      [](const Truncated&) { return std::string("Truncated"); },
      [](const Malformed& m) { return debug_tuple_str("Malformed", m.text); },
  });
}

}  // namespace sacd
