#include "sacd/base/forced_stop.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>

namespace sacd {

// One registration. Slots are never freed: the pass may walk them at any
// moment. A slot's path and kind are written only while its state is Writing
// (by the one thread that claimed it) and read only once its state is Taken
// (by the pass that took it), which never changes again.
struct RemoveOnForcedStop::Slot {
  enum State : std::uint32_t { Free, Writing, Registered, Taken };
  std::atomic<std::uint32_t> state{Writing};
  Kind kind = Kind::File;
  std::unique_ptr<char[]> path;  // NUL-terminated
  std::size_t capacity = 0;
  Slot* next = nullptr;  // set before the slot is published, never changed
};

namespace {

using Slot = RemoveOnForcedStop::Slot;

static_assert(std::atomic<std::uint32_t>::is_always_lock_free && std::atomic<Slot*>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

std::atomic<Slot*> g_slots{nullptr};
// Set by the first pass; from then on no step ends.
std::atomic<bool> g_ending{false};
// The steps under way, on every thread.
std::atomic<int> g_steps{0};

constexpr long kWaitStepNs = 1'000'000;
constexpr long kWaitLimitNs = 2'000'000'000;

Slot* claim_slot() {
  for (Slot* s = g_slots.load(std::memory_order_acquire); s != nullptr; s = s->next) {
    std::uint32_t expected = Slot::Free;
    if (s->state.compare_exchange_strong(expected, Slot::Writing)) return s;
  }
  auto* s = new Slot;
  s->next = g_slots.load(std::memory_order_relaxed);
  while (!g_slots.compare_exchange_weak(s->next, s, std::memory_order_release, std::memory_order_relaxed)) {
  }
  return s;
}

long long monotonic_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// Waits until no thread is inside a step, or the limit has passed. A pass
// never runs inside a step of its own thread's: the stop signals wait there.
void wait_for_steps() {
  const long long until = monotonic_ns() + kWaitLimitNs;
  while (g_steps.load() > 0 && monotonic_ns() < until) {
    const timespec step{0, kWaitStepNs};
    ::nanosleep(&step, nullptr);
  }
}

sigset_t stop_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kStopSignals) sigaddset(&set, sig);
  return set;
}

}  // namespace

RemoveOnForcedStop::RemoveOnForcedStop(std::string_view path, Kind kind) {
  // An empty path, or one the system would read only up to a NUL, names no temporary.
  if (path.empty() || path.find('\0') != std::string_view::npos) return;
  Slot* s = claim_slot();
  if (s->capacity < path.size() + 1) {
    s->path.reset();
    s->capacity = 0;
    try {
      s->path = std::make_unique<char[]>(path.size() + 1);
    } catch (...) {
      s->state.store(Slot::Free);
      throw;
    }
    s->capacity = path.size() + 1;
  }
  std::memcpy(s->path.get(), path.data(), path.size());
  s->path[path.size()] = '\0';
  s->kind = kind;
  s->state.store(Slot::Registered);
  slot_ = s;
}

RemoveOnForcedStop& RemoveOnForcedStop::operator=(RemoveOnForcedStop&& other) noexcept {
  if (this != &other) {
    drop();
    slot_ = other.slot_;
    other.slot_ = nullptr;
  }
  return *this;
}

void RemoveOnForcedStop::drop() {
  if (slot_ == nullptr) return;
  // A slot a pass has taken stays taken: the program is ending.
  std::uint32_t expected = Slot::Registered;
  slot_->state.compare_exchange_strong(expected, Slot::Free);
  slot_ = nullptr;
}

TemporaryStep::TemporaryStep() {
  // A stop signal handled on this thread in the middle of the step would see
  // it half done; it waits for the step's end, or goes to another thread,
  // whose pass waits for the step.
  const sigset_t stops = stop_signal_set();
  pthread_sigmask(SIG_BLOCK, &stops, &saved_mask_);
  g_steps.fetch_add(1);
  if (g_ending.load()) {
    // A pass has run or is running: this step must not make anything it might
    // not see. The program ends soon; this thread waits for it, and no pass
    // waits for this step.
    g_steps.fetch_sub(1);
    for (;;) ::pause();
  }
}

TemporaryStep::~TemporaryStep() {
  g_steps.fetch_sub(1);
  pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
}

void remove_temporaries_for_ending() noexcept {
  g_ending.store(true);
  wait_for_steps();
  // Files first: a folder goes only once it is empty.
  for (Slot* s = g_slots.load(std::memory_order_acquire); s != nullptr; s = s->next) {
    std::uint32_t expected = Slot::Registered;
    if (!s->state.compare_exchange_strong(expected, Slot::Taken)) continue;
    if (s->kind == RemoveOnForcedStop::Kind::File) ::unlink(s->path.get());
  }
  // Every folder taken, also by a pass on another thread: removing an empty
  // folder twice does no harm, and one that is not empty yet stays.
  for (Slot* s = g_slots.load(std::memory_order_acquire); s != nullptr; s = s->next) {
    if (s->state.load() == Slot::Taken && s->kind == RemoveOnForcedStop::Kind::Folder) ::rmdir(s->path.get());
  }
}

void remove_temporaries_and_end(int sig) noexcept {
  remove_temporaries_for_ending();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void install_stop_signal_handler(void (*handler)(int), StopSignalActions& saved) {
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    if (sigaction(kStopSignals[i], nullptr, &saved[i]) != 0 || saved[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (const int other : kStopSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    sigaction(kStopSignals[i], &action, &saved[i]);
  }
}

void restore_stop_signal_actions(const StopSignalActions& saved) {
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) sigaction(kStopSignals[i], &saved[i], nullptr);
}

}  // namespace sacd
