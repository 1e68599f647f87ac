/*
 * Runs posted functions one at a time, in order, on the thread inside run. The mutex is released
 * during each, so a function may itself post or quit. Functions still queued at quit are not run.
 */
#include "velnomar/gui/event_loop.h"

namespace velnomar::gui {

void EventLoop::post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(fn));
  wake_.notify_one();
}

// The poster keeps a bare pointer to this loop and must not be called after the loop is gone.
EventLoopPoster EventLoop::poster() {
  return [this](std::function<void()> fn) { post(std::move(fn)); };
}

void EventLoop::run() {
  std::unique_lock lock(mutex_);
  while (!quit_) {
    wake_.wait(lock, [&] { return quit_ || !queue_.empty(); });
    if (quit_) break;
    std::function<void()> fn = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    fn();
    lock.lock();
  }
}

void EventLoop::quit() {
  std::lock_guard lock(mutex_);
  quit_ = true;
  wake_.notify_all();
}

}  // namespace velnomar::gui
