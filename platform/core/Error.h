#pragma once

// Error: why something failed, as a kind a screen may act on and a message in words that a
// user can read ("No space left on device", "The file holds no sound"). It travels up inside
// core::Result from the engine to the one place a screen shows it.
//
//   return core::Error(core::ErrorKind::NotFound, "The file does not exist any more.");
//   return core::Error::fromErrno(errno);                   // ENOSPC: "No space left on device"
//   return core::Error::fromSystem(ec).within("The copy cannot be written");
//
// A message is never empty; it never names an internal working file or a library's function.
//
// Thread safety: a plain value.

#include <string>
#include <system_error>

namespace sondrift::core {

// What kind of failure: what a screen (or a command's exit status) may tell apart. The words
// are in the message.
enum class ErrorKind {
    Failed,      // anything without a kind of its own
    NotFound,    // the file, item or folder is not there
    Unreadable,  // it is there but cannot be read as what it should be (damaged, not audio)
    NoSound,     // it holds no sound to work on
    TooShort,    // shorter than the work needs
    NoSpace,     // the disk is full
    NotAllowed,  // permission denied, or a name that may not be used
    Offline,     // a service that cannot be reached
    Cancelled,   // the user or the screen stopped it
};

class Error {
  public:
    // An empty message is replaced by the kind's own words.
    Error(ErrorKind kind, std::string message);
    explicit Error(std::string message) : Error(ErrorKind::Failed, std::move(message)) {}

    ErrorKind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    bool isCancelled() const { return kind_ == ErrorKind::Cancelled; }

    // The same failure with what was being done in front: "The copy cannot be written: No
    // space left on device". The kind stays.
    Error within(const std::string& what) const;

    // The kind and words of an errno value (ENOSPC, EACCES, ENOENT, ...).
    static Error fromErrno(int code);
    static Error fromSystem(const std::error_code& code);
    // What a cancelled job answers.
    static Error cancelled();
    // The words a kind says when nothing more is known.
    static const char* describe(ErrorKind kind);

    bool operator==(const Error&) const = default;

  private:
    ErrorKind kind_;
    std::string message_;
};

// The kind of an errno value.
ErrorKind kindOfErrno(int code);

}  // namespace sondrift::core
