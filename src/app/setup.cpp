/*
 * Brings the shell up on an App whose state already holds ShellServices: desktop integration
 * first, then keep-awake, the port guard, the sidecar, the update check and last the notch window.
 * The order counts: the port is checked before the sidecar starts, and the geometry becomes
 * managed state before the window is requested. The sidecar host built here gives the supervisor
 * its event output and its port guard.
 */
#include <cstdio>
#include <thread>

#include "src/app/port_guard.h"
#include "src/app/services.h"
#include "src/context/app_config.h"
#include "src/keepalive/keep_alive.h"
#include "src/notch/notch_geometry.h"
#include "src/platform/linux/webkit_startup_trace.h"

namespace kova::app {

namespace {

std::optional<notch::MonitorInfo> primary_monitor_info(fw::App& app) {
  auto m = app.primary_monitor();
  if (!m) return std::nullopt;
  return notch::MonitorInfo::from_logical(m->position.x, m->position.y, m->size.width, m->size.height, m->scale);
}

}  // namespace

sidecar::SidecarHost make_sidecar_host(fw::App& app, std::shared_ptr<sidecar::SidecarState> state) {
  sidecar::SidecarHost host;
  host.state = std::move(state);
  host.emit = [&app](const std::string& event, const nlohmann::ordered_json& payload) { app.emit(event, payload); };
  host.ensure_port_free = [&app] {
    if (port_is_free(context::kSidecarPort)) return;
    // The message box belongs to the main thread; a watchdog caller waits there until the exit.
    app.run_on_main([] { show_port_in_use_dialog(); });
    // Returning here would let a caller on another thread carry on as if the port were free.
    if (!app.on_main_thread())
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  };
  return host;
}

void setup_app(fw::App& app) {
  auto services = app.state().get<ShellServices>();
  // 1-2: scheme registration and tray come from the desktop integration.
  if (auto err = register_desktop_integration(app)) fatal_error("Failed to setup app: " + *err);

  app.state().get<keepalive::KeepAliveState>()->acquire();
  services->sidecar.ensure_port_free();
  sidecar::start_sidecar_at_setup(services->sidecar);
  platform::startup_trace("sidecar-spawned");
  // Reached only once the steps above have returned, so a start that ends in a fatal error there
  // keeps the previous executable.
  forget_previous_executable();
  start_background_update_check(app);

  notch::NotchGeometry g = notch::measure_notch_geometry(primary_monitor_info(app));
  std::fprintf(stderr, "%s\n", notch::notch_geometry_log_line(g).c_str());
  auto geometry = std::make_shared<notch::NotchGeometryState>();
  // The object is new, so g is stored; the voice hosts later fetch it by type to place and resize
  // the window.
  geometry->store_if_absent(g);
  app.state().manage(geometry);

  notch::NotchWindowSpec spec = notch::notch_window_spec(g);
  fw::WindowOptions o;
  o.label = spec.label;
  o.url = spec.page;
  o.title = spec.title;
  o.width = spec.width;
  o.height = spec.height;
  o.x = spec.x;
  o.y = spec.y;
  o.visible = false;
  o.focus = false;
  o.focusable = false;
  o.decorations = false;
  o.transparent = true;
  o.resizable = false;
  o.always_on_top = true;
  o.skip_taskbar = true;
  o.shadow = false;
  // Made once the main page has loaded, or earlier by the first call that needs it.
  app.defer_window(o, [g](fw::Window* w) {
    // The callback may run after setup_app has returned, hence g captured by value.
    if (w)
      std::fprintf(stderr, "%s\n", notch::notch_window_created_log_line(g).c_str());
    else
      std::fprintf(stderr, "Failed to create notch window: the window could not be created\n");
  });
}

}  // namespace kova::app
