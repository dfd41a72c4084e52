// Capture devices on a real web view (Xvfb) with WebKit's mock microphone and camera: the page of
// our own origin in the main window gets the microphone, with the composer recorder's constraints;
// the camera, the screen, another window and another origin get nothing. A view nobody answers
// for (as before) gets nothing either, which is why the shell must answer.
#include "src/platform/linux/webkit_media_permission.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "src/platform/linux/testing/gtk_display.h"

namespace kova::platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kOwn = "http://localhost";

class MediaPermission : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::start_gtk_on_xvfb(x_, skip_); }
  static void TearDownTestSuite() { x_.stop(); }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
  }

  struct Answering {
    bool main_window;
  };

  // Loads a page at `base` in a fresh view (answered as `answering`, or not at all) and runs
  // getUserMedia with `constraints`: the track kinds it got, or the error's name.
  static std::string capture(const char* base, const char* constraints, const Answering* answering) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    if (answering)
      g_signal_connect(view, "permission-request",
                       G_CALLBACK(+[](WebKitWebView* v, WebKitPermissionRequest* r, gpointer a) -> gboolean {
                         return answer_media_request(v, r, static_cast<const Answering*>(a)->main_window, kOwn);
                       }),
                       const_cast<Answering*>(answering));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    const std::string page = std::string(
                                 "<!doctype html><title>wait</title><script>"
                                 "const md = navigator.mediaDevices;"
                                 "(md ? md.getUserMedia(") +
                             constraints +
                             ").then((s) => { const k = s.getTracks().map((t) => t.kind).join(',');"
                             " s.getTracks().forEach((t) => t.stop()); return k; }, (e) => e.name)"
                             " : Promise.resolve('no mediaDevices')).then((r) => { document.title = 'got:' + r; });"
                             "</script>";
    webkit_web_view_load_html(view, page.c_str(), base);
    std::string got = "no answer";
    for (auto give_up = Clock::now() + std::chrono::seconds(30); Clock::now() < give_up;) {
      const char* title = webkit_web_view_get_title(view);
      if (title && std::string(title).rfind("got:", 0) == 0) {
        got = title + 4;
        break;
      }
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(milliseconds(1));
    }
    gtk_widget_destroy(window);
    return got;
  }

  static inline testing::Xvfb x_;
  static inline std::string skip_;
};

TEST_F(MediaPermission, OnlyTheMicrophoneForOurPageInTheMainWindow) {
  const Answering main{true}, other_window{false};
  const char* recorder = "{ audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true } }";
  struct Case {
    const char* name;
    const char* base;
    const char* constraints;
    const Answering* answering;
    const char* expected;
  };
  const Case cases[] = {
      {"the recorder in the main window", "http://localhost/", recorder, &main, "audio"},
      {"nobody answers", "http://localhost/", recorder, nullptr, "NotAllowedError"},
      {"the camera", "http://localhost/", "{ video: true }", &main, "NotAllowedError"},
      {"microphone and camera", "http://localhost/", "{ audio: true, video: true }", &main, "NotAllowedError"},
      {"another window", "http://localhost/", recorder, &other_window, "NotAllowedError"},
      {"another origin", "http://127.0.0.1/", recorder, &main, "NotAllowedError"},
      {"another port of our host", "http://localhost:8080/", recorder, &main, "NotAllowedError"},
  };
  for (const auto& c : cases) EXPECT_EQ(capture(c.base, c.constraints, c.answering), c.expected) << c.name;
}

}  // namespace
}  // namespace kova::platform
