/*
 * Builds the Error values that carry a failure's kind and user-facing words. The constructor fills
 * an empty message from describe(), and within() puts context in front while keeping the kind.
 * fromErrno and fromSystem map system codes to a kind through kindOfErrno and keep the system's
 * own message text.
 */
#include "platform/core/Error.h"

#include <cerrno>

namespace sondrift::core {

Error::Error(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {
    // An empty message takes the kind's default words, so message() is never empty; for example
    // Error(ErrorKind::NoSound, "") reads "The file holds no sound".
    if (message_.empty()) message_ = describe(kind);
}

Error Error::within(const std::string& what) const {
    // An empty context leaves the error unchanged instead of adding a bare ": " in front.
    if (what.empty()) return *this;
    return Error(kind_, what + ": " + message_);
}

ErrorKind kindOfErrno(int code) {
    switch (code) {
        case ENOSPC:
        case EDQUOT:
            return ErrorKind::NoSpace;
        case ENOENT:
        case ENOTDIR:
            return ErrorKind::NotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return ErrorKind::NotAllowed;
        case ECANCELED:
            return ErrorKind::Cancelled;
        default:
            return ErrorKind::Failed;
    }
}

Error Error::fromErrno(int code) {
    // Zero means no errno was set; the constructor then gives it the words "failed".
    if (code == 0) return Error(ErrorKind::Failed, "");
    // The system's own words, which users know from every other program ("No space left on
    // device", "Permission denied").
    return Error(kindOfErrno(code), std::generic_category().message(code));
}

Error Error::fromSystem(const std::error_code& code) {
    // Only the generic and system categories hold errno values; any other category keeps its own
    // message under the kind Failed.
    if (code.category() == std::generic_category() || code.category() == std::system_category())
        return fromErrno(code.value());
    return Error(ErrorKind::Failed, code.message());
}

Error Error::cancelled() {
    return Error(ErrorKind::Cancelled, "");
}

const char* Error::describe(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::NotFound:
            return "The file does not exist any more";
        case ErrorKind::Unreadable:
            return "The file cannot be read: it is damaged or not an audio file";
        case ErrorKind::NoSound:
            return "The file holds no sound";
        case ErrorKind::TooShort:
            return "The sound is too short";
        case ErrorKind::NoSpace:
            return "No space left on device";
        case ErrorKind::NotAllowed:
            return "Permission denied";
        case ErrorKind::Offline:
            return "The service cannot be reached";
        case ErrorKind::Cancelled:
            return "cancelled";
        case ErrorKind::Failed:
            break;
    }
    return "failed";
}

}  // namespace sondrift::core
