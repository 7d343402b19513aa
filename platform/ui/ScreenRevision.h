#pragma once

#include <cstdint>
#include <functional>

namespace sondrift::ui {

// The one counter of what is on screen: every change to a view, an alert, an overlay, the
// status bar or the now-playing information bumps it. The listener (the display) is told on
// the main thread, at most once per main-loop turn, with the newest revision.
// bump() and setListener() are main-thread calls; current() may be read from any thread.
class ScreenRevision {
  public:
    static void bump();
    static std::uint64_t current();
    static void setListener(std::function<void(std::uint64_t)> listener);
    // Forgets a notification that a reset event loop dropped (tests).
    static void resetPending();
};

}  // namespace sondrift::ui
