#pragma once

// The working files of the caches folder that several screens and engines share, by name.
//
//   core::WorkingFiles::path(core::WorkingFiles::kRecord)   // <caches>/record.wav
//   core::WorkingFiles::take()                               // the same
//
// Thread safety: constants; path() reads the application home, set once at start.

#include <filesystem>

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

}  // namespace sondrift::core::WorkingFiles
