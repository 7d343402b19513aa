#pragma once

#include <string>

namespace sondrift::ui {

// One page of a walkthrough: its vertical arrangement (0 text below the icon, 2 text above
// it), the bundle image of its icon or picture, and its already localized title and detail.
class CDataObject {
  public:
    CDataObject(unsigned objectLayout, std::string imageName, std::string title, std::string detail)
        : objectLayout_(objectLayout),
          imageName_(std::move(imageName)),
          wTitle_(std::move(title)),
          wDetail_(std::move(detail)) {}

    unsigned objectLayout() const { return objectLayout_; }
    const std::string& imageName() const { return imageName_; }
    const std::string& wTitle() const { return wTitle_; }
    const std::string& wDetail() const { return wDetail_; }

    bool operator==(const CDataObject&) const = default;

  private:
    unsigned objectLayout_;
    std::string imageName_;
    std::string wTitle_;
    std::string wDetail_;
};

}  // namespace sondrift::ui
