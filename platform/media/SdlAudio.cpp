/*
 * Counts the holders of SDL's audio subsystem under one mutex: the first acquire initializes it
 * and the last release quits it. A failed initialization leaves the count at zero.
 */
#include "platform/media/SdlAudio.h"

#include <SDL.h>

#include <mutex>

namespace sondrift::media {
namespace {
std::mutex gMutex;
int gHolders = 0;
}  // namespace

bool SdlAudio::acquire(std::string* error) {
    std::lock_guard lock(gMutex);
    if (gHolders == 0) {
        SDL_SetMainReady();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            if (error) *error = SDL_GetError();
            return false;
        }
    }
    ++gHolders;
    return true;
}

void SdlAudio::release() {
    std::lock_guard lock(gMutex);
    // A release without a matching acquire changes nothing.
    if (gHolders <= 0) return;
    if (--gHolders == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace sondrift::media
