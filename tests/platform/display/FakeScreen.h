/*
 * Plays the screen for the server's tests with a fixed tree whose parts follow what the tests
 * send. Every override calls checkThread first, which latches a flag once any call arrives off the
 * main thread. The mutex guards the recorded inputs, system actions, offers, counters and the
 * listener, while the revision and a few flags are atomic so they can be read without it. Accepted
 * inputs go through change, which raises the revision and reports it to the listener the server
 * installed; test-side accessors return copies taken under the lock.
 */
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>

#include "platform/core/MainQueue.h"
#include "platform/display/ScreenSource.h"

namespace sondrift::display::test {

// A small screen for the server's tests: a button (id 11) that counts taps, a slider (12),
// a text field (13) and a custom-drawn view (14). It records what reached it and whether
// everything arrived on the main thread.
class FakeScreen : public ScreenSource {
  public:
    // Built under the lock from the current state: the button title follows taps, so after three
    // taps it reads Count 3, and the custom view's rendered field is the revision, so it moves
    // with every change. Extra labels get ids 100, 101 and so on.
    nlohmann::json describe() override {
        checkThread();
        ++describes_;
        std::lock_guard lock(mutex_);
        nlohmann::json button = {
            {"id", 11},
            {"kind", "button"},
            {"title", "Count " + std::to_string(taps_)},
            {"frame", {{"x", 10}, {"y", 100}, {"width", 120}, {"height", 44}}}};
        nlohmann::json slider = {
            {"id", 12},
            {"kind", "slider"},
            {"value", slider_},
            {"frame", {{"x", 10}, {"y", 160}, {"width", 200}, {"height", 30}}}};
        nlohmann::json field = {{"id", 13},
                                {"kind", "textField"},
                                {"text", text_},
                                {"frame", {{"x", 10}, {"y", 200}, {"width", 200}, {"height", 30}}}};
        nlohmann::json custom = {{"id", 14},
                                 {"kind", "custom"},
                                 {"rendered", revision_.load()},
                                 {"frame", {{"x", 10}, {"y", 240}, {"width", 40}, {"height", 40}}}};
        nlohmann::json children = {button, slider, field, custom};
        for (int i = 0; i < extraLabels_; ++i)
            children.push_back({{"id", 100 + i},
                                {"kind", "label"},
                                {"text", "Row " + std::to_string(i)},
                                {"frame", {{"x", 0}, {"y", i}, {"width", 375}, {"height", 1}}}});
        nlohmann::json described = {{"revision", revision_.load()},
                {"size", {{"width", 375}, {"height", 667}}},
                {"statusBar", {{"hidden", false}, {"style", "default"}}},
                {"root",
                 {{"id", 1},
                  {"kind", "view"},
                  {"frame", {{"x", 0}, {"y", 0}, {"width", 375}, {"height", 667}}},
                  {"children", std::move(children)}}},
                {"modals", nlohmann::json::array()},
                {"alerts", nlohmann::json::array()},
                {"overlays", nlohmann::json::array()}};
        // A screen that changes all the time has moved on by the next look.
        if (changing_) ++revision_;
        return described;
    }

    std::uint64_t revision() const override { return revision_; }

    // The server installs its listener here on start; the tests see it gone after stop through
    // hasListener.
    void setChangeListener(std::function<void(std::uint64_t)> listener) override {
        checkThread();
        std::lock_guard lock(mutex_);
        listener_ = std::move(listener);
    }

    // The throwing flag is used up before anything is recorded, so the failing input is missing
    // from inputs; every other input is recorded before it is judged, refused ones included. A
    // slider value that is not a number, or any other action on views 11 to 14, gets the "does not
    // take" message; other ids get "no view" with the id.
    std::optional<std::string> handleInput(std::uint64_t viewId, const std::string& action,
                                           const nlohmann::json& value) override {
        checkThread();
        {
            std::lock_guard lock(mutex_);
            if (throwNext_) {
                throwNext_ = false;
                throw std::runtime_error("broken view");
            }
            inputs_.push_back({viewId, action, value});
            if (viewId == 11 && action == "tap") {
                ++taps_;
            } else if (viewId == 12 && action == "value" && value.is_number()) {
                slider_ = value.get<double>();
            } else if (viewId == 13 && (action == "text" || action == "return")) {
                if (action == "text") text_ = value.get<std::string>();
            } else if (viewId >= 11 && viewId <= 14) {
                return "the view does not take \"" + action + "\"";
            } else {
                return "no view " + std::to_string(viewId);
            }
        }
        // Called after the lock is released, since change takes the mutex itself and the listener
        // may call back into the screen.
        change();
        return std::nullopt;
    }

    // Records every action, refused ones too; only quickAction with type .First and play are
    // accepted, and a missing key reads as an empty string. No change is made, so the revision
    // stays.
    std::optional<std::string> performSystemAction(const nlohmann::json& action) override {
        checkThread();
        std::lock_guard lock(mutex_);
        systemActions_.push_back(action);
        if (action.value("action", "") == "quickAction" && action.value("type", "") == ".First")
            return std::nullopt;
        if (action.value("action", "") == "play") return std::nullopt;
        return "unknown system action";
    }

    // Only view 14 draws; the answer is just the eight-byte PNG signature.
    std::optional<std::vector<std::uint8_t>> renderedPNG(std::uint64_t viewId) override {
        checkThread();
        if (viewId != 14) return std::nullopt;
        return std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    }

    // Answers only ids given to offer, with the path as given, whether the file exists or not.
    std::optional<std::filesystem::path> offeredFile(std::uint64_t id) override {
        checkThread();
        std::lock_guard lock(mutex_);
        auto it = offers_.find(id);
        if (it == offers_.end()) return std::nullopt;
        return it->second;
    }
    // Test side: skips checkThread, so it can be called from the test thread before serving
    // starts.
    void offer(std::uint64_t id, std::filesystem::path path) {
        std::lock_guard lock(mutex_);
        offers_[id] = std::move(path);
    }

    // Main thread: something on screen changed.
    void change() {
        checkThread();
        // The revision is raised before the listener is read; the listener is copied under the
        // lock and called outside it, so it can use the screen without blocking on the same mutex.
        auto revision = ++revision_;
        std::function<void(std::uint64_t)> listener;
        {
            std::lock_guard lock(mutex_);
            listener = listener_;
        }
        if (listener) listener(revision);
    }

    struct Input {
        std::uint64_t view;
        std::string action;
        nlohmann::json value;
    };
    std::vector<Input> inputs() const {
        std::lock_guard lock(mutex_);
        return inputs_;
    }
    std::vector<nlohmann::json> systemActions() const {
        std::lock_guard lock(mutex_);
        return systemActions_;
    }
    int taps() const {
        std::lock_guard lock(mutex_);
        return taps_;
    }
    bool hasListener() const {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(listener_);
    }
    // A larger screen, which takes longer to describe: `count` labels more; and one that
    // changes all the time (a take's meters, a player's progress), never the same twice.
    void setExtraLabels(int count) {
        std::lock_guard lock(mutex_);
        extraLabels_ = count;
    }
    void setChanging(bool changing) { changing_ = changing; }
    // How many times the screen was described.
    int describes() const { return describes_; }
    void throwOnNextInput() {
        std::lock_guard lock(mutex_);
        throwNext_ = true;
    }
    bool calledOffMainThread() const { return offMain_; }

  private:
    // Once a call is seen off the main thread the flag stays set for the fake's whole life.
    void checkThread() {
        if (!core::MainQueue::isMainThread()) offMain_ = true;
    }

    mutable std::mutex mutex_;
    // Starts at 1, so an untouched screen reports revision 1.
    std::atomic<std::uint64_t> revision_{1};
    std::atomic<bool> offMain_{false};
    std::function<void(std::uint64_t)> listener_;
    std::vector<Input> inputs_;
    std::vector<nlohmann::json> systemActions_;
    std::map<std::uint64_t, std::filesystem::path> offers_;
    int taps_ = 0;
    double slider_ = 0.5;
    std::string text_;
    bool throwNext_ = false;
    int extraLabels_ = 0;
    std::atomic<bool> changing_{false};
    std::atomic<int> describes_{0};
};

}  // namespace sondrift::display::test
