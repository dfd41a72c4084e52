// One running instance per user: the first launch listens on a Unix-domain
// socket in a private runtime folder; a later launch hands its argument list
// and working directory over that socket and exits.
#pragma once

#include <glib.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/lib/result.h"

namespace kova::platform {

// Largest hand-over message the running instance reads.
inline constexpr std::size_t kMaxHandOverBytes = 64 * 1024;
// How long either side waits for the other.
inline constexpr std::chrono::seconds kHandOverTimeout{10};

// Path of the single-instance socket inside the runtime folder.
std::string single_instance_socket_path(const std::string& runtime_dir);

// Sends {argv, cwd} to the running instance: true when it acknowledged them
// (the caller then exits 0), false when no instance of this user is there;
// the error when one is there but did not take them (busy, arguments over the
// cap, no acknowledgement).
// `folder_name` names the runtime folder (see xdg_runtime_dir.h).
Result<bool> hand_over_to_running_instance(const std::string& folder_name, const std::vector<std::string>& argv,
                                           const std::string& cwd);

// The hand-over message: one JSON object {"argv": [...], "cwd": "..."} and a
// line break. Bytes that are not UTF-8 become U+FFFD.
std::string encode_hand_over(const std::vector<std::string>& argv, const std::string& cwd);
struct HandOver {
  std::vector<std::string> argv;
  std::string cwd;
};
std::optional<HandOver> decode_hand_over(std::string_view message);

class SingleInstanceServer {
 public:
  using Callback = std::function<void(std::vector<std::string> argv, std::string cwd)>;

  // Listens on the socket, replacing a stale one left by an instance that
  // died. The callback runs on the GLib default main context (the GTK main
  // thread) once per accepted hand-over. Fails when another instance holds
  // the socket or the runtime folder is not private.
  static Result<std::unique_ptr<SingleInstanceServer>> start(const std::string& folder_name, Callback on_second_launch);
  ~SingleInstanceServer();
  SingleInstanceServer(const SingleInstanceServer&) = delete;
  SingleInstanceServer& operator=(const SingleInstanceServer&) = delete;

  const std::string& socket_path() const { return path_; }

 private:
  struct Conn;
  SingleInstanceServer() = default;
  static gboolean on_listen_ready(gint fd, GIOCondition condition, gpointer self);
  static gboolean on_conn_ready(gint fd, GIOCondition condition, gpointer conn);
  static gboolean on_conn_timeout(gpointer conn);
  void accept_all();
  void close_conn(int fd);

  Callback callback_;
  std::string path_;
  int listen_fd_ = -1;
  int lock_fd_ = -1;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  GSource* listen_source_ = nullptr;
  std::map<int, std::unique_ptr<Conn>> conns_;
};

}  // namespace kova::platform
