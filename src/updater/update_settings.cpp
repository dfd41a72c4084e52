/*
 * Gathers the values set by the build into one constant object, created on first use and shared by
 * later callers.
 */
#include "src/updater/update_settings.h"

#ifndef KOVA_UPDATE_BASE_GLOBAL
#error "KOVA_UPDATE_BASE_GLOBAL must be set by the build"
#endif

namespace kova::updater {

const UpdateSettings& update_settings() {
  static const UpdateSettings s{KOVA_UPDATE_BASE_GLOBAL, KOVA_UPDATE_BASE_CN, KOVA_UPDATE_PUBKEY, KOVA_UPDATE_CA_FILE,
                                KOVA_UPDATE_MAX_PACKAGE_BYTES};
  return s;
}

}  // namespace kova::updater
