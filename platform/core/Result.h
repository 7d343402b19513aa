#pragma once

// Result<T>: a value, or why there is none (a core::Error: a kind and a message in words),
// never both.
//
//   core::Result<std::int64_t> r = core::Result<std::int64_t>::success(42);
//   core::Result<std::int64_t> f = core::Error(core::ErrorKind::NotFound, "The file is gone.");
//   if (r) use(r.value()); else show(r.reason());       // r.error(): the message alone
//   core::Result<> done = core::Result<>::success();    // no value, only success or a reason
//   core::Result<> stop = core::Result<>::cancelled();  // a failure of the kind Cancelled
//
// Carrying a failure up unchanged (the enclosing function returns a Result of any type):
//
//   std::int64_t frames = SONDRIFT_TRY(importSound(url, target));
//   SONDRIFT_TRY(writer.close());
//   SONDRIFT_TRY_ASSIGN(auto source, openSource(path));  // the same, as a declaration
//
// Thread safety: a plain value; copy it between threads as any value.

#include <optional>
#include <string>
#include <utility>

#include "platform/core/Error.h"

namespace sondrift::core {

// The value of a result that carries none.
struct Done {
    bool operator==(const Done&) const = default;
};

template <typename T = Done>
class Result {
  public:
    // A failure: any Result converts from the reason, so a function hands on what it was told.
    Result(Error reason) : reason_(std::move(reason)) {}

    static Result success(T value = T{}) {
        Result result;
        result.value_.emplace(std::move(value));
        return result;
    }
    // A failure of no particular kind; an empty text is replaced, so a failure always says
    // something.
    static Result failure(std::string error) { return Error(ErrorKind::Failed, std::move(error)); }
    static Result failure(ErrorKind kind, std::string error) {
        return Error(kind, std::move(error));
    }
    static Result cancelled() { return Error::cancelled(); }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    bool isCancelled() const { return reason_ && reason_->isCancelled(); }

    // Only for a successful result.
    const T& value() const& { return *value_; }
    T& value() & { return *value_; }
    T&& value() && { return std::move(*value_); }

    // Only for a failed result: why.
    const Error& reason() const& { return *reason_; }
    Error&& reason() && { return std::move(*reason_); }
    ErrorKind errorKind() const { return reason_ ? reason_->kind() : ErrorKind::Failed; }
    // The reason's message; empty for a successful result.
    const std::string& error() const {
        static const std::string none;
        return reason_ ? reason_->message() : none;
    }

  private:
    Result() = default;
    std::optional<T> value_;
    std::optional<Error> reason_;
};

}  // namespace sondrift::core

// Evaluates an expression giving a core::Result. A failure leaves the enclosing function at
// once with its reason (that function returns a core::Result of any type); a success gives
// the value. Built on a statement expression, as GCC and Clang both offer.
#define SONDRIFT_TRY(expression)                                                     \
    ({                                                                               \
        auto&& sondriftTryResult_ = (expression);                                    \
        if (!sondriftTryResult_.ok()) return std::move(sondriftTryResult_).reason(); \
        std::move(sondriftTryResult_).value();                                       \
    })

#define SONDRIFT_TRY_CONCAT_INNER_(a, b) a##b
#define SONDRIFT_TRY_CONCAT_(a, b) SONDRIFT_TRY_CONCAT_INNER_(a, b)
// As SONDRIFT_TRY, as a declaration: SONDRIFT_TRY_ASSIGN(auto frames, importSound(...)).
#define SONDRIFT_TRY_ASSIGN(declaration, expression)                                   \
    auto SONDRIFT_TRY_CONCAT_(sondriftTryAssign_, __LINE__) = (expression);            \
    if (!SONDRIFT_TRY_CONCAT_(sondriftTryAssign_, __LINE__).ok())                      \
        return std::move(SONDRIFT_TRY_CONCAT_(sondriftTryAssign_, __LINE__)).reason(); \
    declaration = std::move(SONDRIFT_TRY_CONCAT_(sondriftTryAssign_, __LINE__)).value()
