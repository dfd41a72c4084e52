/*
 * Gathers a description of the host from uname, /etc/os-release and glibc into one JSON object.
 * Each source only adds keys to objects that already hold their type, so a failed uname or an
 * unreadable os-release leaves keys out rather than failing the call.
 */
#include "src/telemetry/contexts.h"

#include <gnu/libc-version.h>
#include <sys/utsname.h>

#include <fstream>
#include <string>

namespace kova::telemetry {
namespace {

// VERSION_ID and PRETTY_NAME of /etc/os-release.
void read_os_release(nlohmann::json& os) {
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    // The size check keeps a lone quote from being cut to a negative length; "24.04" in quotes
    // becomes 24.04.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    if (key == "VERSION_ID") os["version"] = value;
    if (key == "PRETTY_NAME") os["raw_description"] = value;
  }
}

}  // namespace

nlohmann::json default_contexts() {
  nlohmann::json os = {{"type", "os"}, {"name", "Linux"}};
  nlohmann::json device = {{"type", "device"}};
  utsname u{};
  if (uname(&u) == 0) {
    os["kernel_version"] = u.release;
    os["build"] = u.version;
    device["arch"] = u.machine;
  }
  read_os_release(os);
  nlohmann::json runtime = {{"type", "runtime"}, {"name", "glibc"}, {"version", gnu_get_libc_version()}};
  return {{"os", std::move(os)}, {"runtime", std::move(runtime)}, {"device", std::move(device)}};
}

}  // namespace kova::telemetry
