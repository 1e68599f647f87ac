// A fixed set of worker threads over a stream of items that one owner thread
// pushes one by one: each worker claims the next few items when it is free,
// runs the work on them, and the owner takes the results back in push order.
// At most `capacity` items are pushed and not yet taken, so memory stays
// bounded however long the stream is, while the owner reads the next items and
// uses the finished results as the workers go on.
//
// Workers claim at most `claim` items at a time, under one mutex; the work runs
// outside it. When a stop test is given, each worker asks it before every claim
// (possibly several workers at once); once it answers true the workers finish
// what they claimed and end, and the owner gets no more results. Dropping the
// object stops the workers and waits for them. When no thread can be started
// at all, the owner runs the work itself as it takes the results.
//
// The work must not throw: the callers turn their own failures into results.
// A caller that can work on two items at once faster than one after the other
// also gives a pair work: workers then take their claimed items two at a time
// (a last odd one alone), and both results become ready together.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace common {

template <typename In, typename Out>
class OrderedWorkers {
 public:
  // The work on item `index` (counted from 0 in push order); it may consume the item.
  using Work = std::function<Out(In& item, std::uint64_t index)>;
  using StopTest = std::function<bool()>;
  // The work on items `index` and `index + 1`, the same as `work` on each.
  using PairWork = std::function<std::pair<Out, Out>(In& first, In& second, std::uint64_t index)>;

  OrderedWorkers(std::uint32_t threads, std::size_t capacity, std::uint32_t claim, Work work, StopTest stop_test = {},
                 PairWork pair_work = {})
      : slots_(capacity < 1 ? 1 : capacity), claim_(claim < 1 ? 1 : claim), work_(std::move(work)),
        stop_test_(std::move(stop_test)), pair_work_(std::move(pair_work)) {
    threads_.reserve(threads);
    for (std::uint32_t i = 0; i < threads; ++i) {
      try {
        threads_.emplace_back([this] { worker(); });
      } catch (const std::system_error&) {
        break;  // go on with the workers that run
      }
    }
  }
  ~OrderedWorkers() { halt(); }
  OrderedWorkers(const OrderedWorkers&) = delete;
  OrderedWorkers& operator=(const OrderedWorkers&) = delete;

  // True while fewer than `capacity` items are pushed and not yet taken.
  bool has_room() const {
    std::lock_guard lock(m_);
    return pushed_ - taken_ < slots_.size();
  }

  // Adds an item; only when there is room, and before close().
  void push(In item) {
    {
      std::lock_guard lock(m_);
      Slot& s = slots_[pushed_ % slots_.size()];
      s.in.emplace(std::move(item));
      ++pushed_;
    }
    work_cv_.notify_one();
  }

  // No more items will come; the workers end once they are all done.
  void close() {
    {
      std::lock_guard lock(m_);
      closed_ = true;
    }
    work_cv_.notify_all();
  }

  // The next result in push order when it is ready, else nothing.
  std::optional<Out> try_take() {
    std::unique_lock lock(m_);
    if (threads_.empty()) return take_inline(lock);
    return take_ready();
  }

  // Waits for the next result in push order. Nothing when every pushed item has
  // been taken (after close(), or with nothing pushed) or when the stop test
  // stopped the workers.
  std::optional<Out> take() {
    std::unique_lock lock(m_);
    if (threads_.empty()) return take_inline(lock);
    done_cv_.wait(lock, [this] { return stopped_ || taken_ == pushed_ || slots_[taken_ % slots_.size()].done; });
    return take_ready();
  }

  // True once the stop test answered true.
  bool stopped() const {
    std::lock_guard lock(m_);
    return stopped_;
  }

  std::uint64_t pushed() const {
    std::lock_guard lock(m_);
    return pushed_;
  }
  std::uint64_t taken() const {
    std::lock_guard lock(m_);
    return taken_;
  }

 private:
  struct Slot {
    std::optional<In> in;
    std::optional<Out> out;
    bool done = false;
  };

  std::optional<Out> take_ready() {
    if (stopped_ || taken_ == pushed_) return std::nullopt;
    Slot& s = slots_[taken_ % slots_.size()];
    if (!s.done) return std::nullopt;
    std::optional<Out> r = std::move(s.out);
    s.out.reset();
    s.done = false;
    ++taken_;
    return r;
  }

  // Without workers: the owner runs the work on the next item itself.
  std::optional<Out> take_inline(std::unique_lock<std::mutex>& lock) {
    if (stopped_ || taken_ == pushed_) return std::nullopt;
    if (stop_test_ && stop_test_()) {
      stopped_ = true;
      return std::nullopt;
    }
    Slot& s = slots_[taken_ % slots_.size()];
    const std::uint64_t index = taken_++;
    lock.unlock();
    Out r = work_(*s.in, index);
    s.in.reset();
    return r;
  }

  void worker() {
    for (;;) {
      if (stop_test_) {
        if (stop_flag_.load(std::memory_order_relaxed)) return;
        if (stop_test_()) {
          {
            std::lock_guard lock(m_);
            stopped_ = true;
          }
          stop_flag_.store(true, std::memory_order_relaxed);
          work_cv_.notify_all();
          done_cv_.notify_all();
          return;
        }
      }
      std::unique_lock lock(m_);
      work_cv_.wait(lock, [this] { return halting_ || stopped_ || claimed_ < pushed_ || closed_; });
      if (halting_ || stopped_) return;
      if (claimed_ == pushed_) return;  // closed, and everything is claimed
      const std::uint64_t first = claimed_;
      const std::uint64_t last = pushed_ - claimed_ < claim_ ? pushed_ : claimed_ + claim_;
      claimed_ = last;
      lock.unlock();
      for (std::uint64_t i = first; i < last;) {
        // Slot i is not reused before the owner has taken its result.
        Slot& s = slots_[i % slots_.size()];
        if (pair_work_ && i + 1 < last) {
          Slot& t = slots_[(i + 1) % slots_.size()];
          std::pair<Out, Out> r = pair_work_(*s.in, *t.in, i);
          s.in.reset();
          t.in.reset();
          publish(i, {{&s, &r.first}, {&t, &r.second}});
          i += 2;
        } else {
          Out r = work_(*s.in, i);
          s.in.reset();
          publish(i, {{&s, &r}});
          i += 1;
        }
      }
    }
  }

  // Makes the results of the items from `first` on ready, and wakes the owner
  // when it waits for the first of them.
  void publish(std::uint64_t first, std::initializer_list<std::pair<Slot*, Out*>> results) {
    bool next = false;
    {
      std::lock_guard done_lock(m_);
      for (const auto& [slot, out] : results) {
        slot->out.emplace(std::move(*out));
        slot->done = true;
      }
      next = first == taken_;
    }
    if (next) done_cv_.notify_one();
  }

  void halt() {
    {
      std::lock_guard lock(m_);
      halting_ = true;
    }
    work_cv_.notify_all();
    done_cv_.notify_all();
    for (std::jthread& t : threads_) t.join();
    threads_.clear();
  }

  mutable std::mutex m_;
  std::condition_variable work_cv_;  // workers: an item to claim, or the end
  std::condition_variable done_cv_;  // owner: the next result
  std::vector<Slot> slots_;
  const std::uint64_t claim_;
  Work work_;
  StopTest stop_test_;
  PairWork pair_work_;
  std::uint64_t pushed_ = 0;
  std::uint64_t claimed_ = 0;
  std::uint64_t taken_ = 0;
  bool closed_ = false;
  bool stopped_ = false;
  bool halting_ = false;
  std::atomic<bool> stop_flag_{false};
  std::vector<std::jthread> threads_;  // last: started once everything above exists
};

}  // namespace common
