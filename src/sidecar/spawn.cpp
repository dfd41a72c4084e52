#include "src/sidecar/spawn.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "src/sidecar/process_tree.h"

namespace kova::sidecar {

namespace {

std::mutex started_mu;
// (pid, start time) of every process started here; never shrinks: a shell starts few.
std::set<std::pair<pid_t, std::uint64_t>>& started() {
  static auto* s = new std::set<std::pair<pid_t, std::uint64_t>>;
  return *s;
}

// The child's errno goes to the shell through the pipe.
[[noreturn]] void fail_child(int err_fd, int err) {
  while (::write(err_fd, &err, sizeof err) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// Only system calls between the clone and the exec: the child runs in the shell's memory.
[[noreturn]] void exec_child(const char* path, char* const* argv, char* const* envp, int stdin_fd, int err_fd,
                             pid_t parent, std::uint64_t rttime_mark) {
  const auto fail = [err_fd](int err) { fail_child(err_fd, err); };
  if (::setpgid(0, 0) != 0) fail(errno);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::dup2(stdin_fd, STDIN_FILENO) < 0) fail(errno);
  // Descriptors the shell opened without O_CLOEXEC (sockets, files) stay ours.
  if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = STDERR_FILENO + 1; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  if (rttime_mark) {
    // Every descendant inherits it, whatever it does to its environment or session.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_RTTIME, &limit) == 0 && (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= rttime_mark)) {
      limit.rlim_cur = rttime_mark;
      ::setrlimit(RLIMIT_RTTIME, &limit);
    }
  }
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) fail(errno);
  // The shell may have ended before the request was in place.
  if (::getppid() != parent) ::_exit(127);
  ::execve(path, argv, envp);
  fail_child(err_fd, errno);
}

struct ChildArgs {
  const char* path;
  char* const* argv;
  char* const* envp;
  int stdin_fd;
  int err_fd;
  pid_t parent;
  std::uint64_t rttime_mark;
};

// The child shares our memory until its exec (see spawn_here): it only makes system calls.
int child_main(void* p) {
  auto* a = static_cast<ChildArgs*>(p);
  exec_child(a->path, a->argv, a->envp, a->stdin_fd, a->err_fd, a->parent, a->rttime_mark);
}

Result<pid_t, int> spawn_here(const SpawnRequest& r) {
  std::vector<char*> argv, envp;
  for (const auto& a : r.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : r.envp) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return Result<pid_t, int>::failure(errno);
  ChildArgs args{r.path.c_str(), argv.data(), envp.data(), r.stdin_fd, err_pipe[1], ::getpid(), r.rttime_mark};
  // A fork copies the page tables of the whole shell (webview and all) and then makes every page
  // it writes fault once: tens of milliseconds, with the main thread waiting for the pid. The
  // child here borrows our memory instead and this thread sleeps until its exec (or its end).
  // Every signal stays blocked meanwhile, so none of our handlers runs on the child's side before
  // it has reset them all.
  alignas(16) static unsigned char stack[64 * 1024];  // one start at a time: the spawning thread
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = ::clone(child_main, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &args);
  const int clone_err = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) {
    ::close(err_pipe[0]);
    ::close(err_pipe[1]);
    return Result<pid_t, int>::failure(clone_err);
  }
  ::close(err_pipe[1]);
  int child_err = 0;
  ssize_t n;
  do {
    n = ::read(err_pipe[0], &child_err, sizeof child_err);
  } while (n < 0 && errno == EINTR);
  ::close(err_pipe[0]);
  if (n == 0) {  // the exec closed the pipe
    ProcEntry e;
    if (read_proc_entry(pid, e)) started().insert({pid, e.start_time});
    return Result<pid_t, int>::success(pid);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return Result<pid_t, int>::failure(n == sizeof child_err ? child_err : EIO);
}

// The spawning thread: started on first use, never ends.
class Spawner {
 public:
  Result<pid_t, int> run(const SpawnRequest& r) {
    std::unique_lock lock(m_);
    if (!started_) {
      try {
        std::thread([this] { loop(); }).detach();
      } catch (const std::system_error& e) {
        return Result<pid_t, int>::failure(e.code().value() ? e.code().value() : EAGAIN);
      }
      started_ = true;
    }
    Job job{&r, {}, false};
    jobs_.push_back(&job);
    cv_.notify_all();
    cv_.wait(lock, [&] { return job.done; });
    return job.result;
  }

 private:
  struct Job {
    const SpawnRequest* request;
    Result<pid_t, int> result;
    bool done;
  };

  [[noreturn]] void loop() {
    pthread_setname_np(pthread_self(), "sidecar-spawn");
    std::unique_lock lock(m_);
    for (;;) {
      cv_.wait(lock, [&] { return !jobs_.empty(); });
      Job* job = jobs_.front();
      jobs_.pop_front();
      lock.unlock();
      Result<pid_t, int> result;
      {
        // Held from fork to record: a stop looking for orphans meanwhile waits
        // rather than take the new sidecar for one.
        std::lock_guard started_lock(started_mu);
        result = spawn_here(*job->request);
      }
      lock.lock();
      job->result = result;
      job->done = true;
      cv_.notify_all();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Job*> jobs_;
  bool started_ = false;
};

}  // namespace

Result<pid_t, int> spawn_tied_to_shell(const SpawnRequest& request) {
  // Never destroyed: the thread outlives every static.
  static Spawner* spawner = new Spawner;
  return spawner->run(request);
}

bool reap_zombie_not_started_here(const ProcEntry& entry) {
  // Under the lock a start holds from clone to record: a sidecar that ended at
  // once is never taken for an orphan.
  std::lock_guard lock(started_mu);
  if (started().count({entry.pid, entry.start_time})) return false;
  ProcEntry now;
  if (!read_proc_entry(entry.pid, now) || now.state != 'Z' || now.start_time != entry.start_time ||
      now.ppid != ::getpid())
    return false;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(entry.pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  return r == entry.pid;
}

bool started_by_spawner(pid_t pid, std::uint64_t start_time) {
  std::lock_guard lock(started_mu);
  return started().count({pid, start_time}) > 0;
}

}  // namespace kova::sidecar
