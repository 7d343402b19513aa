/*
 * Builds the shared recognition chrome: a centred, bold, white title label and a white Back button
 * across the root view's top bar. Table cells get white multi-line text, the panel background and
 * no selection highlight.
 */
#include "recognition/RecognitionStyle.h"

#include "platform/core/Localized.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace sondrift::recognition {

ui::Button* RecognitionStyle::addTitleBar(ui::View& root, const std::string& title) {
    const double width = root.frame().width();
    // The label leaves 80 points on each side; a 375-point root gives it 215 points of width
    // starting at x 80.
    auto* label = root.add<ui::Label>(ui::Rect(80, 20, width - 160, kBarHeight - 20));
    label->setText(title);
    label->setTextColor(ui::Color::whiteColor());
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setFont(ui::Font::boldSystem(17));
    auto* back = root.add<ui::Button>(ui::Rect(8, 20, 72, kBarHeight - 20));
    back->setTitle(core::localizedString("Back"));
    back->setTitleColor(ui::Color::whiteColor());
    return back;
}

void RecognitionStyle::styleCell(ui::TableViewCell& cell) {
    cell.textLabel()->setNumberOfLines(0);
    cell.textLabel()->setTextColor(ui::Color::whiteColor());
    cell.contentView()->setBackgroundColor(kCellBackground);
    cell.setSelectionStyle(ui::TableViewCell::SelectionStyle::None);
}

}  // namespace sondrift::recognition
