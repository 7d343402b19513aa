#pragma once

// FailureAlert: the one way a screen shows a failed result. The alert's title says what could
// not be done (a localized key of the screen's, "VoiceSaveFailed"); its message says why, in
// the reason's words as a sentence ("No space left on device."). The message is never empty,
// and the reasons name no working file and no library function.
//
//   if (!saved) app::FailureAlert::show("VoiceSaveFailed", saved.reason());
//
// A cancelled result is not a failure the user needs to hear of: nothing is shown for it.
//
// Main thread only.

#include <string>

#include "platform/core/Error.h"

namespace sondrift::app {

class FailureAlert {
  public:
    static void show(const std::string& titleKey, const core::Error& why);
    // The message a reason shows: its words with a capital first letter and a closing stop.
    static std::string message(const core::Error& why);
};

}  // namespace sondrift::app
