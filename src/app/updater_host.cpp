// The updater's host and the background check: the updater with this shell's sidecar, tray and
// restart.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <system_error>
#include <thread>

#include "src/app/services.h"
#include "src/config/kova_config.h"
#include "src/context/app_config.h"
#include "src/keepalive/keep_alive.h"
#include "src/updater/background_check.h"
#include "src/updater/restart_image.h"
#include "src/updater/update_commands.h"
#include "src/updater/update_settings.h"

namespace kova::app {

namespace {

// The arguments this process was started with, for the restart.
std::vector<std::string> own_arguments() {
  std::vector<std::string> out;
  int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  std::string data;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) data.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t end = data.find('\0', start);
    if (end == std::string::npos) end = data.size();
    out.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

updater::HttpsPackageUpdater& package_updater() {
  static updater::HttpsPackageUpdater updater(kVersion);
  return updater;
}

// Keep-awake is held and let go on the main thread.
void release_keep_alive(fw::App& app, bool release) {
  auto keep = app.state().get<keepalive::KeepAliveState>();
  auto act = [keep, release] { release ? keep->release() : keep->acquire(); };
  if (app.on_main_thread()) return act();
  auto done = std::make_shared<std::promise<void>>();
  auto f = done->get_future();
  app.run_on_main([act, done] {
    act();
    done->set_value();
  });
  f.wait_for(std::chrono::seconds(2));
}

// Stops what must not outlive this image, then replaces the process with the executable on disk
// (the new version after an install). The same process id carries on, so the single-instance
// socket and the sidecar's port are free for the new image when it starts. When neither the
// running file's path nor the installed file will run, the previous executable kept by the
// install is put back, the app comes back (tray, keep-awake) and the error is returned; the
// caller starts the sidecar again.
Error restart_application(fw::App& app) {
  hide_tray_icon(app);
  auto services = app.state().get<ShellServices>();
  // Paused rather than shut down, so that a failed exec can start it again.
  sidecar::stop_sidecar_for_update(services->sidecar);
  release_keep_alive(app, true);
  auto exe = updater::running_executable_path();
  std::vector<std::string> args = own_arguments();
  if (args.empty() && exe) args.push_back(exe->string());
  // A driver's automation session cannot follow the process across exec; in automation mode the
  // new image would wait for a session that never comes and show no window.
  std::erase(args, std::string("--automation"));
  std::vector<std::filesystem::path> images;
  if (exe) images.push_back(*exe);
  auto installed = package_updater().install_target();
  if (installed && installed != exe) images.push_back(*installed);
  std::string error = updater::exec_first_image(images, args);
  // The installed file will not run: the version this process runs goes back in its place, so
  // that the app on disk starts again.
  if (installed) {
    if (auto err = updater::restore_previous_executable(*installed))
      error += "; restoring the previous executable failed: " + *err;
  }
  show_tray_icon(app);
  release_keep_alive(app, false);
  return error;
}

}  // namespace

updater::UpdaterHost updater_host(fw::App& app) {
  updater::UpdaterHost h;
  h.state = app.state().get<updater::UpdateState>().get();
  h.updater = &package_updater();
  h.emit = [&app](const std::string& event, const updater::ojson& payload) { app.emit(event, payload); };
  auto services = app.state().get<ShellServices>();
  h.stop_sidecar_for_update = [services] { sidecar::stop_sidecar_for_update(services->sidecar); };
  h.restart_sidecar = [services] { return sidecar::restart_sidecar(services->sidecar); };
  h.restart_app = [&app] { return restart_application(app); };
  h.configured_channel = [] { return config::read_config_update_channel(); };
  h.servers_configured = [] { return updater::update_servers_configured(); };
  return h;
}

void forget_previous_executable() {
  if (auto installed = package_updater().install_target()) updater::remove_previous_executable(*installed);
}

void start_background_update_check(fw::App& app) {
  if (!updater::update_servers_configured()) return;
  auto state = app.state().get<updater::UpdateState>();
  try {
    std::thread([&app, state] {
      updater::background_update_loop(
          *state, [&app](const std::string& e, const updater::ojson& p) { app.emit(e, p); }, kVersion);
    }).detach();
  } catch (const std::system_error& e) {
    fatal_error(std::string("failed to start the background update check: ") + e.what());
  }
}

}  // namespace kova::app
