#pragma once

// The platform-neutral application framework: builder, plugins, IPC dispatch, events, windows.
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "src/framework/acl.h"
#include "src/framework/args.h"
#include "src/framework/assets.h"
#include "src/framework/dropped_files.h"
#include "src/framework/page_script.h"
#include "src/framework/state_store.h"
#include "src/lib/fatal.h"

namespace kova::fw {

// What a page's call settles with: a JSON value, or the error text.
using Outcome = JsonResult;

// Settles a page's pending call exactly once; later calls are ignored. Copyable.
class Reply {
 public:
  using Sink = std::function<void(const Outcome&)>;
  Reply() = default;
  explicit Reply(Sink sink) : st_(std::make_shared<St>()) { st_->sink = std::move(sink); }
  void operator()(const Outcome& o) const {
    if (!st_ || st_->done.exchange(true)) return;
    if (st_->sink) st_->sink(o);
  }
  bool settled() const { return st_ && st_->done.load(); }

 private:
  struct St {
    std::atomic<bool> done{false};
    Sink sink;
  };
  std::shared_ptr<St> st_;
};

struct Invocation {
  std::string command;
  json args = json::object();
  bool bytes_payload = false;
  std::string window_label;
  bool local_page = true;
  // The same arguments with the page's key order, for commands that pass values on (event payloads).
  std::shared_ptr<const ordered_json> ordered_args;
  CallArgs call() const { return CallArgs{command, args, bytes_payload}; }
};

class App;
using CommandFn = std::function<void(App&, const Invocation&, Reply)>;

struct Plugin {
  std::string name;
  std::map<std::string, CommandFn> commands;
  std::function<void(App&)> on_setup;  // runs before the application's own setup step
  std::string page_script;             // added to every page of our origin at document start
};

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused };
struct WindowEvent {
  std::string label;
  WindowEventKind kind;
  bool prevent_close = false;  // set by the handler to keep the window open
};

enum class RunEventKind { Ready, ExitRequested, Exit };
struct RunEvent {
  RunEventKind kind;
  int exit_code = 0;
};

struct WindowOptions {
  std::string label = "main";
  std::string url = "index.html";
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height;
  std::optional<double> x, y;
  bool center = false;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  bool resizable = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool transparent = false;
  bool focusable = true;
  bool shadow = true;
};

struct Size {
  double width = 0, height = 0;
};
struct Position {
  double x = 0, y = 0;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void set_focus() = 0;
  virtual void unminimize() = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_minimized() const = 0;
  virtual void set_position(Position logical) = 0;
  virtual void set_size(Size logical) = 0;
  virtual Size inner_size() const = 0;  // logical pixels
  virtual Position outer_position() const = 0;
  virtual double scale_factor() const = 0;
  virtual std::string title() const = 0;
  virtual std::string url() const = 0;
  virtual void eval(const std::string& script) = 0;
};

struct Monitor {
  Position position;  // logical
  Size size;          // logical
  double scale = 1.0;
  std::string name;
};

struct ProductInfo {
  std::string name;
  std::string version;
  std::string identifier;
};

// What the built-in configuration gives the framework.
struct AppContext {
  ProductInfo product;
  WindowOptions main_window;
  std::shared_ptr<AssetProvider> assets;
  AccessTable acl;
  std::string scheme;       // the URI scheme our pages are served on: <scheme>://localhost/
  std::string folder_name;  // our folder in the user's data, cache and runtime folders
  std::string drop_event;   // the event that brings a window's page the files dropped on it
  // How the links that may go to the system's handler start ("https://", "mailto:").
  std::vector<std::string> outside_links;
  std::vector<std::string> opener_allow;  // URL globs for plugin:opener|open_url
  std::string shell_open_pattern;         // regex for plugin:shell|open
  std::string page_message_handler;       // the name the page posts its messages under
  std::vector<std::string> deep_link_schemes;
  json plugin_config = json::object();
  const unsigned char* icon_rgba = nullptr;  // 256 x 256 straight RGBA
  unsigned icon_width = 0, icon_height = 0;
};

// Remembers which events each window's page listens to, and queues the rest until it does.
class EventHub {
 public:
  // Per window: what a page that has not listened yet may still get, by count and by size.
  static constexpr std::size_t kMaxQueued = 256;
  static constexpr std::size_t kMaxQueuedBytes = 8u << 20;
  struct Pending {
    std::string event;
    std::shared_ptr<const std::string> payload;  // one copy for every window a broadcast waits in
    const std::string& payload_json() const { return *payload; }
  };
  // True when the event should be delivered now; otherwise it was queued (oldest dropped first
  // past the bounds; a payload larger than the whole bound is dropped).
  bool offer(const std::string& label, const std::string& event, std::shared_ptr<const std::string> payload_json);
  bool offer(const std::string& label, const std::string& event, const std::string& payload_json);
  // Marks a listener; returns the queued events of that name to deliver now, in order.
  std::vector<Pending> listen(const std::string& label, const std::string& event);
  bool listening(const std::string& label, const std::string& event) const;
  void unlisten(const std::string& label, const std::string& event);
  // A page started in the window: its listeners are forgotten, and so is what waited for the
  // page before it (what waited for the window's first page is kept for it).
  void reset_page(const std::string& label);
  // The window is gone: nothing waits for it any more.
  void drop_window(const std::string& label);
  std::size_t queued(const std::string& label) const;
  std::size_t queued_bytes(const std::string& label) const;

 private:
  struct Queue {
    std::deque<Pending> items;
    std::size_t bytes = 0;
    // a page listened since the last load began: what is left was its to take
    bool page_listened = false;
  };
  mutable std::mutex mu_;
  std::map<std::string, std::map<std::string, int>> listeners_;
  std::map<std::string, Queue> queue_;
};

struct PageCall;

class App {
 public:
  virtual ~App() = default;
  StateStore& state() { return *state_; }
  const AppContext& context() const { return ctx_; }

  EventHub& events() { return events_; }
  // The files dropped on each window, which its page may read.
  DroppedFiles& dropped_files() { return dropped_files_; }
  // Sends an event to every window's page (and the main window's, queued until it exists), or to one.
  virtual void emit(const std::string& event, const ordered_json& payload);
  virtual void emit_to(const std::string& label, const std::string& event, const ordered_json& payload);
  // Sends an event to a window's page only while it listens: a moment's event (a drop) must not
  // reach a page that listens later.
  void emit_live(const std::string& label, const std::string& event, const ordered_json& payload);
  // Hands an event to a window's page now.
  void deliver(const std::string& label, const std::string& event, const std::string& payload_json);
  // A message the page of window `label` posted. `own_page`: the window shows our own top-level
  // page; anything else, and any message without this launch's key, gets no answer.
  void receive_page_message(const std::string& label, bool own_page, std::string_view message);
  // This launch's key, known only to our own pages.
  const std::string& ipc_key() const { return ipc_key_; }
  // What runs at document start in window `label`'s pages: the page global, then the plugins'
  // scripts. `post` is the platform's post function (see page_script.h).
  std::string page_script(const std::string& label, std::string_view post) const;
  // Tells the pages whether crash reports are on.
  void set_crash_reports(bool on) { crash_reports_ = on; }
  // Registers the framework's own plugins (app, event, window).
  void add_core_plugins();
  // Runs `fn` on the main thread (inline when already there).
  virtual void run_on_main(std::function<void()> fn) = 0;
  virtual bool on_main_thread() const = 0;
  // Ends the event loop; the run handler sees Exit and the process ends with `code`.
  virtual void exit(int code) = 0;
  virtual Window* get_window(const std::string& label) = 0;
  virtual Window* create_window(const WindowOptions& options) = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;
  // A window made later, so it does not compete with the main window's start: once the main
  // window's page has loaded (create_deferred_windows), or at the first get_window of its label,
  // whichever comes first. Its label counts among window_labels() meanwhile, so events for it
  // wait in its queue. `created` runs once, with the window or null when it could not be made.
  void defer_window(const WindowOptions& options, std::function<void(Window*)> created = {});
  void create_deferred_windows();
  // Runs `fn` once on the main thread when the page of window `label` has settled (its scripts
  // have left it idle a moment), `max_wait_ms` after the call at the latest; at once where there
  // is no such page. For work that should not compete with a page's start.
  virtual void when_page_settled(const std::string& label, unsigned max_wait_ms, std::function<void()> fn);
  // Has the web process of window `label` give back the memory its pages no longer use (the engine
  // keeps it while the page is quiet). `done` runs on the main thread with the milliseconds it
  // took, or nothing where the platform cannot.
  virtual void release_page_memory(const std::string& label, std::function<void(std::optional<double>)> done) {
    done(std::nullopt);
  }
  // The current deep links (set from the command line or by a second launch).
  std::vector<std::string> deep_links() const {
    std::lock_guard<std::mutex> lock(links_mu_);
    return deep_links_;
  }
  void set_deep_links(std::vector<std::string> links) {
    std::lock_guard<std::mutex> lock(links_mu_);
    deep_links_ = std::move(links);
  }

  // IPC entry: routes one call to a plugin or the application's handler.
  void dispatch(const Invocation& inv, Reply reply);
  // Runs `fn` on the one background thread, in the order given: for work on what a page sent
  // that would hold the main loop for frames.
  virtual void run_in_background(std::function<void()> fn);

 protected:
  void route(const Invocation& inv, Reply reply);
  // For get_window: makes the deferred window of `label` now; null when none is waiting.
  Window* create_deferred_window(const std::string& label);
  // Labels of the windows still waiting to be made (main thread).
  std::vector<std::string> deferred_labels() const;

  friend class Builder;
  std::shared_ptr<StateStore> state_ = std::make_shared<StateStore>();
  AppContext ctx_;
  std::map<std::string, Plugin> plugins_;
  std::vector<std::string> plugin_order_;
  std::function<void(App&)> setup_;
  std::function<bool(App&, const Invocation&, Reply)> invoke_handler_;  // false: unknown command
  std::string ipc_key_ = new_ipc_key();
  bool crash_reports_ = false;
  std::function<void(App&, WindowEvent&)> window_handler_;
  EventHub events_;
  DroppedFiles dropped_files_;
  mutable std::mutex links_mu_;
  std::vector<std::string> deep_links_;

 private:
  struct Deferred {
    WindowOptions options;
    std::function<void(Window*)> created;
  };
  std::map<std::string, Deferred> deferred_;
  // Per window, the page messages read (or being read off the main thread) and not yet
  // dispatched: they go in the order the page sent them (main thread).
  struct Incoming {
    std::shared_ptr<PageCall> call;  // null once read: not ours, no answer
    bool read = false;
  };
  std::map<std::string, std::deque<std::shared_ptr<Incoming>>> incoming_;
  std::size_t incoming_bytes_ = 0;  // of messages being read off the main thread
  void dispatch_read(const std::string& label);
  void answer(const std::string& label, const PageCall& call);
};

class Builder {
 public:
  // A plugin under a name already registered replaces the earlier one.
  Builder& plugin(Plugin p);
  template <typename T>
  Builder& manage(std::shared_ptr<T> value) {
    if (!state_->manage<T>(std::move(value))) {
      fatal_exit(std::string("state for type ") + typeid(T).name() + " is already managed");
    }
    return *this;
  }
  Builder& setup(std::function<void(App&)> fn) {
    setup_ = std::move(fn);
    return *this;
  }
  Builder& invoke_handler(std::function<bool(App&, const Invocation&, Reply)> fn) {
    invoke_handler_ = std::move(fn);
    return *this;
  }
  Builder& on_window_event(std::function<void(App&, WindowEvent&)> fn) {
    window_handler_ = std::move(fn);
    return *this;
  }
  const std::vector<std::string>& plugin_order() const { return plugin_order_; }

  // Moves everything into `app` (a platform application).
  void apply_to(App& app, AppContext ctx);

 private:
  std::shared_ptr<StateStore> state_ = std::make_shared<StateStore>();
  std::map<std::string, Plugin> plugins_;
  std::vector<std::string> plugin_order_;
  std::function<void(App&)> setup_;
  std::function<bool(App&, const Invocation&, Reply)> invoke_handler_;
  std::function<void(App&, WindowEvent&)> window_handler_;
};

std::string not_found(const std::string& command);

}  // namespace kova::fw
