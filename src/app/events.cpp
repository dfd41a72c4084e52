/*
 * Turns window, run, tray and second-launch events into the shell's actions. Both paths that call
 * exit stop the sidecar first, and the Destroyed and Exit events stop it too, so stop_sidecar has
 * to bear repeated calls.
 */
#include "src/app/services.h"
#include "src/framework/scopes.h"
#include "src/keepalive/keep_alive.h"

namespace kova::app {

namespace {
void stop_sidecar_of(fw::App& app) { sidecar::stop_sidecar(app.state().get<ShellServices>()->sidecar); }
}  // namespace

void handle_window_event(fw::App& app, fw::WindowEvent& event) {
  // Closing any other window leaves the sidecar and the app running.
  if (event.label != "main") return;
  if (event.kind == fw::WindowEventKind::CloseRequested) {
    stop_sidecar_of(app);
    app.exit(0);
  } else if (event.kind == fw::WindowEventKind::Destroyed) {
    stop_sidecar_of(app);
  }
}

void handle_run_event(fw::App& app, const fw::RunEvent& event) {
  if (event.kind != fw::RunEventKind::Exit) return;
  stop_sidecar_of(app);
  app.state().get<keepalive::KeepAliveState>()->release();
}

void handle_tray_menu_event(fw::App& app, const std::string& id) {
  if (id == "quit") {
    stop_sidecar_of(app);
    app.exit(0);
  } else if (id == "show") {
    if (fw::Window* w = app.get_window("main")) {
      w->show();
      w->set_focus();
    }
  }
}

void handle_second_instance(fw::App& app, const std::vector<std::string>& argv, const std::string&) {
  std::vector<std::string> links = fw::deep_link_of_args(argv, app.context().deep_link_schemes);
  if (!links.empty()) {
    // Stored before the event goes out, so a page that asks for the links on hearing it finds
    // these.
    app.set_deep_links(links);
    app.emit("deep-link://new-url", fw::ordered_json(links));
  }
  // A second launch without links still brings the window forward.
  if (fw::Window* w = app.get_window("main")) {
    w->show();
    w->unminimize();
    w->set_focus();
  }
}

}  // namespace kova::app
