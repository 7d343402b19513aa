#pragma once

#include <string>

namespace sondrift::services {

// The recognition kit's error codes.
enum class GnErrorCode : int {
    None = 0,
    InvalidArgument = 1,      // a wrong fingerprint type, sample format or empty data
    NotStarted = 2,           // fingerprintWrite/End before fingerprintBegin
    InvalidFingerprint = 3,   // fingerprint text the kit did not make
    NoCatalogue = 4,          // the first indexing of the music folder has not ended
};

// The kit's error object. The kit never throws: an operation that fails fills the error it is
// handed (when one is handed) and answers NO / nothing.
struct GnError {
    GnErrorCode code = GnErrorCode::None;
    std::string domain = "GnError";
    std::string description;

    bool isError() const { return code != GnErrorCode::None; }
    std::string localizedDescription() const { return description; }

    // Fills *error when the caller passed one.
    static void set(GnError* error, GnErrorCode code, std::string description) {
        if (!error) return;
        error->code = code;
        error->description = std::move(description);
    }
    static void clear(GnError* error) {
        if (error) *error = GnError();
    }
};

}  // namespace sondrift::services
