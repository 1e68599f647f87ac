// The one way the checker's readers tell "could not read" from "not there".
//
// A reader's error is one of two things: the image's bytes did not come back
// from the file (an I/O error), or bytes were read and did not make the
// structure asked for (absent, cut short, broken). Only the second says
// something of the image, and only it may be answered as the image's own
// (not applicable, inconclusive, failed, no file system, broken); the first
// has judged nothing and is always handed up as a read that failed.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "sacd/conformance/rule.h"
#include "sacd/fs/fs_error.h"

namespace sacd::conformance {

// `unread(text)` with the reader's text when the image's bytes could not be
// read; otherwise `otherwise`, the caller's answer for bytes that were read
// and did not make the structure.
template <typename Answer, typename Unread>
Answer unread_or(const FsError& e, Unread&& unread, Answer otherwise) {
  if (e.is_read_failure()) return std::forward<Unread>(unread)(e.text());
  return otherwise;
}

// A rule's answer: ReadError with the reader's text, or `otherwise`.
inline RuleOutcome unread_or(const FsError& e, RuleOutcome otherwise) {
  return unread_or(e, &RuleOutcome::read_error, std::move(otherwise));
}

// Whether a reader made its structure (true) or refused the bytes it read
// (false); bytes that could not be read are the rule's ReadError instead.
template <typename T>
std::expected<bool, RuleOutcome> made(const std::expected<T, FsError>& result) {
  if (result) return true;
  return unread_or(
      result.error(), [](std::string text) { return std::unexpected(RuleOutcome::read_error(std::move(text))); },
      std::expected<bool, RuleOutcome>(false));
}

}  // namespace sacd::conformance
