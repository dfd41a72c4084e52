/*
 * Runs one blocking HTTPS GET on a libcurl easy handle and turns libcurl's C callbacks into the
 * caller's on_headers and on_chunk. A Transfer links the two sides: header lines leave the content
 * length there, and the first body bytes, or the end of an answer without a body, trigger
 * on_headers once, ahead of the chunks. A text returned by a caller's callback is kept in the
 * response and ends the transfer, while a transport failure becomes a failed Result.
 */
#include "src/updater/https_get.h"

#include <curl/curl.h>

#include <cstring>
#include <exception>
#include <map>
#include <new>

#include "src/updater/update_settings.h"

namespace kova::updater {

namespace {

// Lives on the stack of https_get for one curl_easy_perform and owns none of its pointers. It is
// the user pointer of both libcurl callbacks.
struct Transfer {
  const HttpsGetOptions* options;
  HttpsResponse* response;
  CURL* easy;
  bool headers_seen = false;
  // Belongs to the latest response of a redirect chain; empty when the header is absent or is not
  // a plain number.
  std::optional<std::uint64_t> header_length;
};

// Trims blanks and the line end, then accepts digits only: a sign, an inner space or an empty
// value gives none. UINT64_MAX has 20 digits, so longer text is turned down before the loop.
std::optional<std::uint64_t> plain_number(std::string v) {
  while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ' || v.back() == '\t')) v.pop_back();
  std::size_t i = 0;
  while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
  v = v.substr(i);
  if (v.empty() || v.size() > 20) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. For 18446744073709551616, one above the maximum, the
    // last step has n = 1844674407370955161 and d = 6; the bound is 1844674407370955160, so the
    // result is none. With a last digit of 5 the bound equals n and the value passes.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

// What a callback threw, as the transfer's error: nothing may unwind through libcurl's frames.
template <typename Fn>
Error guarded(Fn&& fn) {
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    return std::string("out of memory");
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("unexpected error");
  }
}

// Reached from on_body for the first bytes and from https_get after a successful transfer, with
// headers_seen keeping the work to one run. The status is read this late because redirects have
// been followed by then, so it is the final answer's. False means that on_headers refused and its
// text is in stopped.
bool begin_body(Transfer& t) {
  if (t.headers_seen) return true;
  t.headers_seen = true;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.response->status);
  t.response->content_length = t.header_length;
  if (t.options->on_headers) {
    t.response->stopped = guarded([&] { return t.options->on_headers(t.response->status, t.header_length); });
    if (t.response->stopped) return false;
  }
  return true;
}

// libcurl passes one whole header line per call, for each response of a redirect chain. Returning
// anything but the byte count makes it abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) t.header_length.reset();  // a new response (after a redirect)
  auto colon = line.find(':');
  // "content-length" is 14 characters long, so a colon at index 14 rules out most other headers
  // before a string is copied and lowered.
  if (colon != std::string_view::npos && colon == 14 && line.size() < 4096) {
    t.response->stopped = guarded([&]() -> Error {
      std::string name(line.substr(0, colon));
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (name == "content-length") t.header_length = plain_number(std::string(line.substr(colon + 1)));
      return std::nullopt;
    });
    if (t.response->stopped) return 0;
  }
  return size * count;
}

// Returning 0 for a non-empty chunk makes libcurl fail with a write error; https_get tells this
// from a real failure by the text in stopped.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (!begin_body(t)) return 0;
  if (t.options->on_chunk && n) {
    t.response->stopped = guarded([&] { return t.options->on_chunk(reinterpret_cast<const unsigned char*>(data), n); });
    if (t.response->stopped) return 0;
  }
  return n;
}

// The static is initialised once even when threads race to it, so curl_global_init is not
// repeated; a failure is remembered for later calls too.
bool curl_ready() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

// Hosts under the reserved .invalid domain (the placeholder servers) are never looked up.
bool reserved_invalid_host(const std::string& url, std::string* host_out) {
  CURLU* h = curl_url();
  if (!h) return false;
  char* host = nullptr;
  bool invalid = false;
  if (curl_url_set(h, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(h, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
    std::string s(host);
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!s.empty() && s.back() == '.') s.pop_back();
    // Matches whole labels: "updates.invalid." loses its final dot above and matches on its last 8
    // characters, while "notinvalid" does not. The bare name "invalid" has no dot to match and
    // needs its own test.
    invalid = s == "invalid" || (s.size() > 8 && s.compare(s.size() - 8, 8, ".invalid") == 0);
    *host_out = host;
  }
  curl_free(host);
  curl_url_cleanup(h);
  return invalid;
}

}  // namespace

bool names_reserved_invalid_host(const std::string& url) {
  std::string host;
  return reserved_invalid_host(url, &host);
}

// A failed Result means that the transport failed. When a callback stopped the transfer, the
// Result is successful with stopped set, so callers must look at transfer_error or judge the
// status themselves. Options are borrowed for the length of the call.
Result<HttpsResponse> https_get(const HttpsGetOptions& options) {
  using R = Result<HttpsResponse>;
  if (!curl_ready()) return R::failure("the HTTP library could not be initialised");
  std::string host;
  // Worded like libcurl's own message for a failed lookup, so callers see the same kind of error
  // without any network traffic.
  if (reserved_invalid_host(options.url, &host)) return R::failure("Could not resolve host: " + host);
  CURL* easy = curl_easy_init();
  if (!easy) return R::failure("the HTTP client could not be created");
  HttpsResponse response;
  Transfer t{&options, &response, easy, false, std::nullopt};
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = nullptr;
  if (!options.accept.empty()) headers = curl_slist_append(headers, ("Accept: " + options.accept).c_str());
  const UpdateSettings& settings = update_settings();
  curl_easy_setopt(easy, CURLOPT_URL, options.url.c_str());
  // libcurl keeps the pointer and does not copy the list, so it is freed only after the transfer.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, settings.ca_file.c_str());
  // Keeps libcurl from using signals for its timeouts, which are unfit for a process with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "Kovabox-Updater");
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_limit.count() * 1000));
  if (options.total_limit.count() > 0)
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_limit.count()));
  // Unlike the total limit, this lets a long download run on while bytes keep coming and ends it
  // only after the given time below 1 byte per second.
  if (options.stall_limit.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_limit.count()));
  }
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  CURLcode rc = curl_easy_perform(easy);
  std::string failure;
  if (rc == CURLE_OK) {
    begin_body(t);  // an empty body still reports its headers
  } else if (!response.stopped) {
    // The error buffer holds the more specific text but may be left empty; the generic text for
    // the code then stands in.
    failure = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    while (!failure.empty() && failure.back() == '\n') failure.pop_back();
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  if (rc != CURLE_OK && !response.stopped) return R::failure(std::move(failure));
  return response;
}

// Folds both ways of ending early into one text; none means that the transfer ran to its end,
// whatever the HTTP status was.
Error transfer_error(const Result<HttpsResponse>& result) {
  if (!result) return result.error;
  return result.value->stopped;
}

std::string status_text(long status) {
  // clang-format off
  static const std::map<long, const char*> kPhrases = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {200, "OK"}, {201, "Created"},
      {202, "Accepted"}, {203, "Non Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"},
      {206, "Partial Content"}, {207, "Multi-Status"}, {208, "Already Reported"}, {226, "IM Used"},
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
      {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
      {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
      {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
      {418, "I'm a teapot"}, {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"},
      {424, "Failed Dependency"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
      {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
      {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"},
      {508, "Loop Detected"}, {510, "Not Extended"}, {511, "Network Authentication Required"}};
  // clang-format on
  auto it = kPhrases.find(status);
  return std::to_string(status) + " " + (it == kPhrases.end() ? "<unknown status code>" : it->second);
}

// Sets the URL on a throwaway handle and returns libcurl's reason for refusing it. It does not
// demand https; HttpsPackageUpdater::check tests that separately.
Error url_parse_error(const std::string& url) {
  CURLU* h = curl_url();
  if (!h) return std::string("out of memory");
  CURLUcode rc = curl_url_set(h, CURLUPART_URL, url.c_str(), 0);
  curl_url_cleanup(h);
  if (rc == CURLUE_OK) return std::nullopt;
  return std::string(curl_url_strerror(rc));
}

}  // namespace kova::updater
