/*
 * Splits a DSN into its parts and builds from them the URL and auth header used to send reports.
 * parse_dsn works from left to right and gives nothing at the first part that fails, so a returned
 * Dsn has passed each check. envelope_url, auth_header and is_loopback then rely on those fields
 * without checking them again.
 */
#include "src/telemetry/dsn.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kova::telemetry {
namespace {

bool all_of(std::string_view s, int (*pred)(int)) {
  // The ctype functions are undefined for negative values other than EOF, which a plain char can
  // hold, hence the cast.
  return std::all_of(s.begin(), s.end(), [pred](char c) { return pred(static_cast<unsigned char>(c)) != 0; });
}

bool valid_host_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_'; }

}  // namespace

std::optional<Dsn> parse_dsn(std::string_view text) {
  Dsn dsn;
  dsn.text = std::string(text);
  auto sep = text.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  dsn.scheme = std::string(text.substr(0, sep));
  if (dsn.scheme != "http" && dsn.scheme != "https") return std::nullopt;
  std::string_view rest = text.substr(sep + 3);
  if (rest.find_first_of("?# \t\r\n\\") != std::string_view::npos) return std::nullopt;

  auto at = rest.find('@');
  auto slash = rest.find('/');
  // An @ after the first slash belongs to the path, so host/a@b after the scheme is refused for
  // want of a key.
  if (at == std::string_view::npos || slash == std::string_view::npos || at > slash) return std::nullopt;
  std::string_view userinfo = rest.substr(0, at);
  if (auto colon = userinfo.find(':'); colon != std::string_view::npos) userinfo = userinfo.substr(0, colon);
  if (userinfo.empty() || !all_of(userinfo, std::isalnum)) return std::nullopt;
  dsn.public_key = std::string(userinfo);

  std::string_view authority = rest.substr(at + 1, slash - at - 1);
  std::string_view port_text;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    dsn.host = std::string(authority.substr(1, close - 1));
    in6_addr addr6{};
    if (inet_pton(AF_INET6, dsn.host.c_str(), &addr6) != 1) return std::nullopt;
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port_text = after.substr(1);
      if (port_text.empty()) return std::nullopt;
    }
  } else {
    auto colon = authority.find(':');
    dsn.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      port_text = authority.substr(colon + 1);
      if (port_text.empty()) return std::nullopt;
    }
    if (dsn.host.empty() || !std::all_of(dsn.host.begin(), dsn.host.end(), valid_host_char)) return std::nullopt;
  }
  if (!port_text.empty()) {
    int port = 0;
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // from_chars stops at the first character it can't use, so 80x is caught by the end check and
    // -1 by the range.
    if (ec != std::errc() || end != port_text.data() + port_text.size() || port < 1 || port > 65535) {
      return std::nullopt;
    }
    dsn.port = port;
  }

  std::string_view path = rest.substr(slash);  // begins with '/'
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // For /x/y/7 the last slash is at 4, giving project 7 and prefix /x/y; for /7 it is at 0 and the
  // prefix is empty.
  auto last = path.rfind('/');
  std::string_view project = path.substr(last + 1);
  if (project.empty()) return std::nullopt;
  dsn.project_id = std::string(project);
  dsn.path = std::string(path.substr(0, last));
  return dsn;
}

std::string Dsn::envelope_url() const {
  std::string url = scheme + "://";
  // valid_host_char refuses colons, so a parsed host with one is IPv6 and needs its brackets back.
  url += host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (port) url += ":" + std::to_string(*port);
  url += path + "/api/" + project_id + "/envelope/";
  return url;
}

std::string Dsn::auth_header(std::string_view client) const {
  return "Sentry sentry_version=7, sentry_client=" + std::string(client) + ", sentry_key=" + public_key;
}

bool Dsn::is_loopback() const {
  if (host == "localhost") return true;
  in_addr addr4{};
  if (inet_pton(AF_INET, host.c_str(), &addr4) == 1) return (ntohl(addr4.s_addr) >> 24) == 127;
  in6_addr addr6{};
  if (inet_pton(AF_INET6, host.c_str(), &addr6) == 1) return IN6_IS_ADDR_LOOPBACK(&addr6);
  return false;
}

}  // namespace kova::telemetry
