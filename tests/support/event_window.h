#pragma once

#include <functional>
#include <utility>

#include "shop/run_window.h"

namespace trelvane::test_support {

// A window whose pending events are whatever the test makes them: a file
// changed, a count kept, a cancel raised, where a user could act.
class EventWindow : public RunWindow {
 public:
  // kAlways: on every call; kBarHidden: only while no progress bar is shown,
  // which for Modify means after each rename, once the rewriting is done.
  enum class When { kAlways, kBarHidden };

  explicit EventWindow(std::function<void()> events, When when = When::kAlways)
      : events_(std::move(events)), when_(when) {}

  void ShowProgressBar() override { barShown_ = true; }
  void HideProgressBar() override { barShown_ = false; }

  void DoEvents() override {
    if (events_ && (when_ == When::kAlways || !barShown_)) events_();
  }

 private:
  std::function<void()> events_;
  When when_;
  bool barShown_ = false;
};

}  // namespace trelvane::test_support
