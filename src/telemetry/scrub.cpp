#include "src/telemetry/scrub.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <re2/re2.h>

namespace kova {
namespace {

// RE2's \w and \s are ASCII-only, so the rules spell out the Unicode classes.
// Word character: letters, marks, decimal and letter numbers, connector
// punctuation, the two join controls, and the circled/squared Latin letters
// that Unicode also counts as alphabetic.
#define KOVA_UNICODE_WORD                                                      \
  R"(\p{L}\p{M}\p{Nd}\p{Nl}\p{Pc}\x{200C}\x{200D}\x{24B6}-\x{24E9})"           \
  R"(\x{1F130}-\x{1F149}\x{1F150}-\x{1F169}\x{1F170}-\x{1F189})"
// White space: the ASCII controls, NEL and the separator categories.
#define KOVA_UNICODE_SPACE R"(\t\n\x0B\f\r\x{85}\p{Z})"

struct Rule {
  const char* pattern;
  const char* replacement;  // RE2 rewrite: \1 is a group, \\ a backslash
};

constexpr Rule kRules[] = {
    // Anthropic keys, then OpenAI keys.
    {R"(sk-ant-[A-Za-z0-9_\-]+)", "sk-ant-***"},
    {R"(sk-[A-Za-z0-9]{20,})", "sk-***"},
    {R"(Bearer[)" KOVA_UNICODE_SPACE R"(]+[A-Za-z0-9._\-]+)", "Bearer ***"},
    {R"([A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]{8,})", "<jwt>"},
    // The key word and the separator run stay as written; a quote that opens
    // the value goes with it unless the separator run already took it.
    {R"((?i)(token|password|secret|api[_\-]?key)([":=)" KOVA_UNICODE_SPACE
     R"(]+)["']?[A-Za-z0-9._\-]{6,})",
     R"(\1\2***)"},
    {R"(/Users/[^/"'`)" KOVA_UNICODE_SPACE R"(]+)", "/Users/<user>"},
    {R"(/home/[^/"'`)" KOVA_UNICODE_SPACE R"(]+)", "/home/<user>"},
    {R"([A-Z]:\\Users\\[^\\"'`)" KOVA_UNICODE_SPACE R"(]+)", R"(C:\\Users\\<user>)"},
    {R"([)" KOVA_UNICODE_WORD R"(.+\-]+@[)" KOVA_UNICODE_WORD R"(\-]+\.[)" KOVA_UNICODE_WORD
     R"(.\-]+)",
     "<email>"},
};

struct CompiledRule {
  std::unique_ptr<RE2> re;
  std::string replacement;
};

// Built once; never destroyed, so a report sent while the process exits
// cannot meet a half-destroyed table.
const std::vector<CompiledRule>& scrub_rules() {
  static const std::vector<CompiledRule>* rules = [] {
    auto* out = new std::vector<CompiledRule>;
    RE2::Options options;
    options.set_log_errors(false);
    for (const Rule& rule : kRules) {
      auto re = std::make_unique<RE2>(rule.pattern, options);
      std::string error;
      if (!re->ok() || !re->CheckRewriteString(rule.replacement, &error)) {
        std::fprintf(stderr, "scrub rule regex: %s\n", re->ok() ? error.c_str() : re->error().c_str());
        std::_Exit(101);
      }
      out->push_back({std::move(re), rule.replacement});
    }
    return out;
  }();
  return *rules;
}

void scrub_string_member(nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it != object.end() && it->is_string()) *it = scrub_text(it->get_ref<const std::string&>());
}

// Lists in the protocol come either bare or wrapped as {"values": [...]}.
nlohmann::json* values_of(nlohmann::json& container) {
  if (container.is_array()) return &container;
  if (container.is_object()) {
    auto it = container.find("values");
    if (it != container.end() && it->is_array()) return &*it;
  }
  return nullptr;
}

void scrub_frames(nlohmann::json& owner, const char* key, bool module_paths) {
  if (!owner.is_object()) return;
  auto st = owner.find(key);
  if (st == owner.end() || !st->is_object()) return;
  auto frames = st->find("frames");
  if (frames == st->end() || !frames->is_array()) return;
  for (auto& frame : *frames) {
    if (!frame.is_object()) continue;
    scrub_string_member(frame, "filename");
    scrub_string_member(frame, "abs_path");
    // Native thread frames name their module by its path.
    if (module_paths) scrub_string_member(frame, "package");
  }
}

}  // namespace

std::string scrub_text(std::string_view text) {
  std::string out(text);
  for (const auto& rule : scrub_rules()) RE2::GlobalReplace(&out, *rule.re, rule.replacement);
  return out;
}

void scrub_value(nlohmann::json& value) {
  if (value.is_string()) {
    value = scrub_text(value.get_ref<const std::string&>());
  } else if (value.is_array() || value.is_object()) {
    for (auto& child : value) scrub_value(child);
  }
}

nlohmann::json scrub_breadcrumb(nlohmann::json breadcrumb) {
  if (!breadcrumb.is_object()) return breadcrumb;
  scrub_string_member(breadcrumb, "message");
  auto data = breadcrumb.find("data");
  if (data != breadcrumb.end()) scrub_value(*data);
  return breadcrumb;
}

void scrub_event_fields(nlohmann::json& event) {
  if (!event.is_object()) return;
  if (auto message = event.find("message"); message != event.end()) {
    if (message->is_string()) {
      *message = scrub_text(message->get_ref<const std::string&>());
    } else if (message->is_object()) {
      scrub_string_member(*message, "message");
      scrub_string_member(*message, "formatted");
    }
  }
  if (auto exc = event.find("exception"); exc != event.end()) {
    if (auto* list = values_of(*exc)) {
      for (auto& e : *list) {
        if (!e.is_object()) continue;
        scrub_string_member(e, "value");
        scrub_frames(e, "stacktrace", false);
      }
    }
  }
  scrub_frames(event, "stacktrace", false);
  if (auto threads = event.find("threads"); threads != event.end()) {
    if (auto* list = values_of(*threads)) {
      for (auto& t : *list) scrub_frames(t, "stacktrace", true);
    }
  }
  if (auto crumbs = event.find("breadcrumbs"); crumbs != event.end()) {
    if (auto* list = values_of(*crumbs)) {
      for (auto& b : *list) b = scrub_breadcrumb(std::move(b));
    }
  }
  if (auto extra = event.find("extra"); extra != event.end()) scrub_value(*extra);
}

nlohmann::json scrub_event(nlohmann::json event) {
  if (!event.is_object()) return event;
  auto& tags = event["tags"];
  if (!tags.is_object()) tags = nlohmann::json::object();
  tags["process"] = kNativeProcessTag;
  scrub_event_fields(event);
  return event;
}

}  // namespace kova
