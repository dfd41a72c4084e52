/*
 * Builds the app, event and window plugins, each a table from command name to handler. A handler
 * reads its arguments from the invocation, acts on the App or one of its windows, and settles the
 * reply with a value or an error text. Event commands subscribe the calling window or send events
 * out; window commands share one wrapper that finds the window first. Argument errors are replied
 * before anything is changed or emitted.
 */
#include "src/framework/core_plugins.h"

namespace kova::fw {

namespace {

// The value is captured by copy, so the handler does not depend on the ProductInfo it was built
// from.
CommandFn constant(ordered_json value) {
  return [value](App&, const Invocation&, Reply r) { r(Outcome::success(value)); };
}

void listen(App& app, const Invocation& inv, Reply reply) {
  auto event = read_string(inv.call(), "event");
  if (!event.ok()) return reply(Outcome::failure(event.error));
  // The handler number is only echoed in the reply, as 0 when absent; the subscription goes by
  // window label and event name.
  auto handler = read_opt_u32(inv.call(), "handler", 0);
  if (!handler.ok()) return reply(Outcome::failure(handler.error));
  auto queued = app.events().listen(inv.window_label, *event.value);
  reply(Outcome::success(*handler.value));
  // Events handed back by the subscription go out after the reply, in the order received.
  for (const auto& p : queued) app.deliver(inv.window_label, p.event, p.payload_json());
}

void unlisten(App& app, const Invocation& inv, Reply reply) {
  auto event = read_string(inv.call(), "event");
  if (!event.ok()) return reply(Outcome::failure(event.error));
  app.events().unlisten(inv.window_label, *event.value);
  reply(Outcome::success());
}

void emit(App& app, const Invocation& inv, Reply reply, bool targeted) {
  auto event = read_string(inv.call(), "event");
  if (!event.ok()) return reply(Outcome::failure(event.error));
  ordered_json payload = nullptr;
  // The ordered arguments are preferred because ordered_json keeps members in the order they were
  // sent. If they are an object without a payload, the payload stays null and args is not
  // consulted.
  if (inv.ordered_args && inv.ordered_args->is_object()) {
    auto found = inv.ordered_args->find("payload");
    if (found != inv.ordered_args->end()) payload = *found;
  } else if (inv.args.is_object() && inv.args.contains("payload")) {
    payload = ordered_json(inv.args["payload"]);
  }
  if (targeted) {
    // The target may be a plain string or an object with a label: "main" and {"label": "main"}
    // mean the same. A label that is not a string is an error reported under "target".
    auto target = inv.args.is_object() ? inv.args.value("target", json()) : json();
    std::string label;
    if (target.is_string()) {
      label = target.get<std::string>();
    } else {
      auto named = read_opt_string_in(inv.call(), "target", target, "label");
      if (!named.ok()) return reply(Outcome::failure(named.error));
      label = named.value->value_or("");
    }
    // With no target, or one without a label, the event goes out through emit just as in the
    // untargeted command.
    if (label.empty())
      app.emit(*event.value, payload);
    else
      app.emit_to(label, *event.value, payload);
  } else {
    app.emit(*event.value, payload);
  }
  reply(Outcome::success());
}

}  // namespace

Plugin make_app_plugin(const ProductInfo& product) {
  Plugin p;
  p.name = "app";
  p.commands["name"] = constant(product.name);
  p.commands["version"] = constant(product.version);
  p.commands["identifier"] = constant(product.identifier);
  p.commands["framework_version"] = constant("1.0.0");
  p.commands["bundle_type"] = constant(nullptr);
  return p;
}

Plugin make_event_plugin() {
  Plugin p;
  p.name = "event";
  p.commands["listen"] = listen;
  p.commands["unlisten"] = unlisten;
  p.commands["emit"] = [](App& app, const Invocation& i, Reply r) { emit(app, i, r, false); };
  p.commands["emit_to"] = [](App& app, const Invocation& i, Reply r) { emit(app, i, r, true); };
  return p;
}

Plugin make_window_plugin() {
  Plugin p;
  p.name = "window";
  // add is used only while p is being built. The stored handler captures just fn, by copy, so it
  // stays valid after p is returned.
  auto add = [&p](const char* cmd, std::function<ordered_json(Window&)> fn) {
    p.commands[cmd] = [fn](App& app, const Invocation& i, Reply r) {
      // A string label selects the window; if it is missing or of another type, the calling window
      // is meant.
      std::string label = i.args.is_object() && i.args.value("label", json()).is_string()
                              ? i.args["label"].get<std::string>()
                              : i.window_label;
      Window* w = app.get_window(label);
      // The lookup can give null, so fn is reached only with an existing window.
      if (!w) return r(Outcome::failure("window not found"));
      r(Outcome::success(fn(*w)));
    };
  };
  add("show", [](Window& w) {
    w.show();
    return ordered_json(nullptr);
  });
  add("hide", [](Window& w) {
    w.hide();
    return ordered_json(nullptr);
  });
  add("is_visible", [](Window& w) { return ordered_json(w.is_visible()); });
  add("is_minimized", [](Window& w) { return ordered_json(w.is_minimized()); });
  add("title", [](Window& w) { return ordered_json(w.title()); });
  add("scale_factor", [](Window& w) { return ordered_json(w.scale_factor()); });
  add("inner_size", [](Window& w) {
    auto s = w.inner_size();
    // Sizes are multiplied by the scale factor: 800 by 600 at a factor of 2 is reported as 1600 by
    // 1200. The position below is scaled the same way.
    return ordered_json{{"width", s.width * w.scale_factor()}, {"height", s.height * w.scale_factor()}};
  });
  add("outer_position", [](Window& w) {
    auto p = w.outer_position();
    return ordered_json{{"x", p.x * w.scale_factor()}, {"y", p.y * w.scale_factor()}};
  });
  return p;
}

}  // namespace kova::fw
