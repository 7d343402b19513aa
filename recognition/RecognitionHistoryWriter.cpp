/*
 * Writes each album of a recognition response into the shared history store as linked Metadata,
 * CoverArt and History objects, saving and trimming after every album. The record number comes
 * from SharedHistoryStore's last-inserted counter. It is read before each album and advanced by
 * one after, so consecutive albums get consecutive numbers. The returned search text is
 * overwritten for each album, so the last album processed wins.
 */
#include "recognition/RecognitionHistoryWriter.h"

#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/services/CoverArt.h"
#include "platform/services/GnResponseAlbums.h"
#include "platform/services/History.h"
#include "platform/services/HistoryStore.h"
#include "platform/services/Metadata.h"
#include "platform/services/SharedHistoryStore.h"

namespace sondrift::recognition {
namespace {

constexpr const char* kCoverSize = "170";
constexpr const char* kCoverType = "image/png";

// Text that stoul cannot parse gives 0 instead of throwing: "7" gives 7, while "" or "x" gives 0.
std::uint32_t toNumber(const std::string& text) {
    try {
        return static_cast<std::uint32_t>(std::stoul(text));
    } catch (...) {
        return 0;
    }
}

}  // namespace

std::string RecognitionHistoryWriter::saveResultsForHistory(
    const services::GnResponseAlbums& response) {
    core::assertMainThread("RecognitionHistoryWriter::saveResultsForHistory");
    using services::SharedHistoryStore;
    std::string searchString;
    auto context = SharedHistoryStore::sharedContext();
    if (!context) {
        core::logLine("Could not save the data after inserting.");
        return searchString;
    }
    // Every entry of one save carries the same date, in whole seconds.
    const services::Date date = services::currentDate();

    for (const auto& album : response.albums()) {
        // A null album is skipped before any store object is created for it.
        if (!album) continue;
        auto metadata = context->insertNewObject<services::Metadata>();
        auto cover = context->insertNewObject<services::CoverArt>();
        auto history = context->insertNewObject<services::History>();

        const std::string albumTitle = album->title() ? album->title()->display() : "";
        const std::string artist = album->artist() ? album->artist()->name()->display() : "";
        std::string trackTitle;
        std::uint32_t trackNumber = 0;
        // Only the first matched track is read; with none, the title stays empty and the number 0.
        if (!album->tracksMatched().empty() && album->tracksMatched().front()) {
            const auto& track = *album->tracksMatched().front();
            trackTitle = track.title() ? track.title()->display() : "";
            trackNumber = toNumber(track.trackNumber());
        }
        metadata->setAlbumTitle(albumTitle);
        // The reading and alternate-name fields get the same text as the display fields.
        metadata->setAlbumTitleYomi(albumTitle);
        metadata->setArtist(artist);
        metadata->setArtistYomi(artist);
        metadata->setArtistBetsumei(artist);
        metadata->setTrackTitle(trackTitle);
        metadata->setTrackTitleYomi(trackTitle);
        metadata->setAlbumId(album->tui());
        metadata->setAlbumTrackCount(static_cast<std::uint32_t>(album->trackCount()));
        metadata->setTrackNumber(trackNumber);

        // The kit hands the small cover over with its answer: no download can fail here, but
        // an album without a cover leaves the CoverArt empty, as a failed download would.
        if (const auto content = album->coverArt()) {
            if (const auto asset = content->asset(services::GnImageSize::Size170);
                asset && !asset->bytes().empty()) {
                cover->setSize(kCoverSize);
                cover->setMimeType(kCoverType);
                cover->setData(asset->bytes());
            }
        }

        // The counter is read for each album: a stored 41 numbers this album 41 and leaves 42 for
        // the next.
        const std::uint32_t number = SharedHistoryStore::getLastInsertedAuto_id();
        history->setAuto_id(number);
        history->setCurrent_date(date);
        history->setLatitude(0.0);
        history->setLongitude(0.0);
        metadata->setCoverArt(cover);
        history->setMetadata(metadata);

        // Set before the save, so the caller gets the search text even when the save fails.
        searchString = artist + " " + trackTitle;
        SharedHistoryStore::setLastInsertedAuto_id(number + 1);

        std::string error;
        if (!context->save(&error)) core::logLine("Could not save the data after inserting.");
        // Trimming follows each album's save, not once for the whole response.
        services::HistoryStore::trimHistory(*context);
    }
    return searchString;
}

}  // namespace sondrift::recognition
