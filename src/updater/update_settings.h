// Build settings of the updater: the update servers, the trusted key and the certificate store.
// A release build and the test build compile update_settings.cpp with different values; none of
// them can be changed at run time.
#pragma once

#include <cstdint>
#include <string>

namespace kova::updater {

struct UpdateSettings {
  std::string base_global;  // https://<host>/downloads/kovabox/update
  std::string base_cn;
  std::string public_key;  // base64 of a minisign public key file
  std::string ca_file;     // empty: the system's certificate store
  std::uint64_t max_package_bytes = 0;
};

const UpdateSettings& update_settings();

// False for a build whose update servers are the placeholders (reserved .invalid hosts): such a
// build checks nothing and contacts nobody.
bool update_servers_configured();

}  // namespace kova::updater
