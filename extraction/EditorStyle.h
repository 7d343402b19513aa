#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Label.h"

namespace sondrift::extraction {

// The look the video selection, the extraction screen, the audio editor and the ringtone
// editor share (what their storyboard scenes fix on the phone): white text on a dark slate,
// buttons in the accent blue, the content starting under the 64-point bar.
struct EditorStyle {
    static constexpr ui::Color kBackground = ui::Color::rgb255(25, 36, 48);
    static constexpr ui::Color kAccent = ui::Color::rgb255(48, 189, 251);
    static constexpr double kTop = 64;

    // A button in the accent colour with rounded corners; its title dims while it is disabled.
    static std::unique_ptr<ui::Button> actionButton(const ui::Rect& frame,
                                                    const std::string& title);
    // White text of the system font at the size.
    static std::unique_ptr<ui::Label> textLabel(const ui::Rect& frame, double size);
    // A format's "%@" replaced by the value; a format without one gets the value after a blank.
    static std::string formatted(std::string format, const std::string& value);
};

}  // namespace sondrift::extraction
