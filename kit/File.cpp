/*
 * Derives the record's file URL from its stored path via MediaURL.
 */
#include "kit/File.h"

#include "platform/media/MediaURL.h"

namespace sondrift::kit {

std::string File::fileURL() const {
    return media::MediaURL::fileURLWithPath(filepath_);
}

}  // namespace sondrift::kit
