#include "src/framework/app.h"

#include <algorithm>

#include "src/framework/core_plugins.h"
#include "src/framework/page_message.h"

namespace kova::fw {

std::string not_found(const std::string& command) { return "Command " + command + " not found"; }

bool EventHub::offer(const std::string& label, const std::string& event, const std::string& payload) {
  std::lock_guard<std::mutex> lock(mu_);
  auto l = listeners_.find(label);
  if (l != listeners_.end()) {
    auto e = l->second.find(event);
    if (e != l->second.end() && e->second > 0) return true;
  }
  auto& q = queue_[label];
  if (q.size() >= kMaxQueued) q.pop_front();
  q.push_back({event, payload});
  return false;
}

std::vector<EventHub::Pending> EventHub::listen(const std::string& label, const std::string& event) {
  std::lock_guard<std::mutex> lock(mu_);
  ++listeners_[label][event];
  std::vector<Pending> ready;
  auto& q = queue_[label];
  for (auto it = q.begin(); it != q.end();) {
    if (it->event == event) {
      ready.push_back(std::move(*it));
      it = q.erase(it);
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
}

std::size_t EventHub::queued(const std::string& label) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto q = queue_.find(label);
  return q == queue_.end() ? 0 : q->second.size();
}

void App::dispatch(const Invocation& inv, Reply reply) {
  // A command that throws answers with the error; the shell keeps answering.
  try {
    route(inv, reply);
  } catch (const std::exception& e) {
    reply(Outcome::failure("command " + inv.command + " failed: " + e.what()));
  } catch (...) {
    reply(Outcome::failure("command " + inv.command + " failed"));
  }
}

void App::route(const Invocation& inv, Reply reply) {
  static const std::string kPrefix = "plugin:";
  if (inv.command.rfind(kPrefix, 0) == 0) {
    // Only commands that some plugin answers are granted: a grant for a missing one is refused
    // like any other, so a later plugin of that name opens nothing by surprise.
    const CommandFn* found = nullptr;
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
  if (!invoke_handler_ || !invoke_handler_(*this, inv, reply)) reply(Outcome::failure(not_found(inv.command)));
}

void App::emit_to(const std::string& label, const std::string& event, const ordered_json& payload) {
  std::string text = page_json(payload);
  run_on_main([this, label, event, text] {
    if (events_.offer(label, event, text)) deliver(label, event, text);
  });
}

void App::emit_live(const std::string& label, const std::string& event, const ordered_json& payload) {
  std::string text = page_json(payload);
  run_on_main([this, label, event, text] {
    if (events_.listening(label, event)) deliver(label, event, text);
  });
}

void App::emit(const std::string& event, const ordered_json& payload) {
  std::string text = page_json(payload);
  run_on_main([this, event, text] {
    std::vector<std::string> labels = window_labels();
    if (std::find(labels.begin(), labels.end(), ctx_.main_window.label) == labels.end())
      labels.push_back(ctx_.main_window.label);  // queued for a main window that is not there yet
    for (const auto& label : labels)
      if (events_.offer(label, event, text)) deliver(label, event, text);
  });
}

void App::deliver(const std::string& label, const std::string& event, const std::string& payload_json) {
  if (Window* w = get_window(label)) w->eval(event_script(event, payload_json));
}

void App::receive_page_message(const std::string& label, bool own_page, std::string_view message) {
  if (!own_page) return;
  auto call = read_page_message(message, ipc_key_, label);
  if (!call) return;
  long long id = call->id;
  Reply reply([this, label, id](const Outcome& o) {
    std::string script = settle_script(id, o);
    run_on_main([this, label, script] {
      if (Window* w = get_window(label)) w->eval(script);
    });
  });
  if (call->refusal) return reply(Outcome::failure(*call->refusal));
  dispatch(call->invocation, reply);
}

std::string App::page_script(const std::string& label, std::string_view post) const {
  std::string s = page_global_script(post, ipc_key_, label, crash_reports_);
  for (const auto& name : plugin_order_) {
    auto it = plugins_.find(name);
    if (it != plugins_.end() && !it->second.page_script.empty()) s += "\n" + it->second.page_script;
  }
  return s;
}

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

void App::create_deferred_windows() {
  while (!deferred_.empty()) create_deferred_window(deferred_.begin()->first);
}

void App::when_page_settled(const std::string&, unsigned, std::function<void()> fn) { run_on_main(std::move(fn)); }

std::vector<std::string> App::deferred_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, _] : deferred_) labels.push_back(label);
  return labels;
}

void App::add_core_plugins() {
  for (Plugin p : {make_app_plugin(ctx_.product), make_event_plugin(), make_window_plugin()}) {
    std::string name = p.name;
    plugins_[name] = std::move(p);
  }
}

Builder& Builder::plugin(Plugin p) {
  std::string name = p.name;
  if (plugins_.count(name) == 0) plugin_order_.push_back(name);
  plugins_[name] = std::move(p);
  return *this;
}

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
