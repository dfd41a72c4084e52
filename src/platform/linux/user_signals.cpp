/*
 * Puts one handler on SIGUSR1 and SIGUSR2 and keeps the action it displaces in a slot per signal.
 * The slot is filled before the handler goes live, so the first signal already finds its target.
 * On delivery the handler reads that slot to pass the signal on or drop it.
 */
#include "src/platform/linux/user_signals.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace kova::platform {

namespace {

struct Chained {
  std::atomic<bool> set{false};
  struct sigaction action {};
};

Chained g_chained[2];

Chained& chained_for(int sig) { return g_chained[sig == SIGUSR1 ? 0 : 1]; }

void filter(int sig, siginfo_t* info, void* context) {
  // Only a signal aimed at one of our threads by this process is the engine's.
  const bool ours = info && info->si_code == SI_TKILL && info->si_pid == ::getpid();
  Chained& c = chained_for(sig);
  // Acquire pairs with the release store in guard_user_signals: whoever sees set also sees the
  // action written before it.
  if (!ours || !c.set.load(std::memory_order_acquire)) return;
  const struct sigaction& a = c.action;
  if (a.sa_flags & SA_SIGINFO) {
    if (a.sa_sigaction) a.sa_sigaction(sig, info, context);
  } else if (a.sa_handler != SIG_DFL && a.sa_handler != SIG_IGN && a.sa_handler) {
    a.sa_handler(sig);
  }
}

void* handler_address(const struct sigaction& a) {
  return (a.sa_flags & SA_SIGINFO) ? reinterpret_cast<void*>(a.sa_sigaction) : reinterpret_cast<void*>(a.sa_handler);
}

bool in_javascript_engine(void* address) {
  Dl_info info{};
  // A substring match, so the library's folder and version suffix do not matter.
  return address && ::dladdr(address, &info) != 0 && info.dli_fname &&
         std::strstr(info.dli_fname, "libjavascriptcoregtk") != nullptr;
}

}  // namespace

void guard_user_signals() {
  for (int sig : {SIGUSR1, SIGUSR2}) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) != 0) continue;
    void* address = handler_address(current);
    if (address == reinterpret_cast<void*>(&filter)) continue;
    const bool none = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL;
    // An ignored signal stays ignored: SIG_IGN is not SIG_DFL, and its address lies in no library.
    if (!none && !in_javascript_engine(address)) continue;
    Chained& c = chained_for(sig);
    if (!none) {
      c.action = current;
      c.set.store(true, std::memory_order_release);
    }
    struct sigaction mine {};
    mine.sa_sigaction = &filter;
    // SA_RESTART resumes restartable system calls, which a dropped signal would otherwise fail
    // with EINTR.
    mine.sa_flags = SA_SIGINFO | SA_RESTART;
    // The engine's handler runs with the mask it asked for.
    mine.sa_mask = current.sa_mask;
    if (none) sigemptyset(&mine.sa_mask);
    ::sigaction(sig, &mine, nullptr);
  }
}

}  // namespace kova::platform
