/*
 * Turns plain tag values into the recognition result objects. Tracks and albums wrap their title
 * and artist text in shared name objects when built, and an album's cover bytes become a content
 * object whose assets share those bytes.
 */
#include "platform/services/GnResponseAlbums.h"

namespace sondrift::services {

const std::vector<std::uint8_t>& GnAsset::bytes() const {
    static const std::vector<std::uint8_t> none;
    // A null byte pointer answers a function-local empty vector, so callers get a valid reference
    // either way.
    return bytes_ ? *bytes_ : none;
}

std::shared_ptr<const GnAsset> GnContent::asset(GnImageSize size) const {
    // Each call makes a new asset over the same shared PNG, tagged with whichever size was asked
    // for.
    return std::make_shared<GnAsset>(size, png_);
}

GnTrack::GnTrack(Values values)
    : values_(std::move(values)),
      title_(std::make_shared<GnTitle>(values_.title)),
      artist_(std::make_shared<GnArtist>(values_.artist)) {}

// A null or empty cover leaves coverArt null rather than holding empty bytes.
GnAlbum::GnAlbum(Values values, std::vector<std::shared_ptr<const GnTrack>> tracksMatched)
    : values_(std::move(values)),
      title_(std::make_shared<GnTitle>(values_.title)),
      artist_(std::make_shared<GnArtist>(values_.artist)),
      coverArt_(values_.coverPNG && !values_.coverPNG->empty()
                    ? std::make_shared<GnContent>(values_.coverPNG)
                    : nullptr),
      tracksMatched_(std::move(tracksMatched)) {}

}  // namespace sondrift::services
