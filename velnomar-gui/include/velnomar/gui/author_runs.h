// The `author` calls a closing window has to wait for.
//
// A call is counted from the moment the router takes it (on the event-loop
// thread, before it is queued on the pool) until its task has settled it, so
// a close request never misses a call whose task has not begun yet. One lock
// orders the three steps that touch the cancel flag for a close: a call being
// taken, its run starting (which clears the flag), and the close (which marks
// the registry closing and sets the flag). A run that would start after the
// close is refused, so no start can clear the cancel that a close set.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

namespace velnomar::gui {

class AuthorRuns {
 public:
  // `cancel` is the flag the runs poll (AUTHOR_CANCEL for the program's).
  explicit AuthorRuns(std::atomic<bool>& cancel) : cancel_(cancel) {}
  AuthorRuns(const AuthorRuns&) = delete;
  AuthorRuns& operator=(const AuthorRuns&) = delete;

  // One taken call, counted for as long as the ticket lives.
  class Ticket {
   public:
    Ticket(Ticket&& other) noexcept : runs_(other.runs_) { other.runs_ = nullptr; }
    Ticket& operator=(Ticket&&) = delete;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket();

   private:
    friend class AuthorRuns;
    explicit Ticket(AuthorRuns* runs) : runs_(runs) {}
    AuthorRuns* runs_;
  };

  // Counts a call the router has taken (also one taken after the close: it
  // is refused when it would start, and the close waits for that answer).
  [[nodiscard]] Ticket take();

  // A taken call's run is about to start: clears the cancel flag, as every
  // new run does, and answers true; once the close has begun it leaves the
  // flag set and answers false: the run must not start.
  [[nodiscard]] bool start();

  // The window is closing: from now on no run starts, and the cancel flag is
  // set for the runs under way. Answers the calls counted now (0: nothing to
  // wait for).
  std::size_t close();

  // The calls counted now.
  std::size_t active() const;

 private:
  void leave();

  std::atomic<bool>& cancel_;
  mutable std::mutex mutex_;
  std::size_t active_ = 0;
  bool closing_ = false;
};

// The program's registry, over AUTHOR_CANCEL.
AuthorRuns& author_runs();

}  // namespace velnomar::gui
