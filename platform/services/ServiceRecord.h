#pragma once

#include <string>
#include <vector>

namespace sondrift::services {

// The local services' record of what they were asked to do, in order ("crash.start",
// "analytics.tracker Sondrift", ...). The local forms keep it so that the order of the start-up
// calls can be checked, and it doubles as a trace when something goes wrong at launch.
// Any thread.
class ServiceRecord {
  public:
    static void record(const std::string& event);
    static std::vector<std::string> events();
    static void clear();
};

}  // namespace sondrift::services
