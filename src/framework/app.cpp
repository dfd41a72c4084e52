/*
 * Carries calls from the pages to commands and events back to the pages. A page message is read at
 * once or on a background thread, waits its turn in its window's queue, goes through route() to a
 * plugin or the application's handler, and is answered by a script run in that window. Events pass
 * through EventHub, which holds them until a page listens. The hub guards its state with a mutex;
 * the message queues have none and are worked on from the main loop.
 */
#include "src/framework/app.h"

#include <algorithm>

#include "src/framework/core_plugins.h"
#include "src/framework/page_message.h"
#include "src/lib/serial_thread.h"

namespace kova::fw {

std::string not_found(const std::string& command) { return "Command " + command + " not found"; }

// Returns true when the caller should deliver the event now. False means it was queued for a later
// listen(), or dropped because it is too large.
bool EventHub::offer(const std::string& label, const std::string& event,
                     std::shared_ptr<const std::string> payload_json) {
  std::lock_guard<std::mutex> lock(mu_);
  auto l = listeners_.find(label);
  if (l != listeners_.end()) {
    auto e = l->second.find(event);
    if (e != l->second.end() && e->second > 0) return true;
  }
  std::size_t size = event.size() + payload_json->size();
  // An event above the whole budget is dropped before anything is evicted; otherwise it would
  // empty the queue and still not fit.
  if (size > kMaxQueuedBytes) return false;
  auto& q = queue_[label];
  // The oldest events give way until both the count and the bytes fit. The loop ends at the latest
  // with an empty queue, where bytes is 0 and size alone is within the limit.
  while (!q.items.empty() && (q.items.size() >= kMaxQueued || q.bytes + size > kMaxQueuedBytes)) {
    q.bytes -= q.items.front().event.size() + q.items.front().payload->size();
    q.items.pop_front();
  }
  q.items.push_back({event, std::move(payload_json)});
  q.bytes += size;
  return false;
}

bool EventHub::offer(const std::string& label, const std::string& event, const std::string& payload_json) {
  return offer(label, event, std::make_shared<const std::string>(payload_json));
}

// Counts the listener and hands over the waiting events of that name, oldest first. Both happen
// under one lock, so a concurrent offer() is either in the returned list or told to deliver
// directly.
std::vector<EventHub::Pending> EventHub::listen(const std::string& label, const std::string& event) {
  std::lock_guard<std::mutex> lock(mu_);
  ++listeners_[label][event];
  std::vector<Pending> ready;
  // Makes a queue record even when nothing waits, so that reset_page() can see that this page
  // listened.
  auto q = queue_.try_emplace(label).first;
  q->second.page_listened = true;
  auto& items = q->second.items;
  for (auto it = items.begin(); it != items.end();) {
    if (it->event == event) {
      // Must come before the move below, which leaves the payload pointer empty.
      q->second.bytes -= it->event.size() + it->payload->size();
      ready.push_back(std::move(*it));
      it = items.erase(it);
    } else {
      ++it;
    }
  }
  return ready;
}

bool EventHub::listening(const std::string& label, const std::string& event) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto l = listeners_.find(label);
  if (l == listeners_.end()) return false;
  auto e = l->second.find(event);
  return e != l->second.end() && e->second > 0;
}

// Listeners are counted: after two listen() calls the event stays live until the second
// unlisten(). Unknown windows and events are ignored.
void EventHub::unlisten(const std::string& label, const std::string& event) {
  std::lock_guard<std::mutex> lock(mu_);
  auto l = listeners_.find(label);
  if (l == listeners_.end()) return;
  auto e = l->second.find(event);
  if (e != l->second.end() && --e->second <= 0) l->second.erase(e);
}

void EventHub::reset_page(const std::string& label) {
  std::lock_guard<std::mutex> lock(mu_);
  listeners_.erase(label);
  // A load reports its start more than once, and a driven view loads a blank page first: only
  // a page that listened had its chance at the queue; until one has, it waits for the next.
  auto q = queue_.find(label);
  if (q == queue_.end() || !q->second.page_listened) return;
  q->second.items.clear();
  q->second.bytes = 0;
  // Events queued from here on survive further starts until the next page listens.
  q->second.page_listened = false;
}

// Unlike reset_page(), this discards the queue whether or not a page has listened.
void EventHub::drop_window(const std::string& label) {
  std::lock_guard<std::mutex> lock(mu_);
  listeners_.erase(label);
  queue_.erase(label);
}

std::size_t EventHub::queued(const std::string& label) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto q = queue_.find(label);
  return q == queue_.end() ? 0 : q->second.items.size();
}

std::size_t EventHub::queued_bytes(const std::string& label) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto q = queue_.find(label);
  return q == queue_.end() ? 0 : q->second.bytes;
}

void App::dispatch(const Invocation& inv, Reply reply) {
  // A command that throws answers with the error; the shell keeps answering.
  try {
    // route() gets its own copy of the reply, so this one is still there for the handlers below.
    route(inv, reply);
  } catch (const std::exception& e) {
    reply(Outcome::failure("command " + inv.command + " failed: " + e.what()));
  } catch (...) {
    reply(Outcome::failure("command " + inv.command + " failed"));
  }
}

void App::route(const Invocation& inv, Reply reply) {
  static const std::string kPrefix = "plugin:";
  // rfind with position 0 looks at the start alone, so "plugin:" further inside a name does not
  // count.
  if (inv.command.rfind(kPrefix, 0) == 0) {
    // Only commands that some plugin answers are granted: a grant for a missing one is refused
    // like any other, so a later plugin of that name opens nothing by surprise.
    const CommandFn* found = nullptr;
    // "plugin:shell|open" leaves "shell|open", which splits into plugin "shell" and command
    // "open". Without a bar nothing is found and the call is refused.
    std::string rest = inv.command.substr(kPrefix.size());
    std::size_t bar = rest.find('|');
    if (bar != std::string::npos) {
      auto p = plugins_.find(rest.substr(0, bar));
      if (p != plugins_.end()) {
        auto c = p->second.commands.find(rest.substr(bar + 1));
        if (c != p->second.commands.end()) found = &c->second;
      }
    }
    if (!found) return reply(Outcome::failure(acl_refusal(inv.command)));
    if (auto refusal = ctx_.acl.check(inv.command, inv.window_label, inv.local_page)) {
      reply(Outcome::failure(*refusal));
      return;
    }
    (*found)(*this, inv, reply);
    return;
  }
  // The handler returns false for a command it does not know; with no handler set, every such
  // command is answered as not found.
  if (!invoke_handler_ || !invoke_handler_(*this, inv, reply)) reply(Outcome::failure(not_found(inv.command)));
}

void App::emit_to(const std::string& label, const std::string& event, const ordered_json& payload) {
  // The payload is turned into text here because the caller's object may be gone when the main
  // loop runs the task. The shared pointer lets the queue keep that text without copying it.
  auto text = std::make_shared<const std::string>(page_json(payload));
  run_on_main([this, label, event, text] {
    // Only a window that is there or still to be made can take it.
    std::vector<std::string> labels = window_labels();
    // The main window's label passes even before that window exists, so early events wait for it.
    if (label != ctx_.main_window.label && std::find(labels.begin(), labels.end(), label) == labels.end()) return;
    if (events_.offer(label, event, text)) deliver(label, event, *text);
  });
}

// For events that are of use at the moment alone: without a listener the event is dropped, not
// queued.
void App::emit_live(const std::string& label, const std::string& event, const ordered_json& payload) {
  std::string text = page_json(payload);
  run_on_main([this, label, event, text] {
    if (events_.listening(label, event)) deliver(label, event, text);
  });
}

void App::emit(const std::string& event, const ordered_json& payload) {
  auto text = std::make_shared<const std::string>(page_json(payload));
  run_on_main([this, event, text] {
    std::vector<std::string> labels = window_labels();
    if (std::find(labels.begin(), labels.end(), ctx_.main_window.label) == labels.end())
      labels.push_back(ctx_.main_window.label);  // queued for a main window that is not there yet
    for (const auto& label : labels)
      if (events_.offer(label, event, text)) deliver(label, event, *text);
  });
}

// Does nothing if the window has closed in the meantime.
void App::deliver(const std::string& label, const std::string& event, const std::string& payload_json) {
  if (Window* w = get_window(label)) w->eval(event_script(event, payload_json));
}

namespace {

// Reading a message of this size or less costs the main loop well under a frame.
constexpr std::size_t kMainThreadReadBytes = 64u << 10;
// Messages being read off the main thread at once, in bytes; a page that sends more meanwhile
// gets refusals.
constexpr std::size_t kMaxBackgroundReadBytes = 16u << 20;

}  // namespace

void App::run_in_background(std::function<void()> fn) {
  // Never destroyed: the thread may still be waiting when the process exits.
  static auto* thread = new SerialThread("page-messages");
  thread->post(std::move(fn));
}

void App::answer(const std::string& label, const PageCall& call) {
  long long id = call.id;
  // Keeps the label and the call id, not a window pointer: a command may reply later, from another
  // thread or after the window has closed, so the window is looked up again on the main loop.
  Reply reply([this, label, id](const Outcome& o) {
    std::string script = settle_script(id, o);
    run_on_main([this, label, script] {
      if (Window* w = get_window(label)) w->eval(script);
    });
  });
  if (call.refusal) return reply(Outcome::failure(*call.refusal));
  dispatch(call.invocation, reply);
}

// Keeps the messages of a window in order of arrival although large ones are read elsewhere.
// Messages from foreign pages are dropped without an answer.
void App::receive_page_message(const std::string& label, bool own_page, std::string_view message) {
  if (!own_page) return;
  auto& queue = incoming_[label];
  // The direct path needs an empty queue, or a small message would overtake a large one that is
  // still being read.
  if (queue.empty() && message.size() <= kMainThreadReadBytes) {
    if (auto call = read_page_message(message, ipc_key_, label)) answer(label, *call);
    return;
  }
  // Taking the place in the queue before reading is what fixes the order.
  auto entry = std::make_shared<Incoming>();
  queue.push_back(entry);
  if (message.size() <= kMainThreadReadBytes || message.size() > kMaxPageMessage) {
    // Small, or refused unread: in order behind what is still being read.
    if (auto call = read_page_message(message, ipc_key_, label))
      entry->call = std::make_shared<PageCall>(std::move(*call));
    // Set even when no call could be read, or this entry would block those behind it.
    entry->read = true;
    return dispatch_read(label);
  }
  if (incoming_bytes_ + message.size() > kMaxBackgroundReadBytes) {
    // Reads just the first 64 KiB, enough work for the main loop, to learn which call to refuse.
    // If that yields no call, no answer is sent.
    if (auto call = read_page_message(message.substr(0, kMainThreadReadBytes), ipc_key_, label)) {
      call->refusal =
          "IPC message refused: " + std::to_string(incoming_bytes_) + " bytes of earlier messages are still being read";
      entry->call = std::make_shared<PageCall>(std::move(*call));
    }
    entry->read = true;
    return dispatch_read(label);
  }
  // Added here and taken off again in the main loop task below, so the counter needs no lock.
  incoming_bytes_ += message.size();
  // The view may not outlive this call, so the thread gets its own copy of the text.
  run_in_background([this, label, entry, text = std::string(message)] {
    std::shared_ptr<PageCall> call;
    if (auto read = read_page_message(text, ipc_key_, label)) call = std::make_shared<PageCall>(std::move(*read));
    run_on_main([this, label, entry, call, size = text.size()] {
      incoming_bytes_ -= size;
      entry->call = call;
      entry->read = true;
      dispatch_read(label);
    });
  });
}

// Answers from the front and stops at the first entry still being read. If large A is followed by
// small B, B waits; once A is read, A and then B are answered.
void App::dispatch_read(const std::string& label) {
  auto it = incoming_.find(label);
  if (it == incoming_.end()) return;
  auto& queue = it->second;
  while (!queue.empty() && queue.front()->read) {
    auto entry = std::move(queue.front());
    // Off the queue before the command runs, so a message arriving during it does not find this
    // entry in front.
    queue.pop_front();
    if (entry->call) answer(label, *entry->call);
  }
}

// The global script comes first, then the plugins' scripts in the order they were registered with
// the builder.
std::string App::page_script(const std::string& label, std::string_view post) const {
  std::string s = page_global_script(post, ipc_key_, label, crash_reports_);
  for (const auto& name : plugin_order_) {
    auto it = plugins_.find(name);
    if (it != plugins_.end() && !it->second.page_script.empty()) s += "\n" + it->second.page_script;
  }
  return s;
}

// Keeps the options until the window is needed. A window that exists is left alone, and deferring
// a label twice keeps the later options.
void App::defer_window(const WindowOptions& options, std::function<void(Window*)> created) {
  if (get_window(options.label)) return;
  deferred_[options.label] = Deferred{options, std::move(created)};
}

Window* App::create_deferred_window(const std::string& label) {
  auto it = deferred_.find(label);
  if (it == deferred_.end()) return nullptr;
  Deferred d = std::move(it->second);
  deferred_.erase(it);  // first, so a get_window from inside create_window cannot recurse
  Window* w = create_window(d.options);
  if (d.created) d.created(w);
  return w;
}

// Takes the first entry afresh each round, because creating a window erases its entry and the
// callback may defer others.
void App::create_deferred_windows() {
  while (!deferred_.empty()) create_deferred_window(deferred_.begin()->first);
}

// This version ignores the label and the number and simply hands the function to the main loop.
void App::when_page_settled(const std::string&, unsigned, std::function<void()> fn) { run_on_main(std::move(fn)); }

std::vector<std::string> App::deferred_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, _] : deferred_) labels.push_back(label);
  return labels;
}

// Has to run after Builder::apply_to(), which sets the product data used here and replaces the
// whole plugin map. A core plugin takes the place of a builder plugin of the same name.
void App::add_core_plugins() {
  for (Plugin p : {make_app_plugin(ctx_.product), make_event_plugin(), make_window_plugin()}) {
    // Copied first, since the move below takes the name along with the plugin.
    std::string name = p.name;
    plugins_[name] = std::move(p);
  }
}

// Registering a name again replaces the plugin but keeps its first place in the script order.
Builder& Builder::plugin(Plugin p) {
  std::string name = p.name;
  if (plugins_.count(name) == 0) plugin_order_.push_back(name);
  plugins_[name] = std::move(p);
  return *this;
}

// Moves the plugins and handlers out, so a builder can set up one App; state_ is assigned without
// a move.
void Builder::apply_to(App& app, AppContext ctx) {
  app.state_ = state_;
  app.ctx_ = std::move(ctx);
  app.plugins_ = std::move(plugins_);
  app.plugin_order_ = std::move(plugin_order_);
  app.setup_ = std::move(setup_);
  app.invoke_handler_ = std::move(invoke_handler_);
  app.window_handler_ = std::move(window_handler_);
}

}  // namespace kova::fw
