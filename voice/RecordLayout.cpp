/*
 * Builds the voice changer's view tree in stages and moves its parts. build() makes the root, a
 * clipping band holding the effects grid, and the record and player areas. addTakeViews,
 * addVoiceButtons and addProgressViews then add the rest, and every view's pointer goes into
 * RecordViews. The grid's height on screen is one number, `collectionBottomConstant`: how far its
 * bottom edge stands above the root's bottom edge. setCollectionBottomConstant turns that number
 * into frames, and the spring animations change it. The voice buttons either gather on the record
 * area's centre or fan out on a circle, placed by their tags.
 */
#include "voice/RecordLayout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/core/Localized.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"

namespace sondrift::voice::RecordLayout {
namespace {

// The scene's layout (what the storyboard fixes on the phone).
const ui::Color kBackground = ui::Color::rgb255(0, 42, 69);
const ui::Color kVoiceButtonColor = ui::Color::rgb255(48, 189, 251);
// A 100 × 100 square with its centre at (187.5, 240); the voice buttons, the ring and the wave are
// all placed from this frame.
const ui::Rect kRecordContainerFrame(137.5, 190, 100, 100);
constexpr double kCollectionHeight = 300;
constexpr double kCollapsedButtonSize = 32;
// Lets setEffectCellImage find the picture again in a cell that has been reused.
constexpr int kCellImageTag = 2;

// A square area of the record button's size, clear, at the record area's place.
std::unique_ptr<ui::View> recordArea(bool hidden) {
    // The player area is made hidden, in the same place as the record area, so the two can swap.
    auto area = std::make_unique<ui::View>(kRecordContainerFrame);
    area->setBackgroundColor(ui::Color::clear());
    area->setHidden(hidden);
    return area;
}

}  // namespace

std::unique_ptr<ui::View> build(const ui::Rect& bounds, RecordViews& views) {
    auto root = std::make_unique<ui::View>(bounds);
    root->setBackgroundColor(kBackground);
    views.root = root.get();

    // The effects grid lies at the back; its bottom edge follows the constant. Out of view it
    // waits behind the record area. Nothing opaque covers it there on this screen, so it lies
    // in a clipping band that begins below the record area and the import progress: springing
    // in and out it comes from behind the record area and never shows over it.
    auto band = std::make_unique<ui::View>(root->bounds());
    band->setBackgroundColor(ui::Color::clear());
    band->setClipsToBounds(true);
    views.effectsBand = root->addSubview(std::move(band));
    auto collection =
        std::make_unique<ui::CollectionView>(ui::Rect(0, 0, ui::Window::kWidth, kCollectionHeight));
    collection->setBackgroundColor(ui::Color::clear());
    collection->setItemSize({80, 80});
    collection->setMinimumLineSpacing(10);
    collection->setMinimumInteritemSpacing(10);
    collection->setSectionInset({10, 12.5, 10, 12.5});
    views.effectsCollectionView = views.effectsBand->addSubview(std::move(collection));

    views.recordContainer = root->addSubview(recordArea(false));
    views.btnRecord = views.recordContainer->add<ui::Button>(ui::Rect(0, 0, 100, 100));
    // The stop control of a running take lies over the record button.
    views.btnStopRecord = views.recordContainer->add<ui::Button>(ui::Rect(0, 0, 100, 100));
    views.btnStopRecord->setBackgroundImage(ui::Image::named("mic_stop"));
    views.btnStopRecord->setHidden(true);

    views.playerContainer = root->addSubview(recordArea(true));
    views.btnStopPlay = views.playerContainer->add<ui::Button>(ui::Rect(0, 0, 100, 100));
    views.btnStopPlay->setBackgroundImage(ui::Image::named("btn_stop"));
    return root;
}

void addTakeViews(RecordViews& views) {
    ui::View& root = *views.root;
    // The pictures come here rather than in build(), together with the take views that the loaded
    // screen adds.
    views.btnRecord->setBackgroundImage(ui::Image::named("mic_1.png"), ui::Button::State::Normal);
    views.btnRecord->setBackgroundImage(ui::Image::named("mic_2.png"),
                                        ui::Button::State::Highlighted);

    // The take view, along the bottom edge.
    auto take = std::make_unique<kit::FXRecordArcView>(ui::Rect(
        0, root.frame().height() - kTakeViewHeight, root.frame().width(), kTakeViewHeight));
    take->setAutoresizingMask(ui::Autoresizing::FlexibleWidth |
                              ui::Autoresizing::FlexibleTopMargin);
    // Inserted below the record area so the record button stays on top.
    views.recordView = root.insertSubviewBelow(std::move(take), views.recordContainer);

    // The progress ring, hidden until a take is ready.
    auto ring = std::make_unique<CircleProgressView>(ui::Rect(0, 0, 1, 1), 0);
    ring->setBackgroundColor(ui::Color::clear());
    ring->setHidden(true);
    views.circleProgressView = root.insertSubviewBelow(std::move(ring), views.recordContainer);
}

void addProgressViews(RecordViews& views) {
    ui::View& root = *views.root;
    // The effects grid, out of view.
    views.effectsCollectionView->registerCell(kCellIdentifier, makeEffectCell);
    // Sent to the back so the record area and the voice buttons draw over the grid's band.
    root.sendSubviewToBack(views.effectsBand);
    views.effectsCollectionView->setHidden(true);

    // The import progress: 1.5 times the record area, on its centre.
    const ui::Rect area = views.recordContainer->frame();
    auto wave = std::make_unique<ui::WaveProgressView>(
        ui::Rect(0, 0, area.width() * 1.5, area.height() * 1.5));
    wave->setCenter(area.center());
    wave->setHidden(true);
    views.waveView = root.addSubview(std::move(wave));
    // Runs only after waveView is set, so the band's top also takes the wave's bottom edge into
    // account.
    setCollectionBottomConstant(views, hiddenCollectionConstant(views));

    // The loading indicator of the renders.
    auto spinner = std::make_unique<ui::LoadingIndicator>(root.bounds());
    spinner->setBlurred(true);
    spinner->setTitle(core::localizedString("Processing"));
    spinner->setTitleFont(ui::Font::system(26));
    views.spinner = root.addSubview(std::move(spinner));
}

void addVoiceButtons(RecordViews& views) {
    // Each entry gives the title key, the tag that voiceButtonFrame turns into an angle, and the
    // RecordViews field to fill.
    struct VoiceButton {
        const char* titleKey;
        int tag;
        ui::Button** field;
    };
    const VoiceButton buttons[] = {
        {"Loop", 1, &views.btnVoice1},
        {"Play", 2, &views.btnVoice2},
        {"Save", 3, &views.btnVoice3},
    };
    const ui::Point centre = views.recordContainer->frame().center();
    for (const VoiceButton& entry : buttons) {
        // Every button starts centred on the record area, which is the collapsed layout.
        auto button = std::make_unique<ui::Button>(ui::Rect(centre.x - kVoiceButtonSize / 2,
                                                            centre.y - kVoiceButtonSize / 2,
                                                            kVoiceButtonSize, kVoiceButtonSize));
        button->setTitle(core::localizedString(entry.titleKey));
        button->setTag(entry.tag);
        button->setBackgroundColor(kVoiceButtonColor);
        // A radius of half the 43-point side makes each button round.
        button->setCornerRadius(kVoiceButtonSize / 2);
        button->setBorderWidth(1);
        button->setBorderColor(kVoiceButtonColor);
        button->setTitleFont(ui::Font::system(14));
        *entry.field = views.root->insertSubviewBelow(std::move(button), views.recordContainer);
    }
    // Only Loop gets a dark gray title; Play and Save keep the button's default.
    views.btnVoice1->setTitleColor(ui::Color::darkGray());
}

void springGridIn(RecordViews& views, double seconds) {
    // Unhidden before the spring starts, so the grid is visible while it rises; the closure holds
    // `views` by reference, so they must outlive the animation.
    views.effectsCollectionView->setHidden(false);
    ui::View::animateSpring(seconds, 0, 8, 10, [&views] {
        setCollectionBottomConstant(views, kCollectionShownConstant);
    });
}

void springGridOut(RecordViews& views, double seconds, std::weak_ptr<const void> alive) {
    // Computed once, before the animation starts; the completion compares the constant against
    // this value.
    const double hidden = hiddenCollectionConstant(views);
    ui::View::animateSpring(
        seconds, 0, 0, 0, [&views, hidden] { setCollectionBottomConstant(views, hidden); },
        [&views, alive, hidden](bool) {
            // Once it has sprung back behind the record area it is taken out of view.
            if (!alive.expired() && views.collectionBottomConstant == hidden)
                views.effectsCollectionView->setHidden(true);
        });
}

void showImportProgress(RecordViews& views) {
    ui::WaveProgressView& wave = *views.waveView;
    wave.setPercent(0);
    wave.captionLabel()->setText(core::localizedString("Importing"));
    wave.captionLabel()->setTextColor(ui::Color::orange());
    // Added after the record area, the wave lies over it; giving it the root's colour hides the
    // record button beneath it.
    wave.setBackgroundColor(views.root->backgroundColor());
    wave.setAlpha(1);
    wave.setClipsToBounds(false);
    wave.startWave();
    wave.setHidden(false);
}

ui::Rect voiceButtonFrame(const RecordViews& views, const ui::Button& button) {
    // Degrees are tag × 45 + 180: tag 1 gives 225°, tag 2 gives 270°, tag 3 gives 315°. With the
    // centre at (187.5, 240), tag 2 sits at (187.5, 140), and tags 1 and 3 sit about 70.7 to the
    // left and right at y ≈ 169.3.
    const double angle = (button.tag() * 45.0 + 180.0) * std::numbers::pi / 180.0;
    const ui::Point centre = views.recordContainer->frame().center();
    // Only the button's current size is kept; its position comes from the angle.
    const ui::Size size = button.frame().size;
    const double x = centre.x + kVoiceButtonDistance * std::cos(angle);
    const double y = centre.y + kVoiceButtonDistance * std::sin(angle);
    return ui::Rect(x - size.width / 2, y - size.height / 2, size.width, size.height);
}

void layoutCollapsed(RecordViews& views) {
    const ui::Rect area = views.recordContainer->frame();
    // The ring shrinks to a 1 × 1 point at the centre, ready to grow out in layoutFannedOut.
    views.circleProgressView->setFrame(ui::Rect(area.midX(), area.midY(), 1, 1));
    // Centres a 32-point square: for the area at (137.5, 190) the origin is (171.5, 224). Only the
    // origin is set; the buttons keep their size.
    const ui::Point origin{area.x() + (area.width() - kCollapsedButtonSize) / 2,
                           area.y() + (area.height() - kCollapsedButtonSize) / 2};
    for (ui::Button* button : {views.btnVoice1, views.btnVoice2, views.btnVoice3})
        button->setOrigin(origin);
}

void layoutFannedOut(RecordViews& views) {
    const ui::Rect area = views.recordContainer->frame();
    // 140 × 140: the record area plus 20 on each side.
    views.circleProgressView->setFrame(ui::Rect(area.x() - 20, area.y() - 20, 140, 140));
    views.circleProgressView->setHidden(false);
    for (ui::Button* button : {views.btnVoice1, views.btnVoice2, views.btnVoice3})
        button->setFrame(voiceButtonFrame(views, *button));
}

void animateTakeView(RecordViews& views, double seconds, bool shown,
                     std::function<void(bool)> completion) {
    ui::View::animate(
        seconds,
        [&views, shown] {
            // Shown fades the take view in and gathers the buttons; hidden fades it out and fans
            // them out, all in one animation.
            views.recordView->setAlpha(shown ? 1 : 0);
            if (shown)
                layoutCollapsed(views);
            else
                layoutFannedOut(views);
        },
        std::move(completion));
}

double hiddenCollectionConstant(const RecordViews& views) {
    const ui::Rect button = views.btnRecord->frameInWindow();
    const double rootTop = views.root->frameInWindow().y();
    const double centreY = button.midY() - rootTop;
    // The grid's resting bottom edge is 20 below the record button's bottom. For a root 600 high
    // at window y 0 with the button at y 190–290: 290 + 20 = 310, and the constant is 600 − 310 =
    // 290.
    return views.root->frame().height() - (centreY + button.height() / 2 + 20);
}

void setCollectionBottomConstant(RecordViews& views, double constant) {
    views.collectionBottomConstant = constant;
    const double height = views.root->frame().height();
    const double width = views.root->frame().width();
    // The band begins where the grid's bottom edge rests out of view, or below the import
    // progress if that reaches lower.
    double top = height - hiddenCollectionConstant(views);
    // Example with the numbers above: top = 600 − 290 = 310, but the wave reaches 315, so the band
    // runs from 315 to 600.
    if (views.waveView) top = std::max(top, views.waveView->frame().maxY());
    // Clamped so the band's height, height − top, never goes negative.
    top = std::clamp(top, 0.0, height);
    views.effectsBand->setFrame(ui::Rect(0, top, width, height - top));
    const double bottom = height - constant;
    // The grid's y is in band coordinates. With hidden = 290: bottom = 310 and y = 310 − 300 − 315
    // = −305, so the grid is fully clipped. With the shown constant 20: bottom = 580 and y = −35,
    // so the top 35 points stay clipped.
    views.effectsCollectionView->setFrame(
        ui::Rect(0, bottom - kCollectionHeight - top, width, kCollectionHeight));
}

std::unique_ptr<ui::CollectionViewCell> makeEffectCell(const std::string& identifier) {
    auto cell = std::make_unique<ui::CollectionViewCell>(identifier);
    // The picture fills the content view and follows its size.
    auto* image = cell->contentView()->add<ui::ImageView>(cell->contentView()->bounds());
    image->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    image->setContentMode(ui::ContentMode::ScaleAspectFit);
    image->setTag(kCellImageTag);
    return cell;
}

void setEffectCellImage(ui::CollectionViewCell& cell, const std::string& imageName) {
    // If no view carries the tag, or it is not an image view, nothing happens; an empty name
    // clears the picture.
    if (auto* image = dynamic_cast<ui::ImageView*>(cell.contentView()->viewWithTag(kCellImageTag)))
        image->setImage(imageName.empty() ? nullptr : ui::Image::named(imageName));
}

}  // namespace sondrift::voice::RecordLayout
