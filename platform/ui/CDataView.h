#pragma once

#include <cstdint>

#include "platform/ui/CDataObject.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace sondrift::ui {

// One page of a walkthrough: a 100-point band with the icon (the bundle image, or a white tile
// with the image name in the icon font when there is no such image), the title and the detail
// text, stacked by the page's layout (0 icon above the text, 2 text above the icon).
class CDataView : public ui::View {
  public:
    CDataView(const ui::Rect& frame, CDataObject dataObject, std::int32_t screenType);

    const CDataObject& wDataObject() const { return dataObject_; }
    std::int32_t screenType() const { return screenType_; }
    ui::View* screenView() const { return screenView_; }
    ui::Label* titleLabel() const { return titleLabel_; }
    ui::Label* detailLabel() const { return detailLabel_; }
    // The picture, or the tile that stands in for a missing one.
    ui::View* iconView() const { return iconView_; }

    // Both labels take the theme's text colour again.
    void resetView();

    void layoutSubviews() override;

  private:
    CDataObject dataObject_;
    std::int32_t screenType_;
    ui::View* screenView_ = nullptr;
    ui::Label* titleLabel_ = nullptr;
    ui::Label* detailLabel_ = nullptr;
    ui::View* iconView_ = nullptr;
};

}  // namespace sondrift::ui
