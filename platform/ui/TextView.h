#pragma once

#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace sondrift::ui {

// Several lines of text, editable unless told otherwise. The display sends the whole new
// text ("text"); text set from code fires nothing.
class TextView : public ScrollView {
  public:
    TextView();
    explicit TextView(const Rect& frame);
    ~TextView() override;
    std::string kind() const override { return "textView"; }

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    const Color& textColor() const { return color_; }
    void setTextColor(const Color& color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    bool isEditable() const { return editable_; }
    void setEditable(bool editable);

    bool becomeFirstResponder();
    void resignFirstResponder();
    bool isFirstResponder() const;

    std::function<bool(const std::string& newText)> shouldChangeText;
    std::function<void()> onTextChanged;
    std::function<void()> onBeginEditing;
    std::function<void()> onEndEditing;
    // The keyboard's return key; with no handler the view stops editing.
    std::function<void()> onReturn;

    InputResult handleInput(const std::string& action, const nlohmann::json& value) override;

  protected:
    void describeContent(nlohmann::json& out) const override;

  private:
    std::string text_;
    Font font_ = Font::system(12);
    Color color_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Left;
    bool editable_ = true;
};

}  // namespace sondrift::ui
