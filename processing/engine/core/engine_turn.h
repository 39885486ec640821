// One outside engine at a time: the processing core's control window keeps
// process-wide state, and the RTK and DOP engines write the same
// module-wide progress target. A session that runs an outside engine holds
// a turn for its whole Execute.
//
//   TEngineTurn turn([this] { return ShouldTerminated(); },
//                    [this] { SetStatusText(waiting_text); },
//                    [this](int32_t p) { SetProgress(p); });
//   if (!turn.Held()) return 1;   // stopped while waiting
//   ... SetModuleProgress(p) reaches this session's progress ...
//
// While a turn is held the module-wide progress target is the holder's;
// it is cleared before the turn is given back, so a finished session's
// progress is never written after it has gone.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/framework/ystring.h"

namespace kvprocessing {

class TEngineTurn {
 public:
  // Waits for the turn, asking `stop_requested` every 20 ms while it waits
  // (a stop gives up at once: Held() is false); `on_wait` is called once
  // when the turn is not free at first. `progress` becomes the module-wide
  // progress target while the turn is held.
  TEngineTurn(std::function<bool()> stop_requested, std::function<void()> on_wait,
              std::function<void(int32_t)> progress);
  ~TEngineTurn();
  TEngineTurn(const TEngineTurn&) = delete;
  TEngineTurn& operator=(const TEngineTurn&) = delete;

  bool Held() const { return held_; }

 private:
  bool held_ = false;
};

// The status text of a session waiting for its turn.
YString WaitingForTurnText();

// Writes through the module-wide progress target; false when no session
// holds the turn (nothing is written).
bool SetModuleProgress(int32_t percent);
// True while some session holds the turn.
bool HasModuleProgressTarget();

}  // namespace kvprocessing
