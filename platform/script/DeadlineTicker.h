#pragma once
// Tells a script run whether its deadline has passed, reading the clock only
// now and then: every tick while ticks come slowly (a loop whose turns each
// build long texts), every thousand or so once they come fast, so a tight
// loop pays a counter and a run is stopped within about a millisecond of its
// deadline either way.
#include <algorithm>
#include <chrono>
#include <cstdint>

namespace script {

class DeadlineTicker {
 public:
  using Clock = std::chrono::steady_clock;

  void Start(Clock::time_point deadline) {
    deadline_ = deadline;
    last_ = Clock::now();
    every_ = 1;
    left_ = 1;
  }

  // True once the deadline has passed.
  bool Passed() {
    if (--left_ > 0) return false;
    const Clock::time_point now = Clock::now();
    if (now >= deadline_) {
      left_ = 1;
      return true;
    }
    const Clock::duration since = now - last_;
    last_ = now;
    if (since < std::chrono::microseconds(250)) every_ = std::min<uint32_t>(every_ * 2, kMostTicks);
    else if (since > std::chrono::milliseconds(1)) every_ = 1;
    left_ = every_;
    return false;
  }

  Clock::time_point Deadline() const { return deadline_; }

 private:
  static constexpr uint32_t kMostTicks = 1024;
  Clock::time_point deadline_{};
  Clock::time_point last_{};
  uint32_t every_ = 1;
  uint32_t left_ = 1;
};

}  // namespace script
