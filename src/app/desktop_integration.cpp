#include <unistd.h>

#include <climits>
#include <cstdio>
#include <thread>

#include "src/app/services.h"
#include "src/app/url_scheme.h"
#include "src/platform/linux/icon_png.h"
#include "src/platform/linux/tray.h"

namespace kova {

namespace {

// The tray as the voice-recording command sees it; changes run on the main thread.
class TrayTarget : public TrayTooltipTarget {
 public:
  TrayTarget(fw::App& app, std::unique_ptr<platform::Tray> tray) : app_(app), tray_(std::move(tray)) {}
  Error set_tooltip(const std::string& text) override {
    if (app_.on_main_thread()) {
      tray_->set_tooltip(text);
    } else {
      platform::Tray* t = tray_.get();
      app_.run_on_main([t, text] { t->set_tooltip(text); });
    }
    return std::nullopt;
  }
  platform::Tray& tray() { return *tray_; }

 private:
  fw::App& app_;
  std::unique_ptr<platform::Tray> tray_;
};

std::optional<std::string> executable_path() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

std::optional<std::string> register_desktop_integration(fw::App& app) {
  const auto& ctx = app.context();
  // Pairing links are not worth refusing to start for: without the handler the app still runs.
  // Its files (each written and synced) go on a thread of their own, off the way to the first frame.
  // The tray is given the icon's pixels, so it does not wait for the themed copy.
  std::thread([schemes = ctx.deep_link_schemes, id = ctx.product.identifier, rgba = ctx.icon_rgba,
               w = ctx.icon_width, h = ctx.icon_height] {
    auto exe = executable_path();
    auto url_error = exe ? register_url_schemes(schemes, *exe, id)
                         : std::optional<std::string>("cannot find the path of the running executable");
    if (url_error) std::fprintf(stderr, "[url_scheme] pairing links will not open the app: %s\n", url_error->c_str());
    // The handler's Icon= and the tray's stand-in name this icon in the theme.
    std::string png;
    auto icon_error = platform::encode_icon_png(rgba, w, h, &png);
    if (!icon_error) icon_error = install_app_icon(id, w, png);
    if (icon_error) std::fprintf(stderr, "[url_scheme] the application icon is not installed: %s\n", icon_error->c_str());
  }).detach();

  platform::TrayOptions opts;
  opts.id = "main";
  opts.icon_rgba = ctx.icon_rgba;
  opts.icon_width = ctx.icon_width;
  opts.icon_height = ctx.icon_height;
  opts.fallback_icon_name = ctx.product.identifier;
  opts.tooltip = kTrayTooltipIdle;
  opts.items = {{"show", "Show Window"}, {"quit", "Quit Kovabox"}};
  opts.on_item = [&app](const std::string& id) { handle_tray_menu_event(app, id); };
  std::string err;
  auto tray = platform::Tray::create(std::move(opts), &err);
  // The window is the app; a missing tray icon is not worth refusing to start for.
  if (!tray) {
    std::fprintf(stderr, "[tray] no tray icon: %s\n", err.empty() ? "failed to create the tray icon" : err.c_str());
    return std::nullopt;
  }
  app.state().get<ShellServices>()->tray = std::make_unique<TrayTarget>(app, std::move(tray));
  return std::nullopt;
}

void hide_tray_icon(fw::App& app) {
  auto* target = dynamic_cast<TrayTarget*>(app.state().get<ShellServices>()->tray.get());
  if (!target) return;
  platform::Tray* t = &target->tray();
  if (app.on_main_thread()) t->set_visible(false);
  else app.run_on_main([t] { t->set_visible(false); });
}

}  // namespace kova
