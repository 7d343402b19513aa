#include "platform/services/ServiceRecord.h"

#include <mutex>

namespace sondrift::services {
namespace {

std::mutex gMutex;
std::vector<std::string>& store() {
    static std::vector<std::string> events;
    return events;
}

// The record is a trace, not a log file: it keeps the latest events only, so a long-running
// process that reports many screens does not grow it without bound.
constexpr std::size_t kMaxEvents = 1000;

}  // namespace

void ServiceRecord::record(const std::string& event) {
    std::lock_guard lock(gMutex);
    auto& events = store();
    if (events.size() >= kMaxEvents) events.erase(events.begin(), events.begin() + kMaxEvents / 2);
    events.push_back(event);
}

std::vector<std::string> ServiceRecord::events() {
    std::lock_guard lock(gMutex);
    return store();
}

void ServiceRecord::clear() {
    std::lock_guard lock(gMutex);
    store().clear();
}

}  // namespace sondrift::services
