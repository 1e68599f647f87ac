/*
 * Counts runs through tickets and ties their cancel flag to closing: take() raises the count, a
 * ticket's destructor lowers it, and after close() has raised the flag start() no longer clears
 * it.
 */
#include "velnomar/gui/author_runs.h"

#include "velnomar/gui/router.h"

namespace velnomar::gui {

AuthorRuns::Ticket::~Ticket() {
  if (runs_ != nullptr) runs_->leave();
}

AuthorRuns::Ticket AuthorRuns::take() {
  const std::lock_guard lock(mutex_);
  ++active_;
  return Ticket(this);
}

bool AuthorRuns::start() {
  const std::lock_guard lock(mutex_);
  // Checked under the lock close() takes, so a late start cannot wipe out its cancel.
  if (closing_) return false;
  cancel_.store(false);
  return true;
}

std::size_t AuthorRuns::close() {
  const std::lock_guard lock(mutex_);
  closing_ = true;
  cancel_.exchange(true);
  return active_;
}

std::size_t AuthorRuns::active() const {
  const std::lock_guard lock(mutex_);
  return active_;
}

void AuthorRuns::leave() {
  const std::lock_guard lock(mutex_);
  --active_;
}

AuthorRuns& author_runs() {
  // Never destroyed: a task may still hold a ticket while the process ends.
  static AuthorRuns* const runs = new AuthorRuns(AUTHOR_CANCEL);
  return *runs;
}

}  // namespace velnomar::gui
