/*
 * Holds the voice changer's fixed preset table and answers lookups by item. preset checks the
 * item's bounds, and name falls back to an empty string for an item outside the table. The two
 * EffectPreset methods work out, from a preset's render and outputFile, whether the last step
 * mixes in a background and which working files a render may replace.
 */
#include "voice/EffectPresets.h"

namespace sondrift::voice {
namespace {

using R = EffectPreset::Render;
using E = EffectPreset::EffectObject;
// Short aliases for the two working file names; every row of the table ends with one of them, and
// mayReplace compares against kWave.
constexpr const char* kWave = EffectPresets::kWaveResult;
constexpr const char* kMixed = EffectPresets::kMixedResult;

// Item, shown name, render, effect object, time factor, pitch, background, file played.
constexpr std::array<EffectPreset, EffectPresets::kCount> kTable{{
    {0, "Echo", R::Effect, E::Echo, 1.0f, 0, nullptr, kWave},
    {1, "Echo More", R::Effect, E::MoreEcho, 1.0f, 0, nullptr, kWave},
    {2, "Echo Mountains", R::Effect, E::MountainsEcho, 1.0f, 0, nullptr, kWave},
    {3, "Echo Room", R::Effect, E::Room, 1.0f, 0, nullptr, kWave},
    {4, "Very Fast", R::TimePitch, E::None, 0.5f, 0, nullptr, kWave},
    {5, "Slow", R::TimePitch, E::None, 1.5f, 0, nullptr, kWave},
    {6, "Very Slow", R::TimePitch, E::None, 2.0f, 0, nullptr, kWave},
    {7, "Fast", R::TimePitch, E::None, 0.75f, 0, nullptr, kWave},
    {8, "Phone", R::Phone, E::None, 1.0f, 0, nullptr, kWave},
    {9, "Baby Boy", R::TimePitch, E::None, 1.0f, 5, nullptr, kWave},
    {10, "Minion", R::TimePitch, E::None, 0.75f, 10, nullptr, kWave},
    {11, "Applause", R::Background, E::None, 1.0f, 0, "Applause", kMixed},
    {12, "Backwards", R::Backwards, E::None, 1.0f, 0, nullptr, kWave},
    {13, "City", R::Background, E::None, 1.0f, 0, "City", kMixed},
    {14, "Football Stadum", R::Background, E::None, 1.0f, 0, "Crowds", kMixed},
    {15, "Forest", R::Background, E::None, 1.0f, 0, "Jungle", kMixed},
    {16, "Horror", R::Horror, E::None, 1.0f, 0, "Horror", kMixed},
    {17, "Radio", R::Background, E::None, 1.0f, 0, "Radio", kMixed},
    {18, "Rainy Day", R::Background, E::None, 1.0f, 0, "Rain", kMixed},
    {19, "Windy Day", R::Background, E::None, 1.0f, 0, "Windy", kMixed},
    {20, "Windy Day2", R::Background, E::None, 1.0f, 0, "RainAndCity", kMixed},
}};

}  // namespace

// In the table these are exactly the rows whose outputFile is kMixed: items 11 and 13 ... 20.
bool EffectPreset::producesMixedFile() const {
    return render == Render::Background || render == Render::Horror;
}

bool EffectPreset::mayReplace(const std::string& file) const {
    // Horror (item 16) answers true for both kMixed and kWave, because its filtered voice is
    // written to the WAVE result before the mix. Echo (item 0) answers true only for kWave, and
    // Applause (item 11) only for kMixed.
    return file == outputFile || (render == Render::Horror && file == kWave);
}

const std::array<EffectPreset, EffectPresets::kCount>& EffectPresets::table() {
    return kTable;
}

const EffectPreset* EffectPresets::preset(int item) {
    // Each row's item equals its index, so the index check alone finds the preset; negative items
    // and items from 21 up give null.
    if (item < 0 || item >= static_cast<int>(kCount)) return nullptr;
    return &kTable[static_cast<std::size_t>(item)];
}

std::string EffectPresets::name(int item) {
    const EffectPreset* found = preset(item);
    // The name is copied into a std::string; an item outside the table gives an empty string.
    return found ? found->name : "";
}

}  // namespace sondrift::voice
