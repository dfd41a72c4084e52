// Typing on a real X server (Xvfb) into a window of another client, with the layouts and lock
// states people have: a second layout group active, Caps Lock, Num Lock.
#include <gtest/gtest.h>

#include "src/platform/linux/xtest_typer.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <gdk/gdk.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "src/platform/linux/testing/gtk_receiver.h"
#include "src/platform/linux/testing/helper_process.h"
#include "src/voice/coordinator.h"

namespace kova::platform {
namespace {

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80)
    out += static_cast<char>(c);
  else if (c < 0x800)
    out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
  else if (c < 0x10000)
    out += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
  else
    out += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
  return out;
}

// The character a receiving client reads from a key press ("" for Shift).
std::string read_key(XKeyEvent* key) {
  KeySym sym = NoSymbol;
  char buf[16];
  XLookupString(key, buf, sizeof buf, &sym, nullptr);
  if (sym == XK_Shift_L || sym == XK_Shift_R) return "";
  if (sym == XK_Return) return "\n";
  if (char32_t c = gdk_keyval_to_unicode(static_cast<guint>(sym))) return utf8(c);
  return "<" + std::to_string(sym) + ">";
}

// A receiving client in a process of its own, as an application is: a focused window that answers
// pings, as toolkits do, and is busy a while with each key (as on a loaded machine), before or after
// reading its character. Like them it reads a key's character from the mapping it fetches when it
// gets to the event; as plain Xlib does, it fetches the keymap at the first key it reads and hears
// of changes to it only from then on. Each character read goes to the pipe.
class SlowReceiver {
 public:
  enum class Busy { BeforeReading, AfterReading };
  SlowReceiver(const std::string& display, Busy busy) {
    int ready[2], out[2];
    if (pipe(ready) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(out[0]);
      run(display, busy, ready[1], out[1]);
      _exit(0);
    }
    close(ready[1]);
    close(out[1]);
    out_ = out[0];
    char c = 0;
    ready_ = read(ready[0], &c, 1) == 1;
    close(ready[0]);
  }
  ~SlowReceiver() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  bool ready() const { return ready_; }
  // What it has read, once that is as long as `expected` (or it stops reading for 20 s).
  std::string read_text(const std::string& expected) {
    std::string got;
    while (got.size() < expected.size()) {
      pollfd fd{out_, POLLIN, 0};
      if (poll(&fd, 1, 20000) <= 0) break;
      char buf[256];
      ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  static void run(const std::string& display, Busy busy, int ready, int out) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return;
    const Window root = DefaultRootWindow(d);
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    Atom ping = XInternAtom(d, "_NET_WM_PING", False);
    Window w = XCreateSimpleWindow(d, root, 0, 0, 200, 100, 0, 0, 0);
    XSetWMProtocols(d, w, &ping, 1);
    XSelectInput(d, w, KeyPressMask | StructureNotifyMask);
    XMapWindow(d, w);
    XEvent ev;
    do XNextEvent(d, &ev);
    while (ev.type != MapNotify);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    if (write(ready, "r", 1) != 1) return;
    for (;;) {
      XNextEvent(d, &ev);
      if (ev.type == MappingNotify) {
        XRefreshKeyboardMapping(&ev.xmapping);
      } else if (ev.type == ClientMessage && ev.xclient.message_type == protocols &&
                 static_cast<Atom>(ev.xclient.data.l[0]) == ping) {
        // The answer a window manager expects: the message back, on the root window.
        XEvent pong = ev;
        pong.xclient.window = root;
        XSendEvent(d, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &pong);
        XFlush(d);
      } else if (ev.type == KeyPress) {
        if (busy == Busy::BeforeReading) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::string text = read_key(&ev.xkey);
        if (busy == Busy::AfterReading) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!text.empty() && write(out, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return;
      }
    }
  }
  pid_t pid_ = -1;
  int out_ = -1;
  bool ready_ = false;
};

class TyperOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    auto xvfb = testing::find_program("Xvfb");
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(x_.start(*xvfb)) << "Xvfb did not start";
    display_ = x_.display;
    dpy_ = XOpenDisplay(display_.c_str());
    ASSERT_NE(dpy_, nullptr);
    // The receiving window: mapped, focused, reading keys.
    win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 200, 100, 0, 0, 0);
    XSelectInput(dpy_, win_, KeyPressMask | StructureNotifyMask);
    XMapWindow(dpy_, win_);
    XEvent ev;
    do XNextEvent(dpy_, &ev);
    while (ev.type != MapNotify);
    XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);
    XSync(dpy_, False);
  }
  void TearDown() override {
    if (dpy_) XCloseDisplay(dpy_);
    x_.stop();
  }
  // Loads a keymap of these layouts, one group each (for example "us+ru:2").
  void layouts(const char* symbols) {
    XkbComponentNamesRec names{};
    names.keycodes = const_cast<char*>("evdev");
    names.types = const_cast<char*>("complete");
    names.compat = const_cast<char*>("complete");
    std::string sym = std::string("pc+") + symbols + "+inet(evdev)";
    names.symbols = sym.data();
    XkbDescPtr xkb =
        XkbGetKeyboardByName(dpy_, XkbUseCoreKbd, &names, XkbGBN_AllComponentsMask, XkbGBN_AllComponentsMask, True);
    ASSERT_NE(xkb, nullptr) << symbols;
    XkbFreeKeyboard(xkb, 0, True);
    XSync(dpy_, False);
  }
  XkbStateRec state() {
    XkbStateRec st{};
    XkbGetState(dpy_, XkbUseCoreKbd, &st);
    return st;
  }
  // What the window has read, as text (Xlib's own translation of each key press).
  std::string received() {
    XSync(dpy_, False);
    std::string out;
    while (XPending(dpy_)) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.type != KeyPress) continue;
      out += read_key(&ev.xkey);
    }
    return out;
  }
  testing::Xvfb x_;
  std::string display_;
  Display* dpy_ = nullptr;
  Window win_ = 0;
};

TEST_F(TyperOnXvfb, TypesExactlyTheTextInEveryGroupAndLockState) {
  struct Case {
    const char* name;
    const char* symbols;
    unsigned group;
    unsigned locked_mods;
    const char* text;
  };
  const unsigned num_lock = XkbKeysymToModifiers(dpy_, XK_Num_Lock);
  const Case cases[] = {
      {"one layout", "us", 0, 0, "a,b Hello, World.\n"},
      {"second group locked", "us+ru:2", 1, 0, "a,b Hello фыв."},
      {"first group of two", "us+ru:2", 0, 0, "a,b фБ"},
      {"Caps Lock", "us", 0, LockMask, "aB. 1!x"},
      {"Caps Lock, second group", "us+ru:2", 1, LockMask, "aB.ф Ф, Й"},
      {"Caps Lock, a character off the layout", "us", 0, LockMask, "фЖé€"},
      {"Num Lock", "us", 0, num_lock, "1/7*q"},
      {"Greek second group, Caps Lock", "us+gr:2", 1, LockMask, "Hello αΒγ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    layouts(c.symbols);
    XkbLockGroup(dpy_, XkbUseCoreKbd, c.group);
    XkbLockModifiers(dpy_, XkbUseCoreKbd, LockMask | num_lock, c.locked_mods);
    XSync(dpy_, False);
    received();  // nothing left from the previous case
    auto made = XTestTyper::open(display_);
    ASSERT_TRUE(made);
    auto& typer = *made.value;
    auto plan = voice::typing_plan(c.text);
    ASSERT_EQ(typer->type(*plan.value), std::nullopt);
    EXPECT_EQ(received(), c.text);
    // The user's group and locks are as they were.
    XkbStateRec st = state();
    EXPECT_EQ(st.locked_group, c.group);
    EXPECT_EQ(st.locked_mods & (LockMask | num_lock), c.locked_mods);
    typer.reset();
  }
}

// A spare keycode gets a new character once every spare carries one, and is cleared by idle(): a
// receiver still busy with keys typed on it would read them with the new meaning, or none. One
// that fetches its keymap while spares are being given characters would never hear of the later
// ones, and read those keys as nothing.
TEST_F(TyperOnXvfb, AReceiverBusyWithEachKeyReadsExactlyWhatWasTyped) {
  std::string many;  // 120 characters off the layout, more than there are spare keycodes
  for (char32_t c = 0x4E00; c < 0x4E00 + 120 * 7; c += 7) many += utf8(c);
  struct Case {
    const char* name;
    std::vector<std::string> typings;  // one type() each, in a row
  };
  const Case cases[] = {
      {"more characters off the layout than spare keys", {many}},
      {"a few, cleared at once after the typing", {"Hello 世界\nsecond line"}},
      {"layout keys still being read when the spares get characters", {"Hello, world. ", many}},
  };
  layouts("us");
  for (auto busy : {SlowReceiver::Busy::BeforeReading, SlowReceiver::Busy::AfterReading}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) +
                   (busy == SlowReceiver::Busy::BeforeReading ? ", busy before reading" : ", busy after reading"));
      SlowReceiver receiver(display_, busy);
      ASSERT_TRUE(receiver.ready());
      auto made = XTestTyper::open(display_);
      ASSERT_TRUE(made);
      auto& typer = *made.value;
      std::string all;
      for (const auto& text : c.typings) {
        auto plan = voice::typing_plan(text);
        ASSERT_EQ(typer->type(*plan.value), std::nullopt);
        all += text;
      }
      typer->idle();
      EXPECT_EQ(receiver.read_text(all), all);
      typer.reset();
    }
  }
}

// A dictation's transcript of 900 Chinese characters, typed into a GTK application as real use
// has it, while the coordinator waits for the paste only 1 s: typing that has begun runs to its
// end, so the window gets the whole text and the notch says "done". A second text asked for
// meanwhile is refused at once instead of queueing.
TEST_F(TyperOnXvfb, ALongTranscriptIsTypedWholeIntoAGtkWindow) {
  layouts("us");
  std::string transcript;
  for (char32_t c = 0x4E00; transcript.size() < 900 * 3; c += 3) transcript += utf8(c);
  testing::GtkReceiver receiver(display_);
  ASSERT_TRUE(receiver.ready()) << "the GTK window did not get the focus";
  voice::TypingWorker worker([d = display_] { return XTestTyper::open(d); });

  struct Clip : voice::Clipboard {
    std::mutex mu;
    std::string text;
    Error set_text(const std::string& t) override {
      std::lock_guard<std::mutex> lock(mu);
      text = t;
      return std::nullopt;
    }
  };
  struct Host : voice::VoiceHost {
    voice::TypingWorker* worker = nullptr;
    Clip clipboard;
    std::mutex mu;
    std::vector<std::string> events;
    std::promise<void> ended;
    void notch_update(const std::string& type, const std::optional<std::string>& message) override {
      std::lock_guard<std::mutex> lock(mu);
      events.push_back(message ? type + ":" + *message : type);
      if (type == "voice_done" || type == "voice_error") ended.set_value();
    }
    void set_recording_tooltip(bool) override {}
    void set_recording_width() override {}
    Error post_paste(voice::PasteJob job) override {
      std::thread([this, job = std::move(job)]() mutable {
        voice::run_paste_job(std::move(job), clipboard, *worker);
      }).detach();
      return std::nullopt;
    }
  };
  struct Recorder : voice::VoiceRecorder {
    Error start_recording() override { return std::nullopt; }
    Result<voice::Recording> stop_recording() override { return voice::Recording(16000, 0.1f); }
    bool input_failed() override { return false; }
  };
  auto host = std::make_shared<Host>();
  host->worker = &worker;
  auto ended = host->ended.get_future();
  voice::CoordinatorOptions o;
  o.host = host;
  o.recorder = std::make_shared<voice::LockedRecorder>();
  o.recorder->recorder = std::make_unique<Recorder>();
  o.voice_active = std::make_shared<std::atomic<bool>>(false);
  o.reset_keys = std::make_shared<std::atomic<bool>>(false);
  o.injecting = std::make_shared<std::atomic<bool>>(false);
  o.start_transcription = [&transcript](voice::TranscriptionJob j) {
    j.reply.send(voice::CoordinatorMessage::done(j.id, transcript));
  };
  o.paste_timeout = std::chrono::milliseconds(1000);
  auto handle = voice::spawn_voice_coordinator(std::move(o));
  const auto t0 = std::chrono::steady_clock::now();
  handle.send(voice::CoordinatorMessage::hotkey(true, t0));
  handle.send(voice::CoordinatorMessage::hotkey(true, t0 + std::chrono::seconds(1)));

  // While it types, another text is refused.
  ASSERT_FALSE(receiver.read_text(3, std::chrono::milliseconds(20000)).empty()) << "nothing was typed";
  auto refused = std::make_shared<Error>();
  worker.submit({{voice::TypedUnit::Kind::Char, 'x'}}, nullptr, [refused](Error e) { *refused = e; });
  EXPECT_EQ(*refused, std::string(voice::kTypingBusy));

  ASSERT_EQ(ended.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(receiver.read_text(transcript.size()), transcript);
  {
    std::lock_guard<std::mutex> lock(host->mu);
    EXPECT_EQ(host->events, (std::vector<std::string>{"voice_recording", "voice_transcribing", "voice_done"}));
  }
  EXPECT_EQ(host->clipboard.text, transcript);
  std::printf("900 characters typed into a GTK window in %.1f s\n", std::chrono::duration<double>(took).count());
}

}  // namespace
}  // namespace kova::platform
