#pragma once

namespace sondrift::ui {

// The phone's orientations, with the phone's own numbers (portrait is 1).
enum class InterfaceOrientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4,
};

// Sets of orientations, as masks (portrait and upside-down portrait is 6).
namespace OrientationMask {
constexpr unsigned Portrait = 1u << 1;
constexpr unsigned PortraitUpsideDown = 1u << 2;
constexpr unsigned LandscapeRight = 1u << 3;
constexpr unsigned LandscapeLeft = 1u << 4;
constexpr unsigned Landscape = LandscapeLeft | LandscapeRight;
constexpr unsigned All = Portrait | PortraitUpsideDown | Landscape;
constexpr unsigned AllButUpsideDown = Portrait | Landscape;
}  // namespace OrientationMask

constexpr unsigned maskOf(InterfaceOrientation orientation) {
    return orientation == InterfaceOrientation::Unknown ? 0u
                                                        : 1u << static_cast<unsigned>(orientation);
}
constexpr bool isLandscape(InterfaceOrientation o) {
    return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}

}  // namespace sondrift::ui
