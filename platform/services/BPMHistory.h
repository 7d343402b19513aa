#pragma once

#include <cstdint>
#include <string>

#include "platform/services/ManagedObject.h"

namespace sondrift::services {

// One measured tempo in the beat history.
class BPMHistory final : public ManagedObject {
  public:
    static constexpr const char* kEntityName = "BPMHistory";

    // The running record number when the record was made.
    std::uint32_t auto_id() const { return auto_id_; }
    void setAuto_id(std::uint32_t value) { setValue(auto_id_, value); }
    // Beats per minute.
    float bpm() const { return bpm_; }
    void setBpm(float value) { setValue(bpm_, value); }
    const std::string& name() const { return name_; }
    void setName(std::string value) { setValue(name_, std::move(value)); }
    // When the record was saved; the beat history's sort key.
    Date current_date() const { return current_date_; }
    void setCurrent_date(Date value) { setValue(current_date_, value); }

    void visitAttributes(AttributeVisitor& visitor) override;

  private:
    std::uint32_t auto_id_ = 0;
    float bpm_ = 0;
    std::string name_;
    Date current_date_{};
};

}  // namespace sondrift::services
