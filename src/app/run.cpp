#include "src/app/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "context/app_config.h"
#include "src/app/commands.h"
#include "src/app/port_guard.h"
#include "src/platform/linux/linux_app.h"
#include "src/platform/linux/plugins.h"

namespace kova::generated {
extern const fw::UiAssetTable kUiAssetTable;
extern const unsigned char* const kDefaultIconRgba;
}  // namespace kova::generated

namespace kova {

namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(101);
}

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
  int rc = pthread_create(&tid, &attr, [](void* p) -> void* {
    pthread_setname_np(pthread_self(), "build-app-ctx");
    auto* j = static_cast<ContextJob*>(p);
    j->result = make_app_context(*j->table, generated::kDefaultIconRgba);
    return nullptr;
  }, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(tid, nullptr);
  return std::move(job.result);
}

fw::Plugin named(const char* name) {
  fw::Plugin p;
  p.name = name;
  return p;
}

}  // namespace

[[noreturn]] void run(const std::vector<std::string>& argv) {
  bool automation = false;
  for (std::size_t i = 1; i < argv.size(); ++i)
    if (argv[i] == "--automation") automation = true;

  ensure_port_free();

  fw::Builder builder;
  builder.plugin(platform::make_deep_link_plugin());
  builder.plugin(named("updater"));
  builder.plugin(platform::make_opener_plugin());
  builder.plugin(platform::make_shell_plugin());
  builder.plugin(platform::make_dialog_plugin());
  builder.plugin(platform::make_os_plugin());
  builder.plugin(named("global-shortcut"));

  builder.invoke_handler([](fw::App& app, const fw::Invocation& inv, fw::Reply reply) {
    return handle_invoke(app, inv, std::move(reply));
  });

  fw::AppContext ctx = build_context_on_thread();
  auto app = std::make_unique<platform::LinuxApp>(platform::LinuxOptions{automation, argv});
  app->set_deep_links(platform::deep_links_from_args(argv, ctx.deep_link_schemes));
  builder.apply_to(*app, std::move(ctx));
  platform::LinuxApp* raw = app.release();  // lives until the process ends
  raw->run(nullptr);
}

}  // namespace kova
