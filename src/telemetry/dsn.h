// Crash-report endpoint (a Sentry DSN): scheme://public_key@host[:port]/[path/]project_id
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kova::telemetry {

struct Dsn {
  std::string scheme;  // "http" or "https"
  std::string public_key;
  std::string host;  // without brackets for IPv6
  std::optional<int> port;
  std::string path;  // prefix before the project id, "" or "/x/y"
  std::string project_id;
  std::string text;  // the DSN as given

  // <scheme>://<host>[:port]<path>/api/<project_id>/envelope/
  std::string envelope_url() const;
  // Value of the X-Sentry-Auth header.
  std::string auth_header(std::string_view client) const;
  // 127.0.0.0/8, ::1 or localhost.
  bool is_loopback() const;
};

// None unless the text is a well-formed DSN: http or https, a non-empty
// alphanumeric public key (an old-style ":secret" part is accepted and
// dropped), a host, an optional port 1-65535, and a non-empty project id as
// the last path segment. No query or fragment.
std::optional<Dsn> parse_dsn(std::string_view text);

}  // namespace kova::telemetry
