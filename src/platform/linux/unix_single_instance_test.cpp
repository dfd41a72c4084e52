/*
 * Tests the hand-over between launches against real sockets in a temporary runtime folder. The
 * server's sources run on the default main context, so a test puts a blocking client on another
 * thread, or in a child process, and turns the loop itself until the client is done. Deliveries
 * collect in the fixture's received_ list, which the tests compare with what was sent. Raw clients
 * cover what the normal sender would not produce: malformed, oversized, stalled or foreign
 * connections.
 */
#include "src/platform/linux/unix_single_instance.h"
#include "src/platform/linux/xdg_runtime_dir.h"

#include <glib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/lib/testing/test_support.h"

namespace kova::platform {
namespace {

// The expected paths below spell this name out, so both must change together.
const std::string kFolder = "kovabox";
namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// A fresh XDG_RUNTIME_DIR for each test.
// What a hand-over came to, as text.
std::string outcome(const Result<bool>& r) {
  // Keeps the three results apart in one string: an error, an acknowledged hand-over, and no
  // instance found.
  if (!r.ok()) return "refused: " + r.error;
  return *r.value ? "delivered" : "none";
}

// The address of the socket file at `path`.
sockaddr_un unix_address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copying one byte less than the array holds leaves the zeroed last byte as terminator; a longer
  // path would be cut short.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  return addr;
}

sockaddr* as_sockaddr(sockaddr_un& addr) { return reinterpret_cast<sockaddr*>(&addr); }

class SingleInstance : public ::testing::Test {
 protected:
  std::unique_ptr<SingleInstanceServer> start_server() {
    // Needs no lock: the callback runs inside the loop iterations made by the test's own thread,
    // which also reads received_.
    auto s = SingleInstanceServer::start(kFolder, [this](std::vector<std::string> argv, std::string cwd) {
      received_.push_back({std::move(argv), std::move(cwd)});
    });
    EXPECT_TRUE(s) << s.error;
    return s ? std::move(*s.value) : nullptr;
  }

  // Runs the default main context (as the GTK main thread would) until `done`.
  template <class F>
  void spin_until(F done) {
    // Longer than the ten-second hand-over limit, so a hand-over that times out reports its own
    // error before this gives up.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the condition never came true";
      // The iteration does not block, so done() is checked again even when no source is ready; the
      // 1 ms sleep keeps the wait from spinning at full speed.
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Hands over from another thread while this one runs the loop.
  std::string hand_over(const std::vector<std::string>& argv, const std::string& cwd) {
    // The call blocks until the server acknowledges, and the server only runs while this thread
    // turns the loop; on one thread the two would wait for each other.
    auto f = std::async(std::launch::async, [&] { return hand_over_to_running_instance(kFolder, argv, cwd); });
    spin_until([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return outcome(f.get());
  }

  std::string sock() const { return xdg_ + "/kovabox/instance.sock"; }

  // A socket file nobody listens on any more.
  void leave_stale_socket() const {
    // Binding creates the file and closing the descriptor does not remove it, so later connects
    // are refused, as after a crash.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = unix_address(sock());
    ASSERT_EQ(::bind(fd, as_sockaddr(addr), sizeof addr), 0);
    ::close(fd);
  }

  // Order matters: xdg_ is built from dir_ and the environment override from xdg_. Destruction
  // runs backwards, so the variable is restored before the folder goes.
  TempDir dir_;
  std::string xdg_ = dir_.path().string();
  ScopedEnv xdg_env_{"XDG_RUNTIME_DIR", xdg_};
  std::vector<HandOver> received_;
};

// A raw client: connects, sends `bytes`, half-closes, and returns what came back.
int raw_connect(const std::string& path) {
  // Returns a blocking descriptor that the caller must close, or -1 when nobody accepts
  // connections.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr = unix_address(path);
  if (::connect(fd, as_sockaddr(addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string raw_exchange(const std::string& path, const std::string& bytes) {
  int fd = raw_connect(path);
  if (fd < 0) return "<connect failed>";
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may hang up on an oversize message
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  // Reads until the server closes, so an empty result means it hung up without acknowledging. A
  // failed connect gives a different text and cannot pass for that.
  std::string reply;
  char buf[64];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return reply;
}

TEST_F(SingleInstance, HandOverDeliversArgvAndCwdExactly) {
  auto server = start_server();
  ASSERT_TRUE(server);
  EXPECT_EQ(server->socket_path(), sock());
  struct Case {
    std::vector<std::string> argv;
    std::string cwd;
  };
  // Covers empty arguments, spaces, multi-byte text, an empty list, and a line break inside an
  // argument, which must not be taken for the end of the message.
  const std::vector<Case> cases = {
      {{"/opt/kovabox/kovabox", "kova-pair://pair?host=10.0.0.2&code=abc"}, "/home/me"},
      {{"/opt/kovabox/kovabox"}, "/"},
      {{"/opt/Kova Box/kovabox", "", "two words", ""}, "/home/me/My Projects"},
      {{"/usr/bin/kovabox", "\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80", "caf\xc3\xa9"},
       "/home/\xe7\x94\xa8\xe6\x88\xb7"},
      {{"k", "line\nbreak", "tab\tand \"quotes\" and \\ back", "{\"json\":[1]}"}, ""},
      {{}, "/tmp"},
  };
  for (const auto& c : cases) {
    received_.clear();
    EXPECT_EQ(hand_over(c.argv, c.cwd), "delivered");
    // The acknowledgement is sent before the callback runs, so the delivery is waited for
    // separately.
    spin_until([&] { return !received_.empty(); });
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].argv, c.argv);
    EXPECT_EQ(received_[0].cwd, c.cwd);
  }
}

TEST_F(SingleInstance, NoRunningInstanceGivesFalse) {
  // Called directly on this thread, since no server needs the loop.
  EXPECT_EQ(outcome(hand_over_to_running_instance(kFolder, {"k"}, "/")), "none");  // no folder yet
  fs::create_directory(xdg_ + "/kovabox");
  // The folder is made private so that the missing socket, not the folder's mode, is what decides.
  fs::permissions(xdg_ + "/kovabox", fs::perms::owner_all);
  EXPECT_EQ(outcome(hand_over_to_running_instance(kFolder, {"k"}, "/")), "none");  // no socket

  // A socket file nobody listens on any more.
  ASSERT_NO_FATAL_FAILURE(leave_stale_socket());
  EXPECT_EQ(outcome(hand_over_to_running_instance(kFolder, {"k"}, "/")), "none");

  // After the server is gone, its socket is too.
  {
    auto server = start_server();
    ASSERT_TRUE(server);
    EXPECT_EQ(hand_over({"k"}, "/"), "delivered");
  }
  // Checks the destructor's clean-up: the socket file still had the recorded device and inode.
  EXPECT_FALSE(fs::exists(sock()));
  EXPECT_EQ(outcome(hand_over_to_running_instance(kFolder, {"k"}, "/")), "none");
}

TEST_F(SingleInstance, AnInstanceThatDoesNotTakeTheArgumentsIsSaidSo) {
  {
    auto server = start_server();
    ASSERT_TRUE(server);
    // With its 12-character scheme the link is 65548 characters; the JSON around it and the line
    // break add 28, which makes 65576 bytes, 40 over the limit. The client refuses before sending
    // anything.
    std::string link = "kova-pair://" + std::string(kMaxHandOverBytes, 'x');
    EXPECT_EQ(hand_over({"k", link}, "/"), "refused: this launch's arguments are " +
                                               std::to_string(encode_hand_over({"k", link}, "/").size()) +
                                               " bytes, more than the 65536 a running instance takes");
    EXPECT_TRUE(received_.empty());
  }
  // A socket whose owner never accepts: the backlog fills, the hand-over waits its time, then says so.
  int lfd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr = unix_address(sock());
  // Binding to the same path works because the server above removed its socket as it went out of
  // scope.
  ASSERT_EQ(::bind(lfd, as_sockaddr(addr), sizeof addr), 0);
  ASSERT_EQ(::listen(lfd, 0), 0);
  std::vector<int> fillers;
  // Non-blocking connects take up the queue until one fails, which shows that the backlog is full.
  for (int i = 0; i < 8; ++i) {
    int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (::connect(c, as_sockaddr(addr), sizeof addr) != 0) {
      ::close(c);
      break;
    }
    fillers.push_back(c);
  }
  // Takes the whole ten seconds, as each connect gives EAGAIN until the deadline. The answer has
  // to differ from "none", because a listener does exist.
  EXPECT_EQ(outcome(hand_over_to_running_instance(kFolder, {"k", "kova-pair://x"}, "/")),
            "refused: the running instance is busy and did not answer");
  for (int c : fillers) ::close(c);
  ::close(lfd);
}

TEST_F(SingleInstance, StaleSocketIsReplaced) {
  fs::create_directory(xdg_ + "/kovabox");
  fs::permissions(xdg_ + "/kovabox", fs::perms::owner_all, fs::perm_options::replace);
  ASSERT_NO_FATAL_FAILURE(leave_stale_socket());

  // Nobody holds the lock and the old socket refuses the probe, so start removes the file and
  // binds a new one.
  auto server = start_server();
  ASSERT_TRUE(server);
  EXPECT_EQ(hand_over({"k", "kova-pair://x"}, "/"), "delivered");
  spin_until([&] { return received_.size() == 1; });
}

TEST_F(SingleInstance, SecondServerIsRefusedAndTheFirstKeepsServing) {
  auto first = start_server();
  ASSERT_TRUE(first);
  // Works within one process because flock belongs to the open file, not the process: the second
  // open of the lock file conflicts with the first.
  auto second = SingleInstanceServer::start(kFolder, [](std::vector<std::string>, std::string) {});
  EXPECT_FALSE(second);
  EXPECT_EQ(second.error, "another instance is already running");
  // Also shows that the failed second server did not delete the first one's socket when it was
  // destroyed.
  EXPECT_EQ(hand_over({"k"}, "/"), "delivered");
  spin_until([&] { return received_.size() == 1; });
}

TEST_F(SingleInstance, BadMessagesAreIgnored) {
  auto server = start_server();
  ASSERT_TRUE(server);
  // The argv and cwd around these 200 nested arrays are valid, so only the nesting can get the
  // message rejected.
  std::string deep(200, '[');
  // The binary case gives its length of 5 explicitly, since its first byte is NUL and would
  // otherwise end the string.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"not JSON", "hello there\n"},
      {"binary", std::string("\x00\xff\xfe\x01\n", 5)},
      {"an array", "[\"k\"]\n"},
      {"argv not a list", R"({"argv":"k","cwd":"/"})"
                          "\n"},
      {"argv holds a number", R"({"argv":["k",1],"cwd":"/"})"
                              "\n"},
      {"cwd missing", R"({"argv":["k"]})"
                      "\n"},
      {"cwd not a string", R"({"argv":["k"],"cwd":null})"
                           "\n"},
      {"too deep", R"({"argv":["k"],"cwd":"/","x":)" + deep + std::string(deep.size(), ']') + "}\n"},
      {"oversize without a line break", std::string(kMaxHandOverBytes + 10, 'a')},
      {"oversize valid message", R"({"argv":[")" + std::string(kMaxHandOverBytes, 'a') +
                                     R"("],"cwd":"/"})"
                                     "\n"},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    // The structured binding is copied into b because C++17 lambdas cannot capture such a name
    // directly.
    auto f = std::async(std::launch::async, [&, b = bytes] { return raw_exchange(server->socket_path(), b); });
    spin_until([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_EQ(f.get(), "");
  }
  EXPECT_TRUE(received_.empty());

  // Still serving, and a message without the final line break is fine at EOF.
  auto f = std::async(std::launch::async,
                      [&] { return raw_exchange(server->socket_path(), R"({"argv":["k"],"cwd":"/w"})"); });
  spin_until([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  // Half-closing the socket gives the server end of stream, which ends the message in place of the
  // line break.
  EXPECT_EQ(f.get(), "ok\n");
  spin_until([&] { return received_.size() == 1; });
  EXPECT_EQ(received_[0].cwd, "/w");
}

TEST_F(SingleInstance, SilentClientDoesNotBlockTheLoop) {
  auto server = start_server();
  ASSERT_TRUE(server);
  // Stays connected without sending, so the server keeps a slot for it until its first-byte timer
  // fires.
  int silent = raw_connect(server->socket_path());
  ASSERT_GE(silent, 0);
  // One that sends half a message and stalls.
  int stalled = raw_connect(server->socket_path());
  ASSERT_GE(stalled, 0);
  // These 9 bytes open the JSON but never finish it, so this client moves on to the longer timer.
  ASSERT_GT(::send(stalled, "{\"argv\":[", 9, MSG_NOSIGNAL), 0);

  EXPECT_EQ(hand_over({"k", "kova-pair://y"}, "/"), "delivered");
  spin_until([&] { return received_.size() == 1; });
  // Only the complete message is delivered; the half message adds nothing to the list.
  EXPECT_EQ(received_[0].argv, (std::vector<std::string>{"k", "kova-pair://y"}));
  ::close(silent);
  ::close(stalled);
}

// Ours with the wrong mode is repaired; a link, a file or another user's folder
// is left alone and the folder under TMPDIR serves instead, where a later
// launch looks too.
TEST_F(SingleInstance, RuntimeFolderIsRepairedOrLeftAloneForAPrivateOne) {
  const std::string dir = xdg_ + "/kovabox";
  const std::string tmp = xdg_ + "/tmp";
  fs::create_directory(tmp);
  ScopedEnv tmpdir("TMPDIR", tmp);
  // The fallback name carries the user id, so users sharing one temporary folder get separate
  // ones.
  const std::string fallback = tmp + "/kovabox-" + std::to_string(::geteuid());
  const std::string elsewhere = xdg_ + "/elsewhere";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string used;
  };
  const std::vector<Case> cases = {
      {"ours, open to others",
       [&] {
         fs::create_directory(dir);
         ::chmod(dir.c_str(), 0755);
       },
       dir},
      {"a link to a folder",
       [&] {
         fs::create_directory(elsewhere);
         ::chmod(elsewhere.c_str(), 0700);
         fs::create_directory_symlink(elsewhere, dir);
       },
       fallback},
      {"a file", [&] { std::fclose(std::fopen(dir.c_str(), "w")); }, fallback},
      {"another user's folder",
       [&] {
         fs::create_directory(dir);
         ::chmod(dir.c_str(), 0700);
         if (::chown(dir.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs root to give a folder away";
       },
       fallback},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Each case starts without the folders of the one before; the error code keeps remove_all from
    // throwing.
    fs::remove_all(dir, ec);
    fs::remove_all(elsewhere, ec);
    fs::remove_all(fallback, ec);
    c.make();
    // lstat records the link itself rather than its target, so the later comparison notices if the
    // link was replaced or changed.
    struct stat before {};
    ::lstat(dir.c_str(), &before);
    {
      auto server = start_server();
      ASSERT_TRUE(server);
      EXPECT_EQ(server->socket_path(), c.used + "/instance.sock");
      struct stat st {};
      ASSERT_EQ(::stat(c.used.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      EXPECT_EQ(hand_over({"k", "kova-pair://r"}, "/"), "delivered") << "a later launch finds it";
    }
    if (c.used != dir) {
      struct stat after {};
      ASSERT_EQ(::lstat(dir.c_str(), &after), 0);
      EXPECT_EQ(after.st_mode, before.st_mode) << "left alone";
      // Nothing may have been created through the link in the folder it points to.
      EXPECT_FALSE(fs::exists(elsewhere + "/instance.sock"));
    }
  }

  // Created private when missing.
  std::error_code ec;
  fs::remove_all(dir, ec);
  auto server = start_server();
  ASSERT_TRUE(server);
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SingleInstance, FallsBackToAFolderUnderTmp) {
  const std::string uid = std::to_string(::geteuid());
  // With TMPDIR cleared, the expected fallback is /tmp itself.
  ScopedEnv tmpdir("TMPDIR", std::nullopt);
  // Unset, empty, relative and non-existing values must all lead to the fallback. The cast gives
  // the null entry the same type as the literals, which the braced list needs.
  for (const char* value : {static_cast<const char*>(nullptr), "", "relative/dir", "/no/such/folder"}) {
    if (value)
      ::setenv("XDG_RUNTIME_DIR", value, 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(runtime_dir_path(kFolder), "/tmp/kovabox-" + uid) << (value ? value : "unset");
  }
  ::setenv("XDG_RUNTIME_DIR", xdg_.c_str(), 1);
  // Once the variable names an existing folder again, that folder is used.
  EXPECT_EQ(runtime_dir_path(kFolder), xdg_ + "/kovabox");
}

// Only a root test run can connect as another user.
TEST_F(SingleInstance, RefusesAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  auto server = start_server();
  ASSERT_TRUE(server);
  // Let the other user reach the socket at all.
  ::chmod(xdg_.c_str(), 0755);
  ::chmod((xdg_ + "/kovabox").c_str(), 0755);
  ::chmod(sock().c_str(), 0777);
  // Both strings are built before the fork, so the child can go straight to system calls.
  const std::string msg = encode_hand_over({"k", "kova-pair://z"}, "/");
  const std::string path = sock();
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group changes first, because after giving up root the process may no longer change it.
    // _exit ends the child without running destructors, so it does not delete the parent's
    // temporary folder.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = unix_address(path);
    if (::connect(fd, as_sockaddr(addr), sizeof addr) != 0) ::_exit(2);
    (void)!::send(fd, msg.data(), msg.size(), MSG_NOSIGNAL);
    char c;
    ::_exit(::recv(fd, &c, 1, 0) > 0 ? 1 : 0);
  }
  int status = 0;
  // WNOHANG keeps the loop turning; the server has to run for the child's recv to end.
  spin_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: got an answer, 2: could not connect, 3: could not switch user";
  // The server hung up without delivering (delivery happens in the same step).
  EXPECT_TRUE(received_.empty());
}

TEST(HandOverMessage, RoundTripsAndReplacesBadBytes) {
  // The line break inside the argument is written as a backslash and an n, so the only real one in
  // the message is its end.
  const std::string msg = encode_hand_over({"k", "a\nb"}, "/x");
  EXPECT_EQ(msg, "{\"argv\":[\"k\",\"a\\nb\"],\"cwd\":\"/x\"}\n");
  // Cut just before the final line break, the same piece the server passes on.
  auto h = decode_hand_over(std::string_view(msg).substr(0, msg.size() - 1));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->argv, (std::vector<std::string>{"k", "a\nb"}));
  // Arguments that are not UTF-8 still travel, with U+FFFD for the bad byte.
  auto bad = decode_hand_over(encode_hand_over({"k\xff"}, "/"));
  ASSERT_TRUE(bad);
  // The single byte 0xFF comes back as three bytes, the UTF-8 form of U+FFFD, and the "k" before
  // it is kept.
  EXPECT_EQ(bad->argv[0], "k\xef\xbf\xbd");
}

}  // namespace
}  // namespace kova::platform
