/*
 * Makes the shared settings row: a transparent cell with a white tag-1 label that layoutSubviews
 * fits between a 15-point inset and the accessory or the cell's right edge.
 */
#include "app/SettingCell.h"

namespace sondrift::app {

SettingCell::SettingCell(const std::string& reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCell::Style::Default, reuseIdentifier) {
    setBackgroundColor(ui::Color::clear());
    label_ = contentView()->add<ui::Label>();
    label_->setTag(kLabelTag);
    label_->setFont(ui::Font::named("STHeitiTC-Medium", 17));
    label_->setTextColor(ui::Color::whiteColor());
}

void SettingCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    // Without an accessory the label runs to the cell's edge. For example, a width of 320 gives
    // 320 − 15 − 8 = 297, and the max with 0 stops a narrow cell from getting a negative width.
    const double right = accessoryView() ? accessoryView()->frame().x() : frame().width();
    label_->setFrame(ui::Rect(15, 0, std::max(0.0, right - 15 - 8), frame().height()));
}

}  // namespace sondrift::app
