// The wrapper through which the page makes every call to the back end: a call
// that takes longer than DELAY_MS lights the running bar until it answers.
// Quick answers never make the bar flash, and calls that wait for a person in
// a system dialog (or that the person did not ask for) never light it.
var RunBarLogic = (function () {
  'use strict';

  var DELAY_MS = 300;
  var WAITS_FOR_PERSON = Object.freeze([
    'pick_edit_master',
    'pick_audio_files',
    'pick_audio_folder',
    'pick_output_dir',
    'pick_output_iso',
    'pick_project_open',
    'pick_project_save',
  ]);
  // The start-up update check may wait several seconds on a slow network.
  var QUIET = Object.freeze(['check_update']);

  function tracks(cmd) {
    var name;
    try {
      name = String(cmd);
    } catch (e) {
      return true;
    }
    return WAITS_FOR_PERSON.indexOf(name) < 0 && QUIET.indexOf(name) < 0;
  }

  function count(held) {
    return typeof held === 'number' && isFinite(held) ? held : 0;
  }

  function afterSlow(held) {
    return count(held) + 1;
  }

  function afterDone(held) {
    return Math.max(count(held) - 1, 0);
  }

  function lit(held) {
    return count(held) > 0;
  }

  // The window's own timer functions, called unbound: called as a method of
  // another object they fail in the web view.
  var WINDOW_TIMERS = {
    set: function (fn, ms) {
      return setTimeout(fn, ms);
    },
    clear: function (handle) {
      clearTimeout(handle);
    },
  };

  function call(fn, a, b) {
    if (typeof fn !== 'function') return undefined;
    try {
      return fn(a, b);
    } catch (e) {
      return undefined;
    }
  }

  // The page's invoke(cmd, args) over the shell's own raw(cmd, args).
  function wrap(raw, setLit, timers) {
    var t = timers !== null && typeof timers === 'object' ? timers : WINDOW_TIMERS;
    var setTimer = typeof t.set === 'function' ? t.set : WINDOW_TIMERS.set;
    var clearTimer = typeof t.clear === 'function' ? t.clear : WINDOW_TIMERS.clear;
    var held = 0;

    function start(cmd, args) {
      try {
        return raw(cmd, args);
      } catch (e) {
        return Promise.reject(e);
      }
    }

    return function invoke(cmd, args) {
      if (!tracks(cmd)) return start(cmd, args);
      var slow = false;
      var settled = false;
      var handle = call(setTimer, function () {
        if (settled) return;
        slow = true;
        held = afterSlow(held);
        call(setLit, lit(held));
      }, DELAY_MS);
      function settle() {
        if (settled) return;
        settled = true;
        call(clearTimer, handle);
        if (slow) {
          slow = false;
          held = afterDone(held);
          call(setLit, lit(held));
        }
      }
      var answer;
      try {
        answer = raw(cmd, args);
      } catch (e) {
        settle();
        return Promise.reject(e);
      }
      return Promise.resolve(answer).then(
        function (value) {
          settle();
          return value;
        },
        function (failure) {
          settle();
          throw failure;
        }
      );
    };
  }

  return {
    DELAY_MS: DELAY_MS,
    WAITS_FOR_PERSON: WAITS_FOR_PERSON,
    QUIET: QUIET,
    tracks: tracks,
    afterSlow: afterSlow,
    afterDone: afterDone,
    lit: lit,
    wrap: wrap,
  };
})();
