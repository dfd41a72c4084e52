// The voice commands' host: the dictation path and the shortcut voice path wired to this
// application's notch window, tray and X11 pieces.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "src/app/services.h"
#include "src/notch/notch_window.h"
#include "src/platform/linux/gtk_clipboard.h"
#include "src/platform/linux/portaudio_capture.h"
#include "src/platform/linux/x11_global_shortcuts.h"
#include "src/platform/linux/x11_hotkey_listener.h"
#include "src/platform/linux/xtest_typer.h"
#include "src/voice/transcription_client.h"
#include "src/voice/voice_commands.h"

namespace kova::app {

namespace {

// Main thread only. The clipboard is GTK's; the typing runs on a thread of its own with its own
// X connection, so that a long text never holds up the main loop.
struct Injection {
  platform::GtkTextClipboard clipboard;
  std::unique_ptr<voice::TypingWorker> worker;
};

// Creates the typing worker on first success and hands out the same static object afterwards. A
// failure stores nothing, so a later call checks the display again. Main thread only, as it
// touches GDK.
Result<Injection*> injection_on_main() {
  static Injection injection;
  if (!injection.worker) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
      return Result<Injection*>::failure("keyboard simulation: no X11 display");
    // Copied because the string belongs to GDK, while the worker's opener keeps its own.
    std::string name = gdk_display_get_name(display);
    injection.worker = std::make_unique<voice::TypingWorker>([name] { return platform::XTestTyper::open(name); });
  }
  return &injection;
}

// Does not post itself to the main thread, unlike post_paste, so it has to be called there. A
// set-up failure goes to done at once; otherwise done is handed on to inject_text.
void inject_on_main(const std::string& text, voice::TypingWorker::Done done) {
  auto injection = injection_on_main();
  if (!injection) return done(injection.error);
  Injection* in = *injection.value;
  voice::inject_text(text, in->clipboard, *in->worker, nullptr, std::move(done));
}

// Everything is posted to the main thread; nothing here waits for it.
class AppVoiceHost : public voice::VoiceHost {
 public:
  explicit AppVoiceHost(fw::App& app) : app_(app) {}

  void notch_update(const std::string& type, const std::optional<std::string>& message) override {
    fw::ordered_json payload{{"type", type}};
    if (message) payload["message"] = *message;
    // Capturing this reference rather than `this` keeps the posted task independent of the host's
    // lifetime.
    fw::App& app = app_;
    app_.run_on_main([&app, payload] {
      // Repositioning precedes the emit within one task, so the page reacts in a window that has
      // already been placed.
      notch::reposition_notch_window(*app.state().get<notch::NotchGeometryState>(), notch::notch_window_of(app).get());
      app.emit("notch:update", payload);
    });
  }
  void set_recording_tooltip(bool recording) override {
    fw::App& app = app_;
    app_.run_on_main([&app, recording] {
      auto services = app.state().get<ShellServices>();
      services->tray_tooltip = config::tray_tooltip_for(recording);
      (void)config::set_global_voice_recording(services->tray.get(), recording);
    });
  }
  void set_recording_width() override {
    fw::App& app = app_;
    app_.run_on_main([&app] {
      auto state = app.state().get<notch::NotchGeometryState>();
      // An empty geometry state leaves the window's width as it is.
      if (auto g = state->read())
        (void)notch::resize_notch_window(*state, notch::notch_window_of(app).get(), notch::notch_recording_width(*g));
    });
  }
  // Returns before the paste has begun: no error here means queued, not pasted. Later failures
  // reach the caller through job.done.
  Error post_paste(voice::PasteJob job) override {
    // Mutable so that the job, which the lambda owns, can be moved on into run_paste_job.
    app_.run_on_main([job = std::move(job)]() mutable {
      auto injection = injection_on_main();
      // The job goes no further on this path, so its done callback is called here with the reason.
      if (!injection) return job.done(injection.error);
      Injection* in = *injection.value;
      voice::run_paste_job(std::move(job), in->clipboard, *in->worker);
    });
    return std::nullopt;
  }

 private:
  fw::App& app_;
};

// The first call fixes the App that the host refers to; later arguments are ignored and the same
// object is returned.
const voice::NativeVoicePlatform& voice_platform(fw::App& app) {
  static const voice::NativeVoicePlatform p = [&app] {
    voice::NativeVoicePlatform v;
    v.spawn_listener = [] { return platform::spawn_hotkey_listener(); };
    v.start_recorder = []() -> Result<std::unique_ptr<voice::VoiceRecorder>> {
      auto r = voice::AudioRecorder::start(platform::make_portaudio_capture());
      if (!r) return Result<std::unique_ptr<voice::VoiceRecorder>>::failure(r.error);
      // The recorder leaves the result by move and becomes a base-class pointer, the type the
      // platform's field returns.
      return std::unique_ptr<voice::VoiceRecorder>(std::move(*r.value));
    };
    v.host = std::make_shared<AppVoiceHost>(app);
    v.start_transcription = voice::start_transcription_thread;
    return v;
  }();
  return p;
}

class AppShortcutVoiceHost : public voice::ShortcutVoiceHost {
 public:
  explicit AppShortcutVoiceHost(fw::App& app) : app_(app) {}
  void notch_update(const std::string& type) override {
    fw::ordered_json payload{{"type", type}};
    // Only this type carries elapsed, starting at 0; for others the payload holds the type alone.
    if (type == "voice_recording") payload["elapsed"] = 0;
    fw::App& app = app_;
    app_.run_on_main([&app, payload] {
      notch::reposition_notch_window(*app.state().get<notch::NotchGeometryState>(), notch::notch_window_of(app).get());
      app.emit("notch:update", payload);
    });
  }
  void voice_command(const std::string& action) override {
    // Emitted on the calling thread, without the detour through the main thread that notch_update
    // takes.
    app_.emit("notch:voice_command", fw::ordered_json{{"action", action}});
  }

 private:
  fw::App& app_;
};

// The global-shortcut service; every shortcut it reports goes to the shortcut voice path.
voice::GlobalShortcuts& global_shortcuts(fw::App& app) {
  // Constructed before the shortcuts and so destroyed after them, which keeps the host valid for
  // their callback.
  static AppShortcutVoiceHost host(app);
  static platform::X11GlobalShortcuts shortcuts([&app](const std::string&, bool escape, bool pressed) {
    // The shortcut's text is dropped; the voice path decides from the escape and pressed flags and
    // its own state.
    voice::on_voice_shortcut(*app.state().get<voice::VoiceHotkeyState>(), host, escape, pressed);
  });
  return shortcuts;
}

}  // namespace

// Stores the functions without calling them, so no recorder, X11 connection or shortcut service is
// set up here. Each is created when a command first needs it, with the App that command passes.
voice::VoiceCommandHost voice_command_host() {
  voice::VoiceCommandHost h;
  h.dictation = voice_platform;
  h.shortcuts = global_shortcuts;
  h.inject_text = inject_on_main;
  return h;
}

}  // namespace kova::app
