#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/services/FingerprintCatalogue.h"
#include "platform/services/LandmarkFingerprinter.h"

namespace sondrift::services {

class LandmarkIndex;

// Takes longer than this many frames (16 s) vote with their first kLookupTakeFrames only. The
// pair index leaves as many frames between one song and the next, so that a take's votes for
// a place near a song's end never reach into the song after it.
inline constexpr std::uint32_t kLookupTakeFrames = 1024;

// Looks a take's peaks (LandmarkFingerprinter::kTakeDensity) up in a catalogue's pair index,
// whose songs are `songs` in the index's order. The take's landmarks vote for places on the
// index's time line at several speeds; the best few songs of each speed are then checked peak
// by peak against chance, and the clearest is the match when it is clear enough and holds in
// time, so a song that is not in the catalogue is refused. Any thread may call it at once.
CatalogueMatch lookUpTake(const LandmarkIndex& pairs, const std::vector<std::shared_ptr<const CatalogueSong>>& songs,
                          const std::vector<SpectralPeak>& takePeaks);

}  // namespace sondrift::services
