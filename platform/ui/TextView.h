#pragma once

#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextEditing.h"

namespace sondrift::ui {

// Several lines of text, editable unless told otherwise. The display sends the whole new
// text ("text"); text set from code fires nothing. The text, its look, the editing hooks and
// the end of editing are TextEditing's.
class TextView : public ScrollView, public TextEditing {
  public:
    TextView();
    explicit TextView(const Rect& frame);
    ~TextView() override;
    std::string kind() const override { return "textView"; }

    bool isEditable() const { return editable_; }
    void setEditable(bool editable);

    // A text view that is not editable cannot become the one being edited.
    bool becomeFirstResponder();

    InputResult handleInput(const std::string& action, const nlohmann::json& value) override;

  protected:
    void describeContent(nlohmann::json& out) const override;
    void textDidChangeVisibly() override { changed(); }

  private:
    bool editable_ = true;
};

}  // namespace sondrift::ui
