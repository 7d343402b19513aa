#pragma once

#include <memory>
#include <string>

#include "platform/services/ManagedObject.h"

namespace sondrift::services {

class Metadata;

// One album cover. Its row holds the key of its Metadata and goes when that is deleted.
class CoverArt final : public ManagedObject {
  public:
    static constexpr const char* kEntityName = "CoverArt";

    // The picture as downloaded.
    const Bytes& data() const { return data_; }
    void setData(Bytes value) { setValue(data_, std::move(value)); }
    const std::string& mimeType() const { return mimeType_; }
    void setMimeType(std::string value) { setValue(mimeType_, std::move(value)); }
    const std::string& size() const { return size_; }
    void setSize(std::string value) { setValue(size_, std::move(value)); }

    // To-one, inverse of Metadata::coverArt.
    std::shared_ptr<Metadata> metaData();
    void setMetaData(const std::shared_ptr<Metadata>& metaData);

    void visitAttributes(AttributeVisitor& visitor) override;

  private:
    Bytes data_;
    std::string mimeType_;
    std::string size_;
    ParentLink metaData_;

    friend class Metadata;
};

}  // namespace sondrift::services
