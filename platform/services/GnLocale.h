#pragma once

#include <memory>

#include "platform/services/GnError.h"

namespace sondrift::services {

class GnUser;

enum class GnLocaleGroup : int { Music = 1 };
enum class GnLanguage : int { English = 9 };
enum class GnRegion : int { Global = 1 };
enum class GnDescriptor : int { Simplified = 1 };

// The kit's locale. Result texts come from the songs' own tags, so the locale is accepted and
// changes nothing; setGroupDefault always succeeds. Any thread.
class GnLocale {
  public:
    // initWithGnLocaleGroup:language:region:descriptor:user:statusEventsDelegate:
    GnLocale(GnLocaleGroup group, GnLanguage language, GnRegion region, GnDescriptor descriptor,
             std::shared_ptr<GnUser> user, void* statusEventsDelegate = nullptr);
    bool setGroupDefault(GnError* error);

    GnLocaleGroup group() const { return group_; }
    GnLanguage language() const { return language_; }

  private:
    GnLocaleGroup group_;
    GnLanguage language_;
};

}  // namespace sondrift::services
