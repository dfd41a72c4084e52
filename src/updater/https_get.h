// One HTTPS GET with libcurl: certificates checked, redirects followed to https only, a total or a
// stall time limit, the body handed over chunk by chunk.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "src/lib/result.h"

namespace kova::updater {

struct HttpsGetOptions {
  std::string url;
  std::string accept;                        // the Accept header; empty: none
  std::chrono::milliseconds total_limit{0};  // 0: none
  std::chrono::seconds stall_limit{0};       // abort after this long below 1 byte/s; 0: none
  std::chrono::seconds connect_limit{10};
  // Called once the status and headers are in: status, content length (when given and a plain
  // number). Returning an error text stops the transfer before any body is read.
  std::function<Error(long status, std::optional<std::uint64_t> length)> on_headers;
  // Called per body chunk; returning an error text stops the transfer.
  std::function<Error(const unsigned char* data, std::size_t size)> on_chunk;
};

// What the server answered before the transfer ended.
struct HttpsResponse {
  long status = 0;
  std::optional<std::uint64_t> content_length;
  Error stopped;  // the text of the callback that stopped the transfer
};

// The response, or the transport's failure.
Result<HttpsResponse> https_get(const HttpsGetOptions& options);

// Why a transfer did not run to its end: the transport's failure or the stopping callback's text.
Error transfer_error(const Result<HttpsResponse>& result);

// "404 Not Found"; a code without a standard phrase gets "<unknown status code>".
std::string status_text(long status);

// The URL's host is under the reserved .invalid domain (or the URL does not parse).
bool names_reserved_invalid_host(const std::string& url);

// Why a URL cannot be used (does not parse), or none.
Error url_parse_error(const std::string& url);

}  // namespace kova::updater
