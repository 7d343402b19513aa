/*
 * Builds one walkthrough page from a CDataObject. The constructor keeps its own copy of the record
 * and creates the title and detail labels. It also adds a band holding either the named bundle
 * image or, when none loads, a white rounded tile showing the image name in the Entypo font.
 * layoutSubviews places these pieces by proportions of the page's current size, with their order
 * chosen by the record's objectLayout. resetView restores both label colours when the walkthrough
 * moves between pages.
 */
#include "platform/ui/CDataView.h"

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/WalkthroughDefinitions.h"
#include "platform/ui/WalktroughConfig.h"

namespace sondrift::ui {
namespace {

// The icon is a 100-point square, and the band that holds it is just as tall.
constexpr double kIconSize = 100;
// The vertical gap, in points, between the bottom of the title and the top of the detail.
constexpr double kTitleDetailGap = 7;

}  // namespace

CDataView::CDataView(const ui::Rect& frame, CDataObject dataObject, std::int32_t screenType)
    : ui::View(frame), dataObject_(std::move(dataObject)), screenType_(screenType) {
    screenView_ = add<ui::View>();
    screenView_->setBackgroundColor(ui::Color::clear());
    screenView_->setContentMode(ui::ContentMode::Center);

    titleLabel_ = add<ui::Label>();
    titleLabel_->setText(dataObject_.wTitle());
    titleLabel_->setLineSpacing(WalktroughConfig::kTitleLineSpacing);
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    titleLabel_->setTextColor(WalkthroughDefinitions::textColor());
    // The title is capped at two lines; the detail label below is capped at seven.
    titleLabel_->setNumberOfLines(2);
    titleLabel_->setFont(WalkthroughDefinitions::titleLabelFont());

    detailLabel_ = add<ui::Label>();
    detailLabel_->setText(dataObject_.wDetail());
    detailLabel_->setLineSpacing(WalktroughConfig::kDetailLineSpacing);
    detailLabel_->setTextAlignment(ui::TextAlignment::Center);
    detailLabel_->setTextColor(WalkthroughDefinitions::textColor());
    detailLabel_->setNumberOfLines(7);
    detailLabel_->setFont(WalkthroughDefinitions::detailLabelFont());

    // Centred in the creation frame; layoutSubviews recomputes the same x from the current bounds.
    ui::Rect iconFrame((frame.width() - kIconSize) * 0.5, 0, kIconSize, kIconSize);
    // A null result from Image::named selects the tile fallback.
    if (auto image = ui::Image::named(dataObject_.imageName())) {
        auto* picture = screenView_->add<ui::ImageView>(iconFrame, image);
        picture->setContentMode(ui::ContentMode::ScaleAspectFill);
        iconView_ = picture;
    } else {
        // No such picture: a white tile that names it in the icon font.
        auto* tile = screenView_->add<ui::View>(iconFrame);
        tile->setBackgroundColor(ui::Color::whiteColor());
        tile->setCornerRadius(23);
        tile->setShadow({1.0, ui::Color::black().withAlpha(0.25), {1, 1}, 4});
        auto* glyph =
            tile->add<ui::Label>(ui::Rect(0, 0, kIconSize, kIconSize), dataObject_.imageName());
        glyph->setFont(ui::Font::named("Entypo", 93));
        glyph->setTextAlignment(ui::TextAlignment::Center);
        glyph->setTextColor(WalkthroughDefinitions::themeColor());
        iconView_ = tile;
    }
}

void CDataView::resetView() {
    titleLabel_->setTextColor(WalkthroughDefinitions::textColor());
    detailLabel_->setTextColor(WalkthroughDefinitions::textColor());
}

void CDataView::layoutSubviews() {
    const double width = bounds().width();
    const double height = bounds().height();
    // The side margins: 30 points on a 320-point page.
    const double margin = width / 10.666666666666666;
    // Held at 0 so that a very narrow page never gives the labels a negative width.
    const double textWidth = std::max(0.0, width - 2 * margin);

    double titleTop, screenTop;
    // Only layout 2 puts the text above the icon; every other value, not just 0, puts the icon
    // band at about 21% of the height and the title at about 45%.
    if (dataObject_.objectLayout() == 2) {
        titleTop = height / 4.733333333333333;    // 120 of 568
        screenTop = height / 2.3966244725738397;  // 237 of 568
    } else {
        titleTop = height / 2.21875;             // 256 of 568
        screenTop = height / 4.733333333333333;  // 120 of 568
    }
    // Heights are measured at the text width with no height limit, so the detail always starts 7
    // points below wherever the title actually ends.
    double titleHeight = titleLabel_->sizeThatFits({textWidth, 0}).height;
    titleLabel_->setFrame(ui::Rect(margin, titleTop, textWidth, titleHeight));
    double detailHeight = detailLabel_->sizeThatFits({textWidth, 0}).height;
    detailLabel_->setFrame(
        ui::Rect(margin, titleTop + titleHeight + kTitleDetailGap, textWidth, detailHeight));
    // The band spans the full page width, so its content is centred horizontally.
    screenView_->setFrame(ui::Rect(0, screenTop, width, kIconSize));
    // Re-centres the icon for the current width, since the constructor used the width the page had
    // when it was created.
    iconView_->setFrame(ui::Rect((width - kIconSize) * 0.5, 0, kIconSize, kIconSize));
}

}  // namespace sondrift::ui
