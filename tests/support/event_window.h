#pragma once

#include <functional>
#include <utility>

#include "engine/run_window.h"

namespace trelvane::test_support {

// A window whose pending events are whatever the test makes them: a file
// changed, a count kept, a cancel raised, where a user could act.
class EventWindow : public RunWindow {
 public:
  explicit EventWindow(std::function<void()> events) : events_(std::move(events)) {}

  bool DoEvents() override {
    if (events_) events_();
    return true;
  }

 private:
  std::function<void()> events_;
};

}  // namespace trelvane::test_support
