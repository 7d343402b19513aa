#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/media/CaptureStream.h"

namespace sondrift::media {

// The microphone, chosen like the --mic flag:
//   "sdl"       the default capture device through SDL2
//   "wav:PATH"  the file plays as the microphone input from the start of each take, then
//               silence; paced by the injected clock
//   "silence"   a microphone that hears nothing; paced by the clock
// Without a call to configure, $SONDRIFT_MIC names it, else "sdl". Nothing is opened until a
// take asks for it, so the application starts without a device and the take then fails with
// a readable reason.
//
// Thread safety: any thread.
class Microphone {
  public:
    static Microphone& shared();

    // False with the reason when the text names no microphone (the setting is unchanged).
    bool configure(const std::string& source, std::string* error = nullptr);
    std::string source() const;

    // Checks, at start, what the chosen microphone needs before any take: for "wav:PATH", that
    // the file is a regular file holding sound. False with the reason in *error.
    bool checkSource(std::string* error = nullptr) const;

    // Opens the input for one take; null with a readable reason in *error.
    std::unique_ptr<CaptureStream> open(std::string* error = nullptr);

  private:
    Microphone() = default;
    mutable std::mutex mutex_;
    std::string source_;
    bool configured_ = false;
};

}  // namespace sondrift::media
