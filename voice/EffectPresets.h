#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/core/WorkingFiles.h"

namespace sondrift::voice {

// One of the voice changer's effect presets: its shown name (also the name of its picture),
// the renderer that makes it, that renderer's parameters and the working file it leaves in
// the caches folder.
struct EffectPreset {
    enum class Render {
        Effect,      // one effect object: echo, more echo, mountains echo, room
        TimePitch,   // another speed and pitch
        Phone,       // the phone voice
        Backwards,   // the take reversed
        Background,  // a background sound laid under the take
        Horror,      // the horror voice with its background
    };
    enum class EffectObject { None, Echo, MoreEcho, MountainsEcho, Room };

    int item;
    const char* name;
    Render render;
    EffectObject effect;
    float timeFactor;
    int pitch;               // semitones
    const char* background;  // the bundle sound (type "mp3") of the background renders
    const char* outputFile;  // in the caches folder

    // True for the presets whose last step mixes in a background sound (an m4a result).
    bool producesMixedFile() const;
    // Whether a render of this preset may replace the working file of that name: its own
    // output, and for the horror voice also the WAVE result its voice passes through.
    bool mayReplace(const std::string& file) const;
};

// The 21 presets of the voice changer's grid, in item order (section 0).
class EffectPresets {
  public:
    static constexpr std::size_t kCount = 21;
    static constexpr int kMinionItem = 10;
    static constexpr const char* kWaveResult = core::WorkingFiles::kSoundWithEffectsWave;
    static constexpr const char* kMixedResult = core::WorkingFiles::kSoundWithEffectsMixed;

    static const std::array<EffectPreset, kCount>& table();
    // The preset of an item, or null outside 0 ... 20.
    static const EffectPreset* preset(int item);
    // The shown name of an item ("" outside the table).
    static std::string name(int item);
};

}  // namespace sondrift::voice
