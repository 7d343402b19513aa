#pragma once

#include <string>

namespace sondrift::core {

// The localized string table: <resources>/Localizable.json, an object of key → English text.
// A key without a text answers the key itself, as the phone does. Any thread.
std::string localizedString(const std::string& key);
// Forgets the loaded table (tests that swap the resources folder).
void reloadLocalizedStrings();

}  // namespace sondrift::core
