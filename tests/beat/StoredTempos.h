#pragma once

// The beat history as the store holds it, for the tests of what a tempo found leaves behind.

#include <memory>
#include <vector>

#include "platform/services/BPMHistory.h"
#include "platform/services/SharedHistoryStore.h"

namespace sondrift::beat::testsupport {

// Every stored tempo, newest first (none when the store cannot be read).
inline std::vector<std::shared_ptr<services::BPMHistory>> storedTempos() {
    auto context = services::SharedHistoryStore::sharedContext();
    auto found = context->executeFetchRequest<services::BPMHistory>(
        services::SortDescriptor{"current_date", false});
    return found ? *found : std::vector<std::shared_ptr<services::BPMHistory>>{};
}

}  // namespace sondrift::beat::testsupport
