/*
 * Gathers the built-in settings into the one context object the framework starts from.
 * make_app_context combines the product names, the main window, the packed assets, the plugin
 * settings and the rules from the capabilities code. The list of outside links lives here and
 * those rules are derived from it, so a change to the list reaches both the opener and the shell
 * command.
 */
#include "src/context/app_config.h"

#include "src/context/capabilities.h"

#ifndef KOVA_UPDATE_ENDPOINT
// Used when the build defines no endpoint of its own; the key below works the same way.
#define KOVA_UPDATE_ENDPOINT "https://downloads.kovabox.dev/downloads/kovabox/update/stable.json"
#endif
#ifndef KOVA_UPDATE_PUBKEY
#define KOVA_UPDATE_PUBKEY                                                                                             \
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDAwMDAwMDAwMDAwMDAwMDAKUldRQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQU" \
  "FBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUEK"
#endif

namespace kova::context {

const std::vector<std::string>& outside_link_starts() {
  // Built on the first call and kept until exit, so the returned reference stays valid. Its order
  // carries over into the opener scope and the shell pattern.
  static const std::vector<std::string> starts = {"mailto:", "tel:", "http://", "https://"};
  return starts;
}

fw::WindowOptions main_window_options() {
  fw::WindowOptions w;
  w.label = "main";
  w.url = "index.html";
  w.title = kProductName;
  w.width = 960;
  w.height = 700;
  w.min_width = 600;
  w.min_height = 400;
  w.center = true;
  return w;
}

fw::json plugin_settings() {
  fw::json s = fw::json::object();  // nlohmann::json keeps object keys sorted
  // In nlohmann::json a braced list of pairs that start with a string becomes an object, other
  // lists an array. This line gives {"desktop":{"schemes":["kova-pair"]}}; dropping a brace level
  // can change the shape.
  s["deep-link"] = {{"desktop", {{"schemes", {kDeepLinkScheme}}}}};
  s["shell"] = {{"open", true}};
  s["updater"] = {{"endpoints", {KOVA_UPDATE_ENDPOINT}}, {"pubkey", KOVA_UPDATE_PUBKEY}};
  return s;
}

fw::AppContext make_app_context(const fw::UiAssetTable& table, const unsigned char* icon_rgba) {
  fw::AppContext ctx;
  ctx.product = {kProductName, kVersion, kIdentifier};
  ctx.main_window = main_window_options();
  ctx.assets = std::make_shared<fw::AssetProvider>(table);
  ctx.acl = build_access_table();
  ctx.scheme = kAppScheme;
  ctx.folder_name = kFolderName;
  ctx.drop_event = kDropEvent;
  ctx.outside_links = outside_link_starts();
  ctx.opener_allow = opener_url_scope();
  ctx.shell_open_pattern = shell_open_pattern();
  ctx.page_message_handler = kPageMessageHandler;
  ctx.deep_link_schemes = {kDeepLinkScheme};
  ctx.plugin_config = plugin_settings();
  ctx.icon_rgba = icon_rgba;
  // The bare pointer carries no size, so the buffer must hold 256 * 256 * 4 = 262144 bytes.
  ctx.icon_width = 256;
  ctx.icon_height = 256;
  return ctx;
}

}  // namespace kova::context
