/*
 * Runs a Node.js update server as a child process for tests and steers it over HTTP. The
 * constructor returns only once the server reports that it is listening, so requests can follow at
 * once; the destructor ends it. Routes, reset and the request log all go through control().
 */
#include "src/updater/testing/update_server.h"

#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "src/updater/update_settings.h"

extern char** environ;

namespace kova::testing {

namespace {
// curl treats a return value other than the byte count received as a write error and aborts the
// transfer.
std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}
}  // namespace

UpdateServer::UpdateServer(const std::string& repo_dir, int port, const std::string& cert_dir) : port_(port) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's stdout becomes the pipe's write end, from which its first line is read below.
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::string script = repo_dir + "/testing/fake-update-server.js";
  std::string port_text = std::to_string(port);
  std::vector<char*> argv = {const_cast<char*>("node"), script.data(), port_text.data(),
                             const_cast<char*>(cert_dir.c_str()), nullptr};
  if (posix_spawnp(&pid_, "node", &fa, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  // This process has closed its write end, so a child that exits early gives end-of-file here
  // instead of blocking the read forever.
  std::string line;
  char c;
  while (line.find('\n') == std::string::npos && ::read(fds[0], &c, 1) == 1) line += c;
  ::close(fds[0]);
  if (line.rfind("listening", 0) != 0) {
    std::fprintf(stderr, "the test update server did not start (port %d busy?)\n", port);
    std::abort();
  }
}

// Waiting after SIGTERM reaps the child, so no zombie is left.
UpdateServer::~UpdateServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

nlohmann::json UpdateServer::control(const std::string& method, const std::string& path, const std::string& body) {
  CURL* easy = curl_easy_init();
  std::string out;
  std::string url = base() + path;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_CAINFO, updater::update_settings().ca_file.c_str());
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  // curl does not copy POSTFIELDS; body must outlive the transfer. An empty body sends none, even
  // for the POST of reset().
  if (!body.empty()) curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &out);
  CURLcode rc = curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  // A failed transfer gives JSON null; a reply that is not JSON gives a discarded value, since
  // parse is told not to throw. HTTP error statuses are not treated as failures.
  if (rc != CURLE_OK) return nullptr;
  return nlohmann::json::parse(out, nullptr, false);
}

void UpdateServer::route(const std::string& path, const nlohmann::json& spec) {
  // The nested braces build an object with one member, {path: spec}.
  control("POST", "/__test/routes", nlohmann::json{{path, spec}}.dump());
}
void UpdateServer::reset() { control("POST", "/__test/reset"); }
nlohmann::json UpdateServer::requests() { return control("GET", "/__test/requests"); }

}  // namespace kova::testing
