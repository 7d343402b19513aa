#pragma once

// Result<T>: a value or an error text, never both.
//
//   core::Result<std::int64_t> r = core::Result<std::int64_t>::success(42);
//   core::Result<std::int64_t> f = core::Result<std::int64_t>::failure("the file is gone");
//   if (r) use(r.value()); else show(r.error());
//   core::Result<> done = core::Result<>::success();          // no value, only success or error
//   core::Result<> stop = core::Result<>::cancelled();         // failure marked as cancelled
//
// Thread safety: a plain value; copy it between threads as any value.

#include <optional>
#include <string>
#include <utility>

namespace sondrift::core {

// The value of a result that carries none.
struct Done {
    bool operator==(const Done&) const = default;
};

template <typename T = Done>
class Result {
  public:
    static Result success(T value = T{}) {
        Result result;
        result.value_.emplace(std::move(value));
        return result;
    }
    // An empty text is replaced, so a failure always says something.
    static Result failure(std::string error) {
        Result result;
        result.error_ = error.empty() ? std::string("failed") : std::move(error);
        return result;
    }
    static Result cancelled() {
        Result result = failure("cancelled");
        result.cancelled_ = true;
        return result;
    }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    bool isCancelled() const { return cancelled_; }

    // Only for a successful result.
    const T& value() const& { return *value_; }
    T& value() & { return *value_; }
    T&& value() && { return std::move(*value_); }
    // Empty for a successful result.
    const std::string& error() const { return error_; }

  private:
    Result() = default;
    std::optional<T> value_;
    std::string error_;
    bool cancelled_ = false;
};

}  // namespace sondrift::core
