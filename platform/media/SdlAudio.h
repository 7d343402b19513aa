#pragma once

#include <string>

namespace sondrift::media {

// SDL's audio subsystem, shared by the speaker and the microphone. Each user holds it while
// it has a device open; the subsystem starts with the first holder and shuts down with the
// last, so a later holder picks up a changed SDL_AUDIODRIVER. Only SDL_INIT_AUDIO is started:
// the process has no SDL window. Any thread.
class SdlAudio {
  public:
    // Starts the subsystem if needed; false with SDL's reason in *error.
    static bool acquire(std::string* error = nullptr);
    static void release();
};

}  // namespace sondrift::media
