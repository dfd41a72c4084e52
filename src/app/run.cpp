#include "src/app/run.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "src/app/commands.h"
#include "src/app/port_guard.h"
#include "src/app/services.h"
#include "src/context/app_config.h"
#include "src/framework/scopes.h"
#include "src/keepalive/keep_alive.h"
#include "src/lib/fatal.h"
#include "src/lib/log_output.h"
#include "src/lib/safe_file.h"
#include "src/platform/linux/dbus_power_inhibitor.h"
#include "src/platform/linux/gtk_app.h"
#include "src/platform/linux/gtk_plugins.h"
#include "src/platform/linux/unix_single_instance.h"
#include "src/platform/linux/webkit_startup_trace.h"
#include "src/sidecar/orphan_reaper.h"
#include "src/sidecar/process_tree.h"
#include "src/sidecar/tree_watcher.h"
#include "src/telemetry/page_plugin.h"
#include "src/telemetry/telemetry.h"
#include "ui_assets.h"

namespace kova::app {

namespace {

std::function<void(fw::App&)>* g_after_setup = nullptr;

struct ContextJob {
  const fw::UiAssetTable* table;
  fw::AppContext result;
};

// Builds the application context on a thread with an 8 MiB stack and waits for it.
fw::AppContext build_context_on_thread() {
  ContextJob job{&generated::kUiAssetTable, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t tid;
  int rc = pthread_create(
      &tid, &attr,
      [](void* p) -> void* {
        pthread_setname_np(pthread_self(), "build-app-ctx");
        auto* j = static_cast<ContextJob*>(p);
        j->result = context::make_app_context(*j->table, generated::kDefaultIconRgba);
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal_error(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(tid, nullptr);
  return std::move(job.result);
}

fw::Plugin named(const char* name) {
  fw::Plugin p;
  p.name = name;
  return p;
}

}  // namespace

[[noreturn]] void fatal_error(const std::string& message) { fatal_exit(message); }

void set_after_setup_hook(std::function<void(fw::App&)> hook) {
  g_after_setup = new std::function<void(fw::App&)>(std::move(hook));
}

[[noreturn]] void run(const std::vector<std::string>& argv) {
  // First: the sidecar (and the tree watcher) will share stdout and stderr and make them non-blocking.
  route_stdio_through_log_writer();
  // The shell's own executable also serves as the watcher of its sidecar's tree.
  if (argv.size() == 3 && argv[1] == sidecar::kTreeWatcherFlag) sidecar::run_sidecar_tree_watcher(argv[2]);
  platform::startup_trace("main");
  bool automation = false;
  for (std::size_t i = 1; i < argv.size(); ++i)
    if (argv[i] == "--automation") automation = true;

  // Every fatal end, crash reporting on or off, stops the sidecar and exits 101.
  telemetry::install_terminate_handler();
  static std::optional<telemetry::TelemetryGuard> guard = telemetry::init_telemetry();

  // A running instance takes this launch's arguments (a pairing link) and shows its window.
  std::string cwd;
  if (char* c = getcwd(nullptr, 0)) {
    cwd = c;
    free(c);
  }
  auto handed = platform::hand_over_to_running_instance(context::kFolderName, argv, cwd);
  if (!handed.ok()) {
    // Never the port box for a running instance of ours: the link would be lost without a word.
    std::fprintf(stderr, "Kovabox is already running, but %s.\n", handed.error.c_str());
    std::fflush(stderr);
    _exit(1);
  }
  if (*handed.value) {
    std::fflush(stderr);
    _exit(0);
  }
  ensure_port_free();
  // Temp files of atomic writes that were cut short (a crash, a kill) go before anything is written.
  if (auto kova = kova_home_dir()) remove_stale_temp_files(*kova);
  static fw::App* running = nullptr;
  static auto single_instance =
      platform::SingleInstanceServer::start(context::kFolderName, [](std::vector<std::string> args, std::string dir) {
        if (running) handle_second_instance(*running, args, dir);
      });
  if (!single_instance) std::fprintf(stderr, "single instance: %s\n", single_instance.error.c_str());

  // Daemons that double-fork away from the sidecar are handed to us, so its stop still finds them.
  if (!sidecar::become_child_subreaper()) std::fprintf(stderr, "cannot become the reaper of the sidecar's orphans\n");
  sidecar::start_orphan_reaper();
  // Whatever ends this process, the watcher then stops what the sidecar left.
  if (auto err = sidecar::start_sidecar_tree_watcher()) std::fprintf(stderr, "%s\n", err->c_str());

  fw::Builder builder;
  builder.plugin(platform::make_deep_link_plugin());
  builder.plugin(named("updater"));
  if (guard) builder.plugin(telemetry::make_sentry_plugin(guard->client()));
  builder.plugin(platform::make_opener_plugin(context::outside_link_starts()));
  builder.plugin(platform::make_shell_plugin());
  builder.plugin(platform::make_dialog_plugin());
  builder.plugin(platform::make_os_plugin());
  builder.plugin(named("global-shortcut"));

  builder.manage(std::make_shared<voice::NativeVoiceState>());
  builder.manage(std::make_shared<updater::UpdateState>());
  auto sidecar_state = std::make_shared<sidecar::SidecarState>();
  builder.manage(sidecar_state);
  builder.manage(std::make_shared<voice::VoiceHotkeyState>());
  platform::DbusInhibitorOptions inhibitor;
  inhibitor.who = context::kProductName;
  inhibitor.why = std::string(context::kProductName) + " is running";
  builder.manage(std::make_shared<keepalive::KeepAliveState>(platform::make_dbus_inhibitor(std::move(inhibitor))));
  auto services = std::make_shared<ShellServices>();
  builder.manage(services);

  set_fatal_cleanup([sidecar_state] {
    sidecar::SidecarHost host;
    host.state = sidecar_state;
    if (!sidecar::stop_sidecar_at_fatal_end(host, std::chrono::seconds(2)))
      std::fprintf(stderr, "the sidecar record is busy; the sidecar ends with the process\n");
  });
  builder.setup([](fw::App& app) {
    setup_app(app);
    if (g_after_setup) (*g_after_setup)(app);
  });
  builder.invoke_handler([](fw::App& app, const fw::Invocation& inv, fw::Reply reply) {
    return handle_invoke(app, inv, std::move(reply));
  });
  builder.on_window_event([](fw::App& app, fw::WindowEvent& ev) { handle_window_event(app, ev); });

  fw::AppContext ctx = build_context_on_thread();
  auto* app = new platform::LinuxApp(platform::LinuxOptions{automation, argv});  // lives until the process ends
  app->set_crash_reports(guard.has_value());
  app->set_deep_links(fw::deep_links_from_args(argv, ctx.deep_link_schemes));
  builder.apply_to(*app, std::move(ctx));
  services->sidecar = make_sidecar_host(*app, sidecar_state);
  running = app;
  app->set_on_display_lost([app] { handle_run_event(*app, {fw::RunEventKind::Exit, 1}); });
  app->run([](fw::App& a, const fw::RunEvent& ev) { handle_run_event(a, ev); });
}

}  // namespace kova::app
