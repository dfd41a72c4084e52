#include "src/telemetry/scrub.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <vector>

#include <re2/re2.h>

namespace kova::telemetry {
namespace {

// RE2's \w and \s are ASCII-only, so the rules spell out the Unicode classes.
// Word character: letters, marks, decimal and letter numbers, connector
// punctuation, the two join controls, and the circled/squared Latin letters
// that Unicode also counts as alphabetic.
#define KOVA_UNICODE_WORD                                            \
  R"(\p{L}\p{M}\p{Nd}\p{Nl}\p{Pc}\x{200C}\x{200D}\x{24B6}-\x{24E9})" \
  R"(\x{1F130}-\x{1F149}\x{1F150}-\x{1F169}\x{1F170}-\x{1F189})"
// White space: the ASCII controls, NEL and the separator categories.
#define KOVA_UNICODE_SPACE R"(\t\n\x0B\f\r\x{85}\p{Z})"

struct Rule {
  const char* pattern;
  const char* replacement;  // RE2 rewrite: \1 is a group, \\ a backslash
};

constexpr Rule kRules[] = {
    // A private key block goes whole, first, so no later rule leaves pieces
    // of it; a block cut short by the string limit goes to the end.
    {R"(-----BEGIN[A-Z0-9 ]*PRIVATE KEY-----(?s:.*?-----END[A-Z0-9 ]*PRIVATE KEY-----|.*))", "<private key>"},
    // A password inside a URL, whatever the host looks like, before the
    // e-mail rule takes the password for a mailbox name.
    {R"(([A-Za-z][A-Za-z0-9+.\-]*://[^/:@"'`)" KOVA_UNICODE_SPACE R"(]*):[^/@"'`)" KOVA_UNICODE_SPACE R"(]+@)",
     R"(\1:***@)"},
    // Anthropic keys, then OpenAI keys.
    {R"(sk-ant-[A-Za-z0-9_\-]+)", "sk-ant-***"},
    {R"(sk-[A-Za-z0-9]{20,})", "sk-***"},
    {R"(Bearer[)" KOVA_UNICODE_SPACE R"(]+[A-Za-z0-9._\-]+)", "Bearer ***"},
    {R"([A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]{8,})", "<jwt>"},
    // The key word and the separator run stay as written; a quote that opens
    // the value goes with it unless the separator run already took it.
    {R"((?i)(token|password|secret|api[_\-]?key)([":=)" KOVA_UNICODE_SPACE R"(]+)["']?[A-Za-z0-9._\-]{6,})",
     R"(\1\2***)"},
    {R"(/Users/[^/"'`)" KOVA_UNICODE_SPACE R"(]+)", "/Users/<user>"},
    {R"(/home/[^/"'`)" KOVA_UNICODE_SPACE R"(]+)", "/home/<user>"},
    {R"([A-Z]:\\Users\\[^\\"'`)" KOVA_UNICODE_SPACE R"(]+)", R"(C:\\Users\\<user>)"},
    {R"([)" KOVA_UNICODE_WORD R"(.+\-]+@[)" KOVA_UNICODE_WORD R"(\-]+\.[)" KOVA_UNICODE_WORD R"(.\-]+)", "<email>"},

    // Forms the rules above miss, as the common secret scanners know them.
    // OpenAI project, service-account and admin keys.
    {R"(sk-(proj|svcacct|admin)-[A-Za-z0-9_\-]+)", R"(sk-\1-***)"},
    // An Authorization header value, whatever its scheme.
    {R"((?i)(authorization["']?[)" KOVA_UNICODE_SPACE R"(]*[:=][)" KOVA_UNICODE_SPACE
     R"(]*["']?(?:basic|digest|negotiate|token)[)" KOVA_UNICODE_SPACE R"(]+)[A-Za-z0-9+/=._~\-]+)",
     R"(\1***)"},
    {R"((?i)(bearer)[)" KOVA_UNICODE_SPACE R"(]+[A-Za-z0-9._~+/\-]+=*)", R"(\1 ***)"},
    // Keys in query strings, and Google API keys anywhere.
    {R"((?i)([?&](?:key|sig|signature|access_token|auth)=)[^&#"'`)" KOVA_UNICODE_SPACE R"(]+)", R"(\1***)"},
    {R"(AIza[0-9A-Za-z_\-]{30,})", "AIza***"},
    // GitHub, AWS and Slack tokens.
    {R"(\b(gh[pousr])_[A-Za-z0-9]{20,})", R"(\1_***)"},
    {R"(github_pat_[A-Za-z0-9_]{20,})", "github_pat_***"},
    {R"(\b(AKIA|ASIA|ABIA|ACCA)[A-Z0-9]{16}\b)", R"(\1***)"},
    {R"((?i)(secret_?access_?key)([":=)" KOVA_UNICODE_SPACE R"(]+)["']?[A-Za-z0-9/+=]{16,})", R"(\1\2***)"},
    {R"(\b(xox[abposr])-[A-Za-z0-9\-]{8,})", R"(\1-***)"},
    // Passwords of any length, passwd too; one the key=value rule masked already stays as it left it.
    {R"((?i)(passw(?:or)?d|passphrase)(["']?[)" KOVA_UNICODE_SPACE R"(]*[:=][)" KOVA_UNICODE_SPACE
     R"(]*["']?)[^*"'`&,;)" KOVA_UNICODE_SPACE R"(][^"'`&,;)" KOVA_UNICODE_SPACE R"(]*)",
     R"(\1\2***)"},
    // Home folders in percent-encoded paths, and Windows paths in any case.
    {R"((?i)(%2F(?:home|Users)%2F)(?:[^%/"'`&?#)" KOVA_UNICODE_SPACE R"(]|%[013-9A-F][0-9A-F]|%2[0-9A-E])+)",
     R"(\1<user>)"},
    {R"((?i)(\b[A-Z](?::|%3A)(?:\\|%5C)Users(?:\\|%5C))(?:[^\\%"'`)" KOVA_UNICODE_SPACE
     R"(]|%[0-46-9A-F][0-9A-F]|%5[0-9A-BD-F])+)",
     R"(\1<user>)"},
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

namespace {

bool is_one_of(const std::string& key, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (key == name) return true;
  }
  return false;
}

// Every member's strings, except the members the page's client fills in from
// fixed values (ids, times, release names) that the rules would only mangle.
void scrub_members_except(nlohmann::json& object, std::initializer_list<const char*> kept) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!is_one_of(it.key(), kept)) scrub_value(it.value());
  }
}

bool is_credential_header(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return is_one_of(name, {"authorization", "proxy-authorization", "cookie", "set-cookie", "x-api-key"});
}

// Header values are often bare credentials that no text rule can tell apart.
void mask_credential_headers(nlohmann::json& request) {
  if (!request.is_object()) return;
  request.erase("cookies");
  auto headers = request.find("headers");
  if (headers == request.end()) return;
  if (headers->is_object()) {
    for (auto it = headers->begin(); it != headers->end(); ++it) {
      if (is_credential_header(it.key())) it.value() = "***";
    }
  } else if (headers->is_array()) {
    for (auto& pair : *headers) {
      if (pair.is_array() && pair.size() == 2 && pair[0].is_string() &&
          is_credential_header(pair[0].get<std::string>())) {
        pair[1] = "***";
      }
    }
  }
}

}  // namespace

void scrub_page_event(nlohmann::json& event) {
  if (!event.is_object()) return;
  if (auto request = event.find("request"); request != event.end()) mask_credential_headers(*request);
  scrub_members_except(event, {"event_id", "timestamp", "start_timestamp", "platform", "level", "release", "dist",
                               "environment", "sdk", "type"});
}

void scrub_page_session(nlohmann::json& session) {
  if (!session.is_object()) return;
  auto scrub_did = [](nlohmann::json& owner) {
    if (auto did = owner.find("did"); did != owner.end()) scrub_value(*did);
  };
  scrub_did(session);
  if (auto aggregates = session.find("aggregates"); aggregates != session.end() && aggregates->is_array()) {
    for (auto& bucket : *aggregates) {
      if (bucket.is_object()) scrub_did(bucket);
    }
  }
  if (auto attrs = session.find("attrs"); attrs != session.end() && attrs->is_object()) {
    scrub_members_except(*attrs, {"release", "environment"});
  }
}

nlohmann::json scrub_page_breadcrumb(nlohmann::json breadcrumb) {
  if (breadcrumb.is_object()) scrub_members_except(breadcrumb, {"timestamp", "type", "level"});
  return breadcrumb;
}

nlohmann::json scrub_event(nlohmann::json event) {
  if (!event.is_object()) return event;
  auto& tags = event["tags"];
  if (!tags.is_object()) tags = nlohmann::json::object();
  tags["process"] = kNativeProcessTag;
  scrub_event_fields(event);
  return event;
}

}  // namespace kova::telemetry
