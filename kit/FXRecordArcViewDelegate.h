#pragma once

#include <string>

namespace sondrift::kit {

class FXRecordArcView;

// What the microphone take view tells the screen that embeds it, on the main thread. Both
// operations are optional: a screen that does not override one gets nothing.
class FXRecordArcViewDelegate {
  public:
    virtual ~FXRecordArcViewDelegate() = default;

    // A take ended and its file is complete: the path of the take and its length in seconds,
    // measured from the frames that reached the file.
    virtual void recordArcView(FXRecordArcView& view, const std::string& voiceRecorded,
                               float length) {
        (void)view;
        (void)voiceRecorded;
        (void)length;
    }

    // A take could not start (no audio session, no microphone, no file) or did not end with a
    // complete file. The path is the take's; the reason is readable text for the user.
    virtual void recordArcViewDidFail(FXRecordArcView& view, const std::string& voiceRecorded,
                                      const std::string& reason) {
        (void)view;
        (void)voiceRecorded;
        (void)reason;
    }
};

}  // namespace sondrift::kit
