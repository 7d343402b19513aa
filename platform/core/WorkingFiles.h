#pragma once

// The working files of the caches folder that several screens and engines share, by name.
//
//   core::WorkingFiles::path(core::WorkingFiles::kRecord)   // <caches>/record.wav
//   core::WorkingFiles::take()                               // the same
//
// Thread safety: constants; path() reads the application home, set once at start.

#include <filesystem>
#include <string>

#include "platform/core/AppHome.h"

namespace sondrift::core::WorkingFiles {

// The voice changer's take, and the working copy every import writes.
inline constexpr const char* kRecord = "record.wav";
// A rendered voice: the WAVE result, the pitched step before a filter, the mixed m4a result.
inline constexpr const char* kSoundWithEffectsWave = "SoundWithEffects.wav";
inline constexpr const char* kSoundWithEffectsStep = "SoundWithEffects2.wav";
inline constexpr const char* kSoundWithEffectsMixed = "SoundWithEffects.m4a";

inline std::filesystem::path path(const char* name) {
    return AppHome::caches() / name;
}
inline std::filesystem::path take() {
    return path(kRecord);
}

// A working file of one's own beside `file`, when another screen uses that one: the first of
// "<stem><infix><n><ext>" for n = first, first + 1, … that inUse(path) does not claim.
template <class InUse>
std::filesystem::path numberedBeside(const std::filesystem::path& file, unsigned first, InUse&& inUse,
                                     const std::string& infix = "-") {
    for (unsigned n = first;; ++n) {
        std::filesystem::path named = file;
        named.replace_filename(file.stem().string() + infix + std::to_string(n) +
                               file.extension().string());
        if (!inUse(named)) return named;
    }
}

}  // namespace sondrift::core::WorkingFiles
