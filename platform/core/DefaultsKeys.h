#pragma once

// The user-default keys that more than one folder reads or writes, by name.
//
//   core::UserDefaults::standard().integerForKey(core::DefaultsKeys::kAudioFormat)
//
// Keys that one screen alone uses stay with that screen.

namespace sondrift::core::DefaultsKeys {

// The output format of saved files: 0 m4a, 1 aif, 2 mp3 (set at first launch, changed in
// the settings, read by every save).
inline constexpr const char* kAudioFormat = "audio_format";

}  // namespace sondrift::core::DefaultsKeys
