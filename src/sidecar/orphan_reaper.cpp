#include "src/sidecar/orphan_reaper.h"

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "src/sidecar/process_tree.h"
#include "src/sidecar/spawn.h"

namespace kova::sidecar {

int reap_ended_orphans() {
  const pid_t self = ::getpid();
  const pid_t own_group = ::getpgrp();
  int reaped = 0;
  for (const auto& e : read_process_table())
    if (e.ppid == self && e.state == 'Z' && e.pgrp != own_group && reap_zombie_not_started_here(e)) ++reaped;
  return reaped;
}

void start_orphan_reaper() {
  static bool started = false;
  if (started) return;
  started = true;
  std::thread([] {
    pthread_setname_np(pthread_self(), "orphan-reaper");
    auto pause = std::chrono::milliseconds(20);
    for (;;) {
      // Sleeps until some child of ours has ended, without reaping it.
      siginfo_t info{};
      int r = ::waitid(P_ALL, 0, &info, WEXITED | WNOWAIT);
      if (r != 0) {
        if (errno != EINTR) std::this_thread::sleep_for(std::chrono::seconds(1));  // no children yet
        continue;
      }
      reap_ended_orphans();
      // A zombie left is one its owner reaps (GLib, the sidecar's watchdog); the next wait
      // would return at once while it stays, so look again after a pause that grows.
      ProcEntry left;
      if (read_proc_entry(info.si_pid, left) && left.state == 'Z' && left.ppid == ::getpid()) {
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(1000));
      } else {
        pause = std::chrono::milliseconds(20);
      }
    }
  }).detach();
}

}  // namespace kova::sidecar
