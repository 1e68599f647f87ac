// The temporaries a program has on disk, and the one pass that removes them
// when the program ends at once.
//
// A program that writes through temporaries (an area's audio, an image being
// put together and checked, a report or a project about to take its place)
// removes them on every path it takes by itself. Some ends leave it no path of
// its own: the stop signal that ends the program at once (a second Ctrl-C
// during a build), a window that closes without waiting for its build. For
// those, every temporary is registered here (`RemoveOnForcedStop`) from just
// before it is made until it has been renamed into place or removed, and one
// pass (`remove_temporaries_for_ending`), safe in a signal handler, removes
// every temporary registered at that moment: files first, then folders.
//
// The pass may run on another thread than the one that makes a temporary or
// puts it in place (a signal goes to any thread; a window closes on its own).
// Every step that makes a registered name appear or puts a temporary in place
// (creating a file or folder, renaming onto or away from a temporary's name)
// therefore runs as a `TemporaryStep`, during which the stop signals wait on
// its thread. The pass first closes the door: a step begun after that never
// ends (its thread waits for the end of the program), and the pass waits for
// the steps under way on other threads before it removes anything. So it
// meets every temporary either before it is made or put in place, and removes
// it, or after, when its name holds nothing: the pass never takes a finished
// output, which is never under a registered name.
//
// Registering and dropping work on atomics alone (a registration may
// allocate a slot), steps on atomics and the thread's signal mask; the pass
// itself only reads atomics and calls unlink, rmdir, nanosleep and
// clock_gettime.
#pragma once

#include <csignal>

#include <array>
#include <cstdint>
#include <string_view>

namespace sacd {

// For its life (moved with it), the pass removes what stands at `path`: a
// file, or an empty folder. Made before the temporary is created and dropped
// only once it is renamed into place or removed. A path that names nothing
// yet, or nothing any more, does no harm.
class RemoveOnForcedStop {
 public:
  enum class Kind : std::uint8_t { File, Folder };

  RemoveOnForcedStop() = default;
  explicit RemoveOnForcedStop(std::string_view path, Kind kind = Kind::File);
  RemoveOnForcedStop(RemoveOnForcedStop&& other) noexcept : slot_(other.slot_) { other.slot_ = nullptr; }
  RemoveOnForcedStop& operator=(RemoveOnForcedStop&& other) noexcept;
  RemoveOnForcedStop(const RemoveOnForcedStop&) = delete;
  RemoveOnForcedStop& operator=(const RemoveOnForcedStop&) = delete;
  ~RemoveOnForcedStop() { drop(); }

  // The temporary is in place or gone: the pass leaves its name alone.
  void drop();

  struct Slot;

 private:
  Slot* slot_ = nullptr;
};

// One step that makes a registered temporary appear or puts one in place; see
// the top of this file. The file layer's creating and renaming calls are steps
// of their own; other code wraps such a step (a folder made, a folder renamed,
// a rename and the registration it ends) in one. Steps nest.
class TemporaryStep {
 public:
  TemporaryStep();
  ~TemporaryStep();
  TemporaryStep(const TemporaryStep&) = delete;
  TemporaryStep& operator=(const TemporaryStep&) = delete;

 private:
  sigset_t saved_mask_{};
};

// Removes every registered temporary, files first, then folders; for a program
// that ends right after. Steps begun from now on never end; those under way on
// any thread are waited for, two seconds at most. Safe in a signal handler
// and on any thread, also while another pass runs.
void remove_temporaries_for_ending() noexcept;

// The end of a stop signal's handler when the signal is to end the program at
// once: every temporary is removed, then `sig` gets its ordinary effect (the
// program ends of it once the handler returns).
void remove_temporaries_and_end(int sig) noexcept;

// The signals that stop a program: Ctrl-C (SIGINT), SIGTERM, SIGHUP (a closed
// terminal, a dropped ssh session) and SIGQUIT.
inline constexpr std::array<int, 4> kStopSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
using StopSignalActions = std::array<struct sigaction, kStopSignals.size()>;

// Gives every stop signal `handler`, except one the program was started with
// ignored (nohup, a background job's INT): whoever started it asked for the
// program to go on. While the handler runs, the other stop signals wait on
// its thread. `saved` receives the actions there were.
void install_stop_signal_handler(void (*handler)(int), StopSignalActions& saved);
void restore_stop_signal_actions(const StopSignalActions& saved);

}  // namespace sacd
