// A plain event loop for hosts without a window toolkit (the developer tool's
// desktop-call and desktop-serve, tests): the thread that runs it is the
// router's event-loop thread; any thread may post to it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "velnomar/gui/ports.h"

namespace velnomar::gui {

class EventLoop {
 public:
  // Queues the function; it runs on the loop's thread in posting order.
  void post(std::function<void()> fn);
  // A poster for Context that posts to this loop (the loop must outlive it).
  EventLoopPoster poster();

  // Runs posted functions until quit() is called; functions still queued then
  // never run.
  void run();
  // Makes run() return after the function it is running (or at once, when it
  // has not started yet). A loop that was quit stays quit.
  void quit();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool quit_ = false;
};

}  // namespace velnomar::gui
