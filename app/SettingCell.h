#pragma once

#include <string>

#include "platform/ui/TableViewCell.h"

namespace sondrift::app {

// The row of the settings, output-format and sharing lists (reuse identifier "SettingCell"):
// a plain cell whose content view carries the styled label with tag 1. The settings and
// sharing lists copy that label's font and colour onto the cell's text label; the
// output-format list writes its row text into the label itself.
class SettingCell : public ui::TableViewCell {
  public:
    static constexpr const char* kReuseIdentifier = "SettingCell";
    static constexpr int kLabelTag = 1;
    static constexpr double kRowHeight = 50;

    explicit SettingCell(const std::string& reuseIdentifier = kReuseIdentifier);

    // The tag-1 label.
    ui::Label* styledLabel() const { return label_; }

    void layoutSubviews() override;

  private:
    ui::Label* label_ = nullptr;
};

}  // namespace sondrift::app
