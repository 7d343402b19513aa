#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/services/ManagedObject.h"

namespace sondrift::services {

class Metadata;

// One recognised album in the recognition history. Deleting it deletes its Metadata (and
// with that its CoverArt).
class History final : public ManagedObject {
  public:
    static constexpr const char* kEntityName = "History";

    // The running record number when the record was made.
    std::uint32_t auto_id() const { return auto_id_; }
    void setAuto_id(std::uint32_t value) { setValue(auto_id_, value); }
    // When the record was saved; the history's sort key.
    Date current_date() const { return current_date_; }
    void setCurrent_date(Date value) { setValue(current_date_, value); }
    const std::string& fingerprint() const { return fingerprint_; }
    void setFingerprint(std::string value) { setValue(fingerprint_, std::move(value)); }
    double latitude() const { return latitude_; }
    void setLatitude(double value) { setValue(latitude_, value); }
    double longitude() const { return longitude_; }
    void setLongitude(double value) { setValue(longitude_, value); }

    // To-one, inverse of Metadata::history. Setting either end sets the other.
    std::shared_ptr<Metadata> metadata();
    void setMetadata(const std::shared_ptr<Metadata>& metadata);

    void visitAttributes(AttributeVisitor& visitor) override;

  protected:
    void cascadeDeletion(ManagedObjectContext& context) override;

  private:
    std::uint32_t auto_id_ = 0;
    Date current_date_{};
    std::string fingerprint_;
    double latitude_ = 0;
    double longitude_ = 0;
    std::shared_ptr<Metadata> metadata_;
    bool metadataLoaded_ = false;

    friend class Metadata;
};

}  // namespace sondrift::services
