/*
 * Builds the script that gives a page its `window.__KOVABOX__` global, and the random key that
 * script puts into its messages. A page's call goes out through `invoke` under a number and stays
 * in `pending` until `__settle` comes back with that number. Events come in through `__event` and
 * reach the functions that `listen` stored. C++ strings enter the script as JSON literals, except
 * the post expression, which goes in as code.
 */
#include "src/framework/page_script.h"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include "src/lib/fatal.h"

namespace kova::fw {

namespace {

// The system the pages are told they run on.
#if defined(__linux__)
constexpr const char* kPagePlatform = "linux";
#else
#error "no page platform name for this system"
#endif

}  // namespace

std::string new_ipc_key() {
  // sodium_init gives 1 when the library is already set up, so only a negative result is a failure
  // and repeated calls are fine.
  if (sodium_init() < 0) fatal_exit("failed to initialise the random source");
  unsigned char raw[24];
  randombytes_buf(raw, sizeof raw);
  // Two digits for each of the 24 bytes and one place for the closing NUL: 49 characters.
  char hex[sizeof raw * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  return hex;
}

std::string page_global_script(std::string_view post, const std::string& key, const std::string& label,
                               bool crash_reports) {
  using nlohmann::json;
  // Calls and listeners draw from one counter: the first `listen` on a new page takes 1 as its
  // handler id, and the call it makes takes 2. The handler is stored before that call is posted,
  // so an event that arrives ahead of the answer still finds it; a failed call removes it again.
  // `__event` loops over a copy, so a handler may unlisten while the event is delivered.
  // `__settle` and `__event` must be defined before the freeze, which lets no property be added.
  std::string s = R"JS((() => {
  "use strict";
  if (window.top !== window || window.__KOVABOX__) return;
  const key = )JS" +
                  json(key).dump() + R"JS(;
  const send = )JS" +
                  std::string(post) + R"JS(;
  if (!send) return;
  const post = (m) => send(JSON.stringify(m));
  let next = 1;
  const pending = new Map();
  const handlers = new Map();
  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    const id = next++;
    pending.set(id, { resolve, reject });
    try {
      if (typeof cmd !== "string") throw new TypeError("command name must be a string");
      const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      post(bytes ? { key, id, cmd, bytes: true } : { key, id, cmd, args: args === undefined ? {} : args });
    } catch (e) {
      pending.delete(id);
      reject(String((e && e.message) || e));
    }
  });
  const g = {
    label: )JS" + json(label).dump() +
                  R"JS(,
    platform: )JS" +
                  json(kPagePlatform).dump() + R"JS(,
    crashReports: )JS" +
                  std::string(crash_reports ? "true" : "false") + R"JS(,
    invoke,
    async listen(event, fn) {
      let set = handlers.get(event);
      if (!set) { set = new Map(); handlers.set(event, set); }
      const hid = next++;
      set.set(hid, fn);
      try {
        await invoke("plugin:event|listen", { event, handler: hid });
      } catch (e) {
        set.delete(hid);
        throw e;
      }
      return () => {
        const cur = handlers.get(event);
        if (cur && cur.delete(hid)) invoke("plugin:event|unlisten", { event, eventId: hid }).catch(() => {});
      };
    },
  };
  Object.defineProperty(g, "__settle", { value: (id, ok, value) => {
    const p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    if (ok) p.resolve(value); else p.reject(value);
  } });
  Object.defineProperty(g, "__event", { value: (event, payload) => {
    const set = handlers.get(event);
    if (!set) return;
    for (const fn of Array.from(set.values())) {
      try { fn(payload); } catch (e) { console.error(e); }
    }
  } });
  Object.freeze(g);
  Object.defineProperty(window, "__KOVABOX__", { value: g, writable: false, configurable: false, enumerable: false });
})();
)JS";
  return s;
}

}  // namespace kova::fw
