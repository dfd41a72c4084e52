#include <unistd.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

#include "src/app/services.h"
#include "src/platform/linux/freedesktop_link_handler.h"
#include "src/platform/linux/gdk_icon_png.h"
#include "src/platform/linux/sni_tray.h"
#include "src/platform/linux/webkit_startup_trace.h"

namespace kova::app {

namespace {

// The tray as the voice-recording command and the updater see it. The icon itself comes a moment
// after setup (see register_desktop_integration); what is asked of it before then is kept and
// applied when it comes. Changes run on the main thread.
class TrayTarget : public config::TrayTooltipTarget {
 public:
  explicit TrayTarget(fw::App& app) : app_(app) {}
  // The command runs on the main thread and hears of a failure; the voice coordinator's
  // changes come from its own thread and go on without waiting.
  Error set_tooltip(const std::string& text) override {
    if (app_.on_main_thread()) return apply_tooltip(text);
    app_.run_on_main([this, text] { apply_tooltip(text); });
    return std::nullopt;
  }
  void set_visible(bool visible) {
    on_main([this, visible] {
      visible_ = visible;
      if (tray_) tray_->set_visible(visible);
    });
  }
  // Main thread.
  void create(platform::TrayOptions opts) {
    if (tooltip_) opts.tooltip = *tooltip_;
    auto created = platform::Tray::create(std::move(opts));
    // The window is the app; a missing tray icon is not worth refusing to start for.
    if (!created) {
      std::fprintf(stderr, "[tray] no tray icon: %s\n",
                   created.error.empty() ? "failed to create the tray icon" : created.error.c_str());
      return;
    }
    tray_ = std::move(*created.value);
    if (!visible_) tray_->set_visible(false);
  }

 private:
  void on_main(std::function<void()> fn) {
    if (app_.on_main_thread())
      fn();
    else
      app_.run_on_main(std::move(fn));
  }

  Error apply_tooltip(const std::string& text) {
    tooltip_ = text;
    if (!tray_) return std::nullopt;
    return tray_->set_tooltip(text);
  }

  fw::App& app_;
  std::unique_ptr<platform::Tray> tray_;
  std::optional<std::string> tooltip_;
  bool visible_ = true;
};

std::optional<std::string> executable_path() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

Error register_desktop_integration(fw::App& app) {
  const auto& ctx = app.context();
  auto target = std::make_unique<TrayTarget>(app);
  TrayTarget* tray = target.get();
  app.state().get<ShellServices>()->tray = std::move(target);

  platform::TrayOptions opts;
  opts.id = "main";
  opts.icon_rgba = ctx.icon_rgba;
  opts.icon_width = ctx.icon_width;
  opts.icon_height = ctx.icon_height;
  opts.fallback_icon_name = ctx.product.identifier;
  opts.runtime_folder_name = ctx.folder_name;
  opts.tooltip = config::kTrayTooltipIdle;
  opts.items = {{"show", "Show Window"}, {"quit", "Quit Kovabox"}};
  opts.on_item = [&app](const std::string& id) { handle_tray_menu_event(app, id); };

  // Encoding the icon and writing the files (each synced) take tens of milliseconds: a thread of
  // their own does them, off the way to the first frame, and hands the icon to the main thread
  // for the tray. Pairing links are not worth refusing to start for: without the handler the app
  // still runs.
  auto job = [&app, tray, opts = std::move(opts), schemes = ctx.deep_link_schemes, id = ctx.product.identifier,
              name = ctx.product.name]() mutable {
    auto png = platform::encode_icon_png(opts.icon_rgba, opts.icon_width, opts.icon_height);
    // The handler's Icon= and the tray's stand-in name this icon in the theme.
    Error icon_error = png ? platform::install_app_icon(id, opts.icon_width, *png.value) : Error(png.error);
    if (icon_error)
      std::fprintf(stderr, "[url_scheme] the application icon is not installed: %s\n", icon_error->c_str());
    if (png) opts.icon_png = std::move(*png.value);
    app.run_on_main([tray, opts = std::move(opts)]() mutable {
      tray->create(std::move(opts));
      platform::startup_trace("tray");
    });
    auto exe = executable_path();
    auto url_error = exe ? platform::register_url_schemes(schemes, *exe, id, name)
                         : Error("cannot find the path of the running executable");
    if (url_error) std::fprintf(stderr, "[url_scheme] pairing links will not open the app: %s\n", url_error->c_str());
  };
  auto shared = std::make_shared<decltype(job)>(std::move(job));
  try {
    std::thread([shared] { (*shared)(); }).detach();
  } catch (const std::system_error&) {
    (*shared)();  // no thread to spare: done here, as before
  }
  return std::nullopt;
}

void hide_tray_icon(fw::App& app) {
  auto* target = dynamic_cast<TrayTarget*>(app.state().get<ShellServices>()->tray.get());
  if (target) target->set_visible(false);
}

void show_tray_icon(fw::App& app) {
  auto* target = dynamic_cast<TrayTarget*>(app.state().get<ShellServices>()->tray.get());
  if (target) target->set_visible(true);
}

}  // namespace kova::app
