/*
 * Stores only the locale's group and language; setGroupDefault clears any handed error and reports
 * success.
 */
#include "platform/services/GnLocale.h"

namespace sondrift::services {

GnLocale::GnLocale(GnLocaleGroup group, GnLanguage language, GnRegion, GnDescriptor,
                   std::shared_ptr<GnUser>, void*)
    : group_(group), language_(language) {}

bool GnLocale::setGroupDefault(GnError* error) {
    GnError::clear(error);
    return true;
}

}  // namespace sondrift::services
