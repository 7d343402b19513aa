#pragma once

#include <string>

namespace sondrift::ui {

// What a view made of one input from the display: it took it, it did not (a tap then goes
// on to the view's ancestors, as a touch falls through to the cell around a label), or it
// refused it with a message for the sender.
struct InputResult {
    enum class Kind { Handled, Unhandled, Error };
    Kind kind = Kind::Handled;
    std::string message;

    static InputResult handled() { return {Kind::Handled, {}}; }
    static InputResult unhandled() { return {Kind::Unhandled, {}}; }
    static InputResult error(std::string message) { return {Kind::Error, std::move(message)}; }
};

}  // namespace sondrift::ui
