/*
 * Fills a walkthrough configuration for the flat style in one call and also writes the theme
 * colour, as hexadecimal digits, to the user defaults so that it can be read outside this object.
 */
#include "platform/ui/WalktroughConfig.h"

#include "platform/core/UserDefaults.h"
#include "platform/ui/CoDesignHelper.h"

namespace sondrift::ui {

WalktroughConfig& WalktroughConfig::setFlatStyleWithThemeColor(const ui::Color& themeColor,
                                                               std::vector<CDataObject> objects,
                                                               std::int32_t screenType) {
    dataObjects_ = std::move(objects);
    // Every call resets the style to 0 and drops both images, so a reused configuration keeps
    // nothing of an earlier look.
    backgroundStyle_ = 0;
    screenType_ = screenType;
    backgroundImage_ = nullptr;
    patternImage_ = nullptr;
    themeColor_ = themeColor;
    auto& defaults = core::UserDefaults::standard();
    defaults.setString(kThemeColorKey, CoDesignHelper::hexFromColor(themeColor));
    defaults.synchronize();
    return *this;
}

}  // namespace sondrift::ui
