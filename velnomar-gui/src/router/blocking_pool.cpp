/*
 * Runs blocking jobs on threads that are started on demand and end after sitting idle for
 * keep_alive. Everything shared lies in State under one mutex, and each detached thread holds its
 * own reference to it.
 */
#include "velnomar/gui/blocking_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace velnomar::gui {

struct BlockingPool::State {
  std::chrono::milliseconds keep_alive;
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable all_done;
  std::deque<std::function<void()>> jobs;
  std::size_t threads = 0;
  std::size_t idle = 0;
  std::size_t peak = 0;
  bool stopping = false;
};

BlockingPool::BlockingPool(std::chrono::milliseconds keep_alive) : state_(std::make_shared<State>()) {
  state_->keep_alive = keep_alive;
}

// Waits for the threads, not just for running jobs: work looks at stopping only when the queue is
// empty, so jobs already queued are still run.
BlockingPool::~BlockingPool() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->wake.notify_all();
  state_->all_done.wait(lock, [&] { return state_->threads == 0; });
}

void BlockingPool::spawn(std::function<void()> job) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  s.jobs.push_back(std::move(job));
  // Each idle thread takes one job: start a thread when the queue outgrows them.
  if (s.idle >= s.jobs.size()) {
    s.wake.notify_one();
    return;
  }
  ++s.threads;
  if (s.threads > s.peak) s.peak = s.threads;
  std::thread([state = state_] { work(state); }).detach();
}

void BlockingPool::work(const std::shared_ptr<State>& state) {
  State& s = *state;
  std::unique_lock lock(s.mutex);
  while (true) {
    if (s.jobs.empty()) {
      if (s.stopping) break;
      ++s.idle;
      const bool woke = s.wake.wait_for(lock, s.keep_alive, [&] { return !s.jobs.empty() || s.stopping; });
      --s.idle;
      // The wait timed out with no job and no stop, so this thread has outlived keep_alive and
      // ends.
      if (!woke) break;
      continue;
    }
    std::function<void()> job = std::move(s.jobs.front());
    s.jobs.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // the job's captures go before the pool is told it is done
    lock.lock();
  }
  if (--s.threads == 0) s.all_done.notify_all();
}

std::size_t BlockingPool::threads() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}

std::size_t BlockingPool::peak_threads() const {
  std::lock_guard lock(state_->mutex);
  return state_->peak;
}

}  // namespace velnomar::gui
