// Test equipment: the HTTPS test update server (testing/fake-update-server.js) as a child process
// on the test build's port, with its routes set over its control API.
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>

namespace kova::testing {

class UpdateServer {
 public:
  // node <repo>/testing/fake-update-server.js <port> <cert dir>; aborts the test run on failure.
  UpdateServer(const std::string& repo_dir, int port, const std::string& cert_dir);
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  void route(const std::string& path, const nlohmann::json& spec);
  void reset();
  nlohmann::json requests();
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  nlohmann::json control(const std::string& method, const std::string& path, const std::string& body = {});
  pid_t pid_ = -1;
  int port_;
};

}  // namespace kova::testing
