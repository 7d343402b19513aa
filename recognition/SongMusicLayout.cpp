/*
 * Builds the song recognition screen's views in code and styles its tab bar. buildSongMusicLayout
 * adds each view to the root at fixed frames and returns pointers to them in SongMusicViews. It
 * leaves the catalogue line, listen button, status line, spinner and take view hidden or
 * transparent. installCenterButton and styleSongMusicTabBar act later on the bar it made; the tags
 * 1 and 2 they set are what the screen's tab handler switches on.
 */
#include "recognition/SongMusicLayout.h"

#include "app/AppDelegate.h"
#include "platform/core/Localized.h"
#include "platform/ui/Image.h"
#include "recognition/RecognitionStyle.h"

namespace sondrift::recognition {
using core::localizedString;

const ui::Color SongMusicLayout::kTabBarBlue = ui::Color::rgb255(1, 189, 242);

namespace {

// The scene's layout (what the storyboard fixes on the phone).
const ui::Color kButtonColor = ui::Color::rgb255(48, 189, 251);
// Fixed point frames across a 375-point width: 20 + 335 + 20 spans the panel and the catalogue
// line, and the share buttons (20 + 160, 195 + 160) leave a 15-point gap between them.
const ui::Rect kResultsFrame(20, 96, 335, 150);
const ui::Rect kCoverFrame(10, 10, 130, 130);
const ui::Rect kFacebookFrame(20, 258, 160, 40);
const ui::Rect kTwitterFrame(195, 258, 160, 40);
const ui::Rect kCatalogueFrame(20, 70, 335, 22);
// 117.5 + 140 + 117.5 = 375, so the listen button is centred on that same width.
const ui::Rect kListenFrame(117.5, 300, 140, 140);
constexpr double kPanelRadius = 8;
constexpr double kListenRadius = 70;

// White system text that wraps onto at most two lines; callers override alignment or line count
// afterwards, as the catalogue line does.
ui::Label* addLabel(ui::View* parent, const ui::Rect& frame, double size) {
    auto* label = parent->add<ui::Label>(frame);
    label->setTextColor(ui::Color::whiteColor());
    label->setFont(ui::Font::system(size));
    label->setNumberOfLines(2);
    return label;
}

ui::Button* addButton(ui::View* parent, const ui::Rect& frame, const std::string& title) {
    auto* button = parent->add<ui::Button>(frame);
    button->setTitle(title);
    button->setTitleColor(ui::Color::whiteColor());
    button->setBackgroundColor(kButtonColor);
    // Half the height rounds the ends: the 40-point share buttons get a radius of 20.
    button->setCornerRadius(frame.height() / 2);
    return button;
}

}  // namespace

SongMusicViews buildSongMusicLayout(ui::View& root) {
    SongMusicViews views;
    // The tab bar, spinner and take view are placed from these bounds, so root must already have
    // its final size.
    const ui::Rect bounds = root.bounds();
    root.setBackgroundColor(RecognitionStyle::kBackground);

    views.catalogueLabel = addLabel(&root, kCatalogueFrame, 13);
    views.catalogueLabel->setTextAlignment(ui::TextAlignment::Center);
    views.catalogueLabel->setNumberOfLines(1);
    views.catalogueLabel->setHidden(true);

    views.resultsContainer = root.add<ui::View>(kResultsFrame);
    views.resultsContainer->setBackgroundColor(RecognitionStyle::kCellBackground);
    views.resultsContainer->setUserInteractionEnabled(true);
    views.resultsContainer->setCornerRadius(kPanelRadius);
    views.albumArtImageView = views.resultsContainer->add<ui::ImageView>(kCoverFrame);
    views.albumArtImageView->setContentMode(ui::ContentMode::ScaleAspectFit);
    views.albumArtImageView->setBorderColor(ui::Color::whiteColor());
    views.albumArtImageView->setBorderWidth(1);
    views.songLabel = addLabel(views.resultsContainer, ui::Rect(150, 10, 175, 42), 16);
    views.artistLabel = addLabel(views.resultsContainer, ui::Rect(150, 54, 175, 42), 14);
    views.albumLabel = addLabel(views.resultsContainer, ui::Rect(150, 98, 175, 42), 14);

    views.facebook = addButton(&root, kFacebookFrame, "Share");
    views.twitter = addButton(&root, kTwitterFrame, "Tweet");

    views.listenButton = addButton(&root, kListenFrame, "");
    views.listenButton->setCornerRadius(kListenRadius);
    views.listenButton->setHidden(true);
    views.statusLabel = addLabel(&root, ui::Rect(20, 460, 335, 40), 14);
    views.statusLabel->setHidden(true);

    views.menuTabBar = root.add<ui::TabBar>(
        ui::Rect(0, bounds.height() - ui::TabBar::kHeight, bounds.width(), ui::TabBar::kHeight));
    // The middle item has no title; installCenterButton puts the centre button at index 1.
    views.menuTabBar->setItems(
        {std::make_shared<ui::TabBarItem>(localizedString("Top10"), nullptr),
         std::make_shared<ui::TabBarItem>("", nullptr),
         std::make_shared<ui::TabBarItem>(localizedString("RecognitionHistory"), nullptr)});

    auto spinner =
        std::make_unique<ui::ActivityIndicator>(ui::ActivityIndicator::Style::WhiteLarge);
    // A 60-point square centred across and a third of the way down: on a 375 by 667 root its
    // origin is (157.5, about 192.3).
    spinner->setFrame(ui::Rect(bounds.width() / 2 - 30, bounds.height() / 3 - 30, 60, 60));
    spinner->setHidesWhenStopped(true);
    spinner->setUserInteractionEnabled(false);
    spinner->setHidden(true);
    views.loadingIndicator = root.addSubview(std::move(spinner));

    // On a 667-point root the take view's top is at 667 - 50 - 200 = 417.
    auto take = std::make_unique<kit::FXRecordArcView>(
        ui::Rect(0, bounds.height() - SongMusicLayout::kTakeViewBottomMargin -
                        SongMusicLayout::kTakeViewHeight,
                 bounds.width(), SongMusicLayout::kTakeViewHeight));
    // It keeps its full width and its distance from the bottom when the root resizes.
    take->setAutoresizingMask(ui::Autoresizing::FlexibleWidth |
                              ui::Autoresizing::FlexibleTopMargin);
    take->setAlpha(0);
    take->setUserInteractionEnabled(false);
    take->timeLabel()->setHidden(true);
    // Inserted below the tab bar, so the bar draws over it.
    views.recordView = root.insertSubviewBelow(std::move(take), views.menuTabBar);
    return views;
}

ui::TabBarCenterButton* installCenterButton(ui::TabBar& bar) {
    auto* button = ui::TabBarCenterButton::install(bar, 1);
    button->setBackgroundColor(ui::Color::whiteColor());
    button->setClipsToBounds(true);
    // A radius one point short of half the width, with clipping, rounds the button.
    button->setCornerRadius(button->frame().width() / 2 - 1);
    button->setClosedImage(ui::Image::named("pulse"));
    button->setOpenedImage(ui::Image::named("close"));
    const auto center = button->center();
    button->setCenter({center.x, center.y - SongMusicLayout::kCenterButtonLift});
    return button;
}

void styleSongMusicTabBar(ui::TabBar& bar, bool presented) {
    const ui::Color blue = SongMusicLayout::kTabBarBlue;
    bar.setBackgroundImage(app::AppDelegate::imageFromColor(blue, bar.frame().size, 0));
    bar.setTintColor(ui::Color::whiteColor());
    bar.setSelectedImageTintColor(ui::Color::whiteColor());
    bar.setShowsShadow(false);

    auto styleItem = [blue](ui::TabBarItem& item, int tag, const char* imageKey) {
        item.tag = tag;
        // The key is localised before it is used as an image name. AlwaysOriginal keeps the
        // picture's own colours against the white tint.
        auto image = ui::Image::named(localizedString(imageKey));
        if (image) image = image->withRenderingMode(ui::Image::RenderingMode::AlwaysOriginal);
        item.image = image;
        item.selectedImage = image;
        item.titlePositionAdjustment = {0, 10};
        item.titleColor = blue;
        item.selectedTitleColor = blue;
    };
    const auto& items = bar.items();
    // Only a bar with the three items from buildSongMusicLayout is styled; items 0 and 2 get tags
    // 1 and 2, and itemsChanged follows the field changes.
    if (items.size() >= 3) {
        styleItem(*items[0], 1, presented ? "mainmenuKey" : "top10Key");
        styleItem(*items[2], 2, "historyKey");
        bar.itemsChanged();
    }
}

}  // namespace sondrift::recognition
