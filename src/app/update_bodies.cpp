// Bodies of the update commands and the background check: the updater with this shell's
// sidecar, tray and restart.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <system_error>
#include <thread>

#include "src/context/app_config.h"
#include "src/app/command_bodies.h"
#include "src/app/services.h"
#include "src/config/kova_config.h"
#include "src/keepalive/keep_alive.h"
#include "src/updater/background_check.h"
#include "src/updater/restart_image.h"
#include "src/updater/update_commands.h"

namespace kova {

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

HttpsPackageUpdater& package_updater() {
  static HttpsPackageUpdater updater(kVersion);
  return updater;
}

// Keep-awake is held and let go on the main thread.
void release_keep_alive(fw::App& app, bool release) {
  auto keep = app.state().get<KeepAliveState>();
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
// running file's path nor the installed file will run, the app comes back (tray, keep-awake) and
// the error is returned; the caller starts the sidecar again.
std::optional<std::string> restart_application(fw::App& app) {
  hide_tray_icon(app);
  auto services = app.state().get<ShellServices>();
  // Paused rather than shut down, so that a failed exec can start it again.
  stop_sidecar_for_update(services->sidecar);
  release_keep_alive(app, true);
  auto exe = running_executable_path();
  std::vector<std::string> args = own_arguments();
  if (args.empty() && exe) args.push_back(exe->string());
  // A driver's automation session cannot follow the process across exec; in automation mode the
  // new image would wait for a session that never comes and show no window.
  std::erase(args, std::string("--automation"));
  std::vector<std::filesystem::path> images;
  if (exe) images.push_back(*exe);
  if (auto installed = package_updater().install_target()) images.push_back(*installed);
  std::string error = exec_first_image(images, args);
  show_tray_icon(app);
  release_keep_alive(app, false);
  return error;
}

UpdaterHost host_of(fw::App& app) {
  UpdaterHost h;
  h.state = app.state().get<UpdateState>().get();
  h.updater = &package_updater();
  h.emit = [&app](const std::string& event, const ojson& payload) { app.emit(event, payload); };
  auto services = app.state().get<ShellServices>();
  h.stop_sidecar_for_update = [services] { stop_sidecar_for_update(services->sidecar); };
  h.restart_sidecar = [services] { return restart_sidecar(services->sidecar); };
  h.restart_app = [&app] { return restart_application(app); };
  h.configured_channel = [] { return read_config_update_channel(); };
  return h;
}

fw::Outcome outcome(UpdateCommandResult r) {
  return r.ok ? fw::Outcome::success(std::move(r.value)) : fw::Outcome::failure(std::move(r.error));
}

}  // namespace

fw::Outcome body_check_for_update(fw::App& app, const OptString& channel, const OptString& request_id,
                                  const OptString& source) {
  return outcome(check_for_update(host_of(app), channel, request_id, source));
}

fw::Outcome body_download_update(fw::App& app, const std::string& download_request_id, const std::string& channel,
                                 const std::string& expected_version, const OptString& candidate_request_id,
                                 const OptString& candidate_checked_at) {
  return outcome(download_update(host_of(app), download_request_id, channel, expected_version, candidate_request_id,
                                 candidate_checked_at));
}

void body_install_update(fw::App& app, fw::Reply reply, const std::string& install_request_id,
                         const std::string& channel, const std::string& expected_version,
                         const OptString& candidate_request_id, const OptString& candidate_checked_at) {
  reply(outcome(install_update(host_of(app), install_request_id, channel, expected_version, candidate_request_id,
                               candidate_checked_at)));
}

void body_install_and_restart(fw::App& app, fw::Reply reply, const std::string& channel,
                              const std::string& expected_version) {
  reply(outcome(install_and_restart(host_of(app), channel, expected_version)));
}

fw::Outcome body_clear_downloaded(fw::App& app) { return outcome(clear_downloaded(host_of(app))); }

void body_restart_app(fw::App& app, fw::Reply reply) { reply(outcome(restart_app(host_of(app)))); }

void start_background_update_check(fw::App& app) {
  auto state = app.state().get<UpdateState>();
  try {
    std::thread([&app, state] {
      background_update_loop(*state, [&app](const std::string& e, const ojson& p) { app.emit(e, p); }, kVersion);
    }).detach();
  } catch (const std::system_error& e) {
    fatal_error(std::string("failed to start the background update check: ") + e.what());
  }
}

}  // namespace kova
