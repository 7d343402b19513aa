/*
 * Keeps one global revision counter and coalesces listener notifications. bump increments the
 * counter and, if a listener is set and no notification is pending, posts one task to the main
 * queue. That task clears the pending flag and hands the listener the counter's value at that
 * moment, so several bumps in one turn give a single call with the newest number.
 */
#include "platform/ui/ScreenRevision.h"

#include <atomic>
#include <memory>

#include "platform/core/MainQueue.h"

namespace sondrift::ui {
namespace {
// Starts at 1 and is atomic because current() may be read from other threads.
std::atomic<std::uint64_t> revision{1};
bool notificationPosted = false;
// Shared so a notification already posted sees a listener replaced or removed meanwhile.
std::shared_ptr<std::function<void(std::uint64_t)>>& listenerSlot() {
    static auto slot = std::make_shared<std::function<void(std::uint64_t)>>();
    return slot;
}
}  // namespace

void ScreenRevision::bump() {
    revision.fetch_add(1);
    auto& slot = listenerSlot();
    // With no listener nothing is posted, so a listener set later hears nothing of earlier bumps
    // until the next bump.
    if (!*slot || notificationPosted) return;
    notificationPosted = true;
    core::MainQueue::async([] {
        // Cleared before the listener runs, so a bump made inside the listener posts a fresh
        // notification.
        notificationPosted = false;
        // Copies the function out of the slot so the listener may replace or clear itself while
        // running.
        auto listener = *listenerSlot();
        if (listener) listener(revision.load());
    });
}

std::uint64_t ScreenRevision::current() {
    return revision.load();
}

void ScreenRevision::setListener(std::function<void(std::uint64_t)> listener) {
    *listenerSlot() = std::move(listener);
}

void ScreenRevision::resetPending() {
    notificationPosted = false;
}

}  // namespace sondrift::ui
