/*
 * Captures the calling thread's stack with backtrace, looks each kept address up with dladdr and
 * returns JSON frames. current_stacktrace drives the rest: hex formats addresses, module_path
 * names modules and demangle turns symbols into source form. Details the loader cannot supply are
 * left out of a frame, which still carries its instruction address.
 */
#include "src/telemetry/stacktrace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kova::telemetry {
namespace {

std::string hex(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%zx", reinterpret_cast<std::size_t>(p));
  return buf;
}

// The loader names the main program as it was started (often a relative
// path); reports name it by its absolute path.
std::string module_path(const char* name) {
  if (name[0] == '/' || std::strcmp(name, program_invocation_name) != 0) return name;
  // Resolved once and kept for the life of the process. readlink adds no terminating NUL, hence
  // the explicit length; on failure the loader's name is used.
  static const std::string* self = [] {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return new std::string(n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string());
  }();
  return self->empty() ? std::string(name) : *self;
}

}  // namespace

__attribute__((noinline)) std::string demangle(const char* name) {
  int status = 0;
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string result = status == 0 && out ? out : name;
  std::free(out);
  return result;
}

nlohmann::json current_stacktrace(const void* stop_at) {
  constexpr int kMaxFrames = 128;
  void* addrs[kMaxFrames];
  int n = backtrace(addrs, kMaxFrames);
  int first = n > 0 ? 1 : 0;  // this function
  if (stop_at) {
    for (int i = 0; i < n; ++i) {
      if (addrs[i] == stop_at) {
        first = i;
        break;
      }
    }
  }
  nlohmann::json frames = nlohmann::json::array();
  // backtrace lists the innermost call first, so walking down puts the outermost first. With n = 5
  // and first = 2, addresses 4, 3 and 2 are emitted.
  for (int i = n - 1; i >= first; --i) {
    nlohmann::json frame = {{"instruction_addr", hex(addrs[i])}};
    Dl_info info{};
    if (dladdr(addrs[i], &info) != 0) {
      if (info.dli_fname && *info.dli_fname) frame["package"] = module_path(info.dli_fname);
      if (info.dli_fbase) frame["image_addr"] = hex(info.dli_fbase);
      if (info.dli_sname) frame["function"] = demangle(info.dli_sname);
      if (info.dli_saddr) frame["symbol_addr"] = hex(info.dli_saddr);
    }
    frames.push_back(std::move(frame));
  }
  return {{"frames", std::move(frames)}};
}

}  // namespace kova::telemetry
