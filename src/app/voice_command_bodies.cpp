// Bodies of the voice commands: the dictation path and the shortcut voice path wired to this
// application.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "src/app/command_bodies.h"
#include "src/app/services.h"
#include "src/app/subsystem_states.h"
#include "src/platform/linux/global_shortcuts_x11.h"
#include "src/platform/linux/gtk_clipboard.h"
#include "src/platform/linux/hotkey_listener_x11.h"
#include "src/platform/linux/portaudio_capture.h"
#include "src/platform/linux/xtest_typer.h"
#include "src/voice/transcription_client.h"

namespace kova {

namespace {

// Main thread only. The clipboard is GTK's; the typing runs on a thread of its own with its own
// X connection, so that a long text never holds up the main loop.
struct Injection {
  platform::GtkTextClipboard clipboard;
  std::unique_ptr<voice::TypingWorker> worker;
};

// Must run on the main thread. The first successful call creates the worker and later calls reuse
// it; a failed call leaves the worker null, so the next one tries again. The pointer stays valid
// between calls because the object is static.
std::variant<Injection*, std::string> injection_on_main() {
  static Injection injection;
  if (!injection.worker) {
    GdkDisplay* display = gdk_display_get_default();
    // Typing goes through XTest, so a display of another GDK backend, such as Wayland, is refused
    // here like a missing one.
    if (!display || !GDK_IS_X11_DISPLAY(display)) return std::string("keyboard simulation: no X11 display");
    // GDK owns the returned string; the copy gives the opener lambda text of its own, whichever
    // thread calls it.
    std::string name = gdk_display_get_name(display);
    injection.worker = std::make_unique<voice::TypingWorker>([name] { return platform::XTestTyper::open(name); });
  }
  return &injection;
}

// Everything is posted to the main thread; nothing here waits for it.
class AppVoiceHost : public voice::VoiceHost {
 public:
  explicit AppVoiceHost(fw::App& app) : app_(app) {}

  // Without a message the key is left out rather than sent as null: the payload is then just
  // {"type": ...}.
  void notch_update(const std::string& type, const std::optional<std::string>& message) override {
    fw::ordered_json payload{{"type", type}};
    if (message) payload["message"] = *message;
    // The lambda captures the App through this local instead of `this`, so a posted task does not
    // depend on the host object still being alive.
    fw::App& app = app_;
    app_.run_on_main([&app, payload] {
      // Moving the window and emitting share one task, in this order, so the window has been
      // repositioned before the page is told to change.
      reposition_notch_window(*app.state().get<NotchGeometryState>(), notch_window_of(app).get());
      app.emit("notch:update", payload);
    });
  }
  void set_recording_tooltip(bool recording) override {
    fw::App& app = app_;
    app_.run_on_main([&app, recording] {
      auto services = app.state().get<ShellServices>();
      // The text is stored whatever the tray call below returns, since that result is discarded.
      services->tray_tooltip = tray_tooltip_for(recording);
      (void)set_global_voice_recording(services->tray.get(), recording);
    });
  }
  void set_recording_width() override {
    fw::App& app = app_;
    app_.run_on_main([&app] {
      auto state = app.state().get<NotchGeometryState>();
      // With no geometry stored there is no width to derive, and the window keeps its size.
      if (auto g = state->read()) (void)resize_notch_window(*state, notch_window_of(app).get(), notch_recording_width(*g));
    });
  }
  // An empty return value means only that the job was queued. How the paste went is reported later
  // through the job's own done callback, so callers must not read it as success.
  std::optional<std::string> post_paste(voice::PasteJob job) override {
    // The lambda is mutable because the job is moved out of it again when it runs; the task can
    // therefore run only once.
    app_.run_on_main([job = std::move(job)]() mutable {
      auto injection = injection_on_main();
      // On this path run_paste_job never receives the job, so done has to be called here or the
      // job's owner would hear nothing.
      if (auto* err = std::get_if<std::string>(&injection)) return job.done(*err);
      voice::run_paste_job(std::move(job), std::get<Injection*>(injection)->clipboard,
                           *std::get<Injection*>(injection)->worker);
    });
    return std::nullopt;
  }

 private:
  fw::App& app_;
};

// Built on the first call and bound to the App passed then; later calls return the same object and
// ignore their argument. The App must outlive every use of it.
const voice::NativeVoicePlatform& voice_platform(fw::App& app) {
  static const voice::NativeVoicePlatform p = [&app] {
    voice::NativeVoicePlatform v;
    v.spawn_listener = [] { return platform::spawn_hotkey_listener(); };
    // The return type is spelled out because the two branches return different types, a string and
    // a recorder, which the variant joins.
    v.start_recorder = []() -> std::variant<std::unique_ptr<voice::VoiceRecorder>, std::string> {
      auto r = voice::AudioRecorder::start(platform::make_portaudio_capture());
      if (auto* err = std::get_if<std::string>(&r)) return *err;
      // Moves the concrete recorder out of the variant and converts it to a pointer to the base
      // class.
      return std::unique_ptr<voice::VoiceRecorder>(std::move(std::get<std::unique_ptr<voice::AudioRecorder>>(r)));
    };
    v.host = std::make_shared<AppVoiceHost>(app);
    v.start_transcription = voice::start_transcription_thread;
    return v;
  }();
  return p;
}

// Counterpart of AppVoiceHost for the shortcut path. Notch updates are posted to the main thread,
// while voice commands are emitted directly on the calling thread.
class AppShortcutVoiceHost : public voice::ShortcutVoiceHost {
 public:
  explicit AppShortcutVoiceHost(fw::App& app) : app_(app) {}
  void notch_update(const std::string& type) override {
    fw::ordered_json payload{{"type", type}};
    // A recording starts its count at zero: the payload is {"type":"voice_recording","elapsed":0},
    // and other types carry no elapsed key.
    if (type == "voice_recording") payload["elapsed"] = 0;
    fw::App& app = app_;
    app_.run_on_main([&app, payload] {
      reposition_notch_window(*app.state().get<NotchGeometryState>(), notch_window_of(app).get());
      app.emit("notch:update", payload);
    });
  }
  void voice_command(const std::string& action) override {
    app_.emit("notch:voice_command", fw::ordered_json{{"action", action}});
  }

 private:
  fw::App& app_;
};

// The global-shortcut service; every shortcut it reports goes to the shortcut voice path.
voice::GlobalShortcuts& global_shortcuts(fw::App& app) {
  // Declared before the shortcuts because their callback uses it; statics are destroyed in reverse
  // order, so the host outlives the service that calls it.
  static AppShortcutVoiceHost host(app);
  static platform::X11GlobalShortcuts shortcuts([&app](const std::string&, bool escape, bool pressed) {
    // The state is looked up on each event, so VoiceHotkeyState must be managed before a shortcut
    // can fire.
    voice::on_voice_shortcut(*app.state().get<VoiceHotkeyState>(), host, escape, pressed);
  });
  return shortcuts;
}

// Turns the voice functions' convention, where an empty optional means success, into the command's
// outcome.
fw::Outcome from_error(const std::optional<std::string>& e) {
  return e ? fw::Outcome::failure(*e) : fw::Outcome::success();
}

}  // namespace

fw::Outcome body_init_native_voice(fw::App& app, const std::string& shortcut, const std::string& mode) {
  return from_error(voice::init_native_voice(*app.state().get<NativeVoiceState>(), voice_platform(app), shortcut, mode));
}

fw::Outcome body_shutdown_native_voice(fw::App& app) {
  voice::shutdown_native_voice(*app.state().get<NativeVoiceState>());
  return fw::Outcome::success();
}

fw::Outcome body_update_voice_hotkey(fw::App& app, const std::string& shortcut) {
  return from_error(voice::update_voice_hotkey(*app.state().get<NativeVoiceState>(), shortcut));
}

fw::Outcome body_update_voice_mode(fw::App& app, const std::string& mode) {
  voice::update_voice_mode(*app.state().get<NativeVoiceState>(), mode);
  return fw::Outcome::success();
}

// From here on the bodies use VoiceHotkeyState or the shortcut service, not the NativeVoiceState
// of the dictation bodies above.
fw::Outcome body_sync_voice_state(fw::App& app, bool recording, bool processing) {
  voice::sync_voice_state(*app.state().get<VoiceHotkeyState>(), recording, processing);
  return fw::Outcome::success();
}

fw::Outcome body_register_global_voice_hotkey(fw::App& app, const std::string& shortcut) {
  return from_error(
      voice::register_global_voice_hotkey(*app.state().get<VoiceHotkeyState>(), global_shortcuts(app), shortcut));
}

fw::Outcome body_unregister_global_voice_hotkey(fw::App& app) {
  return from_error(voice::unregister_global_voice_hotkey(*app.state().get<VoiceHotkeyState>(), global_shortcuts(app)));
}

fw::Outcome body_register_voice_cancel_hotkey(fw::App& app) {
  return from_error(voice::register_voice_cancel_hotkey(global_shortcuts(app)));
}

fw::Outcome body_unregister_voice_cancel_hotkey(fw::App& app) {
  voice::unregister_voice_cancel_hotkey(global_shortcuts(app));
  return fw::Outcome::success();
}

// Nothing here moves to the main thread, so the caller must already be on it. The reply comes
// either at once with the set-up error or from the completion callback, which holds its own copy
// because it may run after this returns.
void body_inject_text_via_clipboard(fw::App&, const std::string& text, fw::Reply reply) {
  auto injection = injection_on_main();
  if (auto* err = std::get_if<std::string>(&injection)) return reply(fw::Outcome::failure(*err));
  Injection* in = std::get<Injection*>(injection);
  voice::inject_text(text, in->clipboard, *in->worker, nullptr,
                     [reply](std::optional<std::string> err) { reply(from_error(err)); });
}

}  // namespace kova
