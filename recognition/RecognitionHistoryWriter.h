#pragma once

#include <string>

namespace sondrift::services {
class GnResponseAlbums;
}

namespace sondrift::recognition {

// Keeps every recognised album in the history store: one History with its Metadata and its
// CoverArt (the cover from the kit's answer), numbered by the running record number and
// dated to the whole second of the save; then the history is trimmed to its newest 1000.
// Store failures are logged; nothing is shown. Main thread only (the store's context lives
// there).
class RecognitionHistoryWriter {
  public:
    // Answers the video-search text of the last album saved: "%@ %@" of its artist and the
    // title of its first matched track (empty when nothing was saved).
    static std::string saveResultsForHistory(const services::GnResponseAlbums& response);
};

}  // namespace sondrift::recognition
