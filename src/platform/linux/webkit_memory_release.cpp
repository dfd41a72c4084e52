#include "src/platform/linux/webkit_memory_release.h"

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string_view>

#include "src/lib/safe_file.h"
#include "src/platform/linux/webkit_memory_release_message.h"

// The module's bytes, put in by webkit_memory_release_blob.S.
extern "C" const unsigned char kova_memory_release_module[];
extern "C" const unsigned char kova_memory_release_module_end[];

namespace kova::platform {

Result<std::string> write_memory_release_module(const std::string& runtime_dir) {
  const std::filesystem::path dir = std::filesystem::path(runtime_dir) / "web-process";
  const std::string_view bytes(reinterpret_cast<const char*>(kova_memory_release_module),
                               kova_memory_release_module_end - kova_memory_release_module);
  // The engine loads every module in the folder: it holds this one only. A web process of an
  // earlier run that still maps the old file keeps it, as the new one comes in by a rename.
  WriteOptions options;
  options.mode = 0700;
  if (auto err = write_file_atomic(dir / "memory-release.so", bytes, options))
    return Result<std::string>::failure(err->message);
  return Result<std::string>::success(dir.string());
}

void release_web_process_memory(WebKitWebView* view, std::function<void(std::optional<MemoryRelease>)> done) {
  using Done = std::function<void(std::optional<MemoryRelease>)>;
  if (!view) return done(std::nullopt);
  webkit_web_view_send_message_to_page(
      view, webkit_user_message_new(kReleaseMemoryMessage, nullptr), nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        g_autoptr(GError) err = nullptr;
        g_autoptr(WebKitUserMessage) reply =
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &err);
        std::optional<MemoryRelease> released;
        if (reply) {
          GVariant* params = webkit_user_message_get_parameters(reply);
          if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(bd)"))) {
            gboolean full = FALSE;
            double ms = 0;
            g_variant_get(params, "(bd)", &full, &ms);
            released = MemoryRelease{full != FALSE, ms};
          }
        }
        (*done)(released);
      },
      new Done(std::move(done)));
}

}  // namespace kova::platform
