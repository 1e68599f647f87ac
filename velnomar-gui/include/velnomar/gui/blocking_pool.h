// The pool on which task commands run: it grows on demand, so a body that
// waits (a build waiting for the build lock, a dialog waiting for the user, a
// stalled network request) never holds up another command. A job starts at
// once on an idle thread, or on a new one when none is idle; a thread left idle
// for the keep-alive time ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace velnomar::gui {

class BlockingPool {
 public:
  explicit BlockingPool(std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
  // Waits for the running jobs to end; queued jobs still run first.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Starts the job without waiting for it. A job must not throw.
  void spawn(std::function<void()> job);

  // Threads alive now (busy or idle), and the most there ever were.
  std::size_t threads() const;
  std::size_t peak_threads() const;

 private:
  struct State;
  static void work(const std::shared_ptr<State>& state);

  // Shared with the threads, so that the last one may finish after the pool is gone.
  std::shared_ptr<State> state_;
};

}  // namespace velnomar::gui
