#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/CDataObject.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"

namespace sondrift::ui {

// How one walkthrough looks: its pages, its background style and screen type, and the flat
// theme colour. Every walkthrough of the application is flat (style 0) with pages of text and
// an icon (screen type 0).
class WalktroughConfig {
  public:
    static constexpr const char* kThemeColorKey = "CDWALKTROUGHT_THEME_COLOR";

    // Sets the pages, style 0, the screen type, no background or pattern image and the theme
    // colour, and keeps the colour's six hexadecimal digits in the user defaults (synchronised),
    // where the page views read their accent colour.
    WalktroughConfig& setFlatStyleWithThemeColor(const ui::Color& themeColor,
                                                 std::vector<CDataObject> objects,
                                                 std::int32_t screenType);

    const std::vector<CDataObject>& dataObjects() const { return dataObjects_; }
    std::int32_t backgroundStyle() const { return backgroundStyle_; }
    std::int32_t screenType() const { return screenType_; }
    const ui::Color& themeColor() const { return themeColor_; }
    const ui::ImagePtr& backgroundImage() const { return backgroundImage_; }
    const ui::ImagePtr& patternImage() const { return patternImage_; }

    // The line spacing of the page texts (the title 7, the detail 6); a label shows the text
    // with that spacing between its lines.
    static constexpr double kTitleLineSpacing = 7;
    static constexpr double kDetailLineSpacing = 6;

  private:
    std::vector<CDataObject> dataObjects_;
    std::int32_t backgroundStyle_ = 0;
    std::int32_t screenType_ = 0;
    ui::Color themeColor_;
    ui::ImagePtr backgroundImage_;
    ui::ImagePtr patternImage_;
};

}  // namespace sondrift::ui
