/*
 * Gives a file's path as a file URL through the platform's media helper.
 */
#include "library/File.h"

#include "platform/media/MediaURL.h"

namespace sondrift::library {

std::string File::fileURL() const {
    return media::MediaURL::fileURLWithPath(filepath_);
}

}  // namespace sondrift::library
