#pragma once

#include <memory>

namespace sondrift::services {

class FingerprintCatalogue;

// The recognition kit's start. Making one starts (or continues) the background indexing of
// the music folder into the catalogue in the caches folder, so that a lookup soon answers
// from the user's music; the screens check GnManager::catalogue()->progress() to show it.
//
// Thread safety: any thread; making several managers is harmless (the indexing runs once).
class GnManager {
  public:
    GnManager();
    // The catalogue the kit looks takes up in (the application's shared one).
    static std::shared_ptr<FingerprintCatalogue> catalogue();
};

}  // namespace sondrift::services
