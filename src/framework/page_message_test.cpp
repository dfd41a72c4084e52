/*
 * Covers the path of a page's message: the check of its key and id, the parsing into an invocation
 * or a refusal, and the scripts that carry the answer back. Most tests call read_page_message and
 * the script builders directly. One sends messages through a FakeApp to see which reach the
 * window, and the last two look at the key and at the script put into each page.
 */
#include "src/framework/page_message.h"
#include "src/framework/page_script.h"

#include <gtest/gtest.h>

#include "src/framework/testing/fake_app.h"

namespace kova::fw {
namespace {

const std::string kKey = "k3y";

TEST(PageMessage, OnlyMessagesWithTheKeyAndAnIdAreAnswered) {
  // The start of the message is compared as text, so the right key after the id does not count. A
  // quoted id, or one cut off before its digits, gets no answer either.
  for (const char* text : {"", "{}", R"({"key":"other","id":1,"cmd":"x"})", R"({"id":1,"key":"k3y","cmd":"x"})",
                           R"({"key":"k3y","id":"1","cmd":"x"})", R"({"key":"k3y","id":)", R"({"key":"k3y"})"})
    EXPECT_FALSE(read_page_message(text, kKey, "main").has_value()) << text;
}

TEST(PageMessage, CallsAreParsedAndBrokenOnesRefusedWithTheirId) {
  struct Case {
    std::string text;
    long long id;
    std::string refusal;  // empty: a call
  };
  // The id is read before the JSON is parsed, which is why the cut-off message 10 can still be
  // refused by its id. Message 11 nests 200 arrays, past the 128 levels allowed.
  const Case cases[] = {
      {R"({"key":"k3y","id":7,"cmd":"plugin:app|name","args":{"a":1}})", 7, ""},
      {R"({"key":"k3y","id":8,"cmd":"x"})", 8, ""},
      {R"({"key":"k3y","id":9,"cmd":5})", 9, "invalid IPC message: the command name must be a string"},
      {R"({"key":"k3y","id":10,"cmd":"x",)", 10, "invalid IPC message: "},
      {R"({"key":"k3y","id":11,"cmd":"x","args":)" + std::string(200, '[') + std::string(200, ']') + "}", 11,
       "invalid IPC message: nesting deeper than 128 levels"},
  };
  for (const auto& c : cases) {
    auto call = read_page_message(c.text, kKey, "notch");
    ASSERT_TRUE(call) << c.text;
    EXPECT_EQ(call->id, c.id);
    if (c.refusal.empty()) {
      // The streamed text is evaluated only when the check fails, so the empty refusal is not
      // dereferenced on success.
      EXPECT_FALSE(call->refusal) << *call->refusal;
      EXPECT_EQ(call->invocation.window_label, "notch");
      EXPECT_TRUE(call->invocation.local_page);
    } else {
      ASSERT_TRUE(call->refusal) << c.text;
      // Only the start is compared, because the parser's own words may follow.
      EXPECT_EQ(call->refusal->substr(0, c.refusal.size()), c.refusal);
    }
  }
  auto call = read_page_message(R"({"key":"k3y","id":1,"cmd":"plugin:x|y","args":{"b":2},"bytes":true})", kKey, "m");
  EXPECT_EQ(call->invocation.command, "plugin:x|y");
  EXPECT_EQ(call->invocation.args.dump(), R"({"b":2})");
  EXPECT_TRUE(call->invocation.bytes_payload);
  // A call without args gets an empty object rather than null, so commands can look up keys in it.
  EXPECT_EQ(read_page_message(R"({"key":"k3y","id":1,"cmd":"x"})", kKey, "m")->invocation.args.dump(), "{}");
}

TEST(PageMessage, EmitsKeepThePagesKeyOrder) {
  auto call = read_page_message(
      R"({"key":"k3y","id":1,"cmd":"plugin:event|emit","args":{"event":"e","payload":{"z":1,"a":2}}})", kKey, "main");
  ASSERT_TRUE(call->invocation.ordered_args);
  // The payload lives only in ordered_args, with "z" before "a" as sent; the plain args leave it
  // out.
  EXPECT_EQ((*call->invocation.ordered_args)["payload"].dump(), R"({"z":1,"a":2})");
  EXPECT_EQ(call->invocation.args.dump(), R"({"event":"e"})");
  auto to = read_page_message(
      R"({"key":"k3y","id":2,"cmd":"plugin:event|emit_to","args":{"target":{"label":"notch"},"event":"e","payload":[{"y":1,"b":0}]}})",
      kKey, "main");
  ASSERT_TRUE(to->invocation.ordered_args);
  EXPECT_EQ((*to->invocation.ordered_args)["payload"].dump(), R"([{"y":1,"b":0}])");
  // The plain copy sorts its keys, so "event" comes first although the page sent "target" first.
  EXPECT_EQ(to->invocation.args.dump(), R"({"event":"e","target":{"label":"notch"}})");
}

TEST(PageMessage, ALoneSurrogateGetsItsOwnErrorText) {
  struct Case {
    std::string args;
    std::string refusal;  // empty: a call
  };
  const std::string lone = "invalid IPC message: a string holds the lone UTF-16 surrogate ";
  // The raw strings leave the escapes for the reader to see. The fourth case has a whole pair
  // before the lone half, so the search must step over both halves of the pair and go on. The
  // refusal quotes the digits as the page wrote them, upper case included.
  const Case cases[] = {
      {R"({"text":"a\ud800b"})", lone + R"(\ud800, which is not Unicode text)"},
      {R"({"text":"\udfff"})", lone + R"(\udfff, which is not Unicode text)"},
      {R"({"text":"\uD83D"})", lone + R"(\uD83D, which is not Unicode text)"},
      {R"({"text":"ok \ud83d\ude00","more":"\ud83d"})", lone + R"(\ud83d, which is not Unicode text)"},
      {R"({"text":"\ud83d\ude00"})", ""},
      {R"({"text":"\\ud800"})", ""},  // an escaped backslash, then plain letters
  };
  for (const auto& c : cases) {
    auto call = read_page_message(R"({"key":"k3y","id":4,"cmd":"x","args":)" + c.args + "}", kKey, "main");
    ASSERT_TRUE(call) << c.args;
    if (c.refusal.empty()) {
      EXPECT_FALSE(call->refusal) << c.args << ": " << *call->refusal;
    } else {
      ASSERT_TRUE(call->refusal) << c.args;
      EXPECT_EQ(*call->refusal, c.refusal);
    }
  }
}

// The flag is compared with true rather than converted, so a string simply counts as false and
// does not throw.
TEST(PageMessage, AFlagOfTheWrongTypeIsNoBytesPayload) {
  auto call = read_page_message(R"({"key":"k3y","id":1,"cmd":"x","args":{},"bytes":"yes"})", kKey, "m");
  ASSERT_TRUE(call);
  EXPECT_FALSE(call->refusal);
  EXPECT_FALSE(call->invocation.bytes_payload);
}

TEST(PageMessage, OversizeMessagesAreRefused) {
  // The argument alone is as long as the limit, so the text around it takes the message over. The
  // size is checked after the id is read, and the page still learns which call failed.
  std::string big = R"({"key":"k3y","id":3,"cmd":"x","args":")" + std::string(kMaxPageMessage, 'a') + "\"}";
  auto call = read_page_message(big, kKey, "main");
  ASSERT_TRUE(call && call->refusal);
  EXPECT_EQ(*call->refusal, "IPC message too large (" + std::to_string(big.size()) + " bytes)");
}

TEST(PageMessage, SettleAndEventScripts) {
  EXPECT_EQ(settle_script(4, Outcome::success(ordered_json{{"a", 1}})),
            R"(window.__KOVABOX__&&window.__KOVABOX__.__settle(4,true,{"a":1}))");
  // An error travels as a JSON string, so its quotes arrive escaped and cannot end the script's
  // argument early.
  EXPECT_EQ(settle_script(5, Outcome::failure("no \"way\"")),
            R"(window.__KOVABOX__&&window.__KOVABOX__.__settle(5,false,"no \"way\""))");
  EXPECT_EQ(event_script("sidecar:error", "null"),
            R"(window.__KOVABOX__&&window.__KOVABOX__.__event("sidecar:error",null))");
}

TEST(PageMessage, AppAnswersOnlyItsOwnPagesThroughTheirWindow) {
  testing::FakeApp app;
  Builder b;
  b.invoke_handler([](App&, const Invocation& inv, Reply r) {
    r(Outcome::success(inv.command));
    return true;
  });
  b.apply_to(app, AppContext{});
  auto* w = static_cast<testing::FakeWindow*>(app.create_window(WindowOptions{}));
  const std::string key = app.ipc_key();
  // `cmd` is put in as raw JSON: "hello" needs its own quotes, and a bare 7 makes a command name
  // of the wrong type. The key has to come first, then the id.
  auto message = [](const std::string& k, int id, const std::string& cmd) {
    return R"({"key":")" + k + R"(","id":)" + std::to_string(id) + R"(,"cmd":)" + cmd + "}";
  };
  // The right key is not enough when the flag says the page is not a local one, and a local page
  // with the wrong key gets nothing either. Both are dropped without a script.
  app.receive_page_message("main", false, message(key, 1, R"("hello")"));
  app.receive_page_message("main", true, message("wrong", 2, R"("hello")"));
  EXPECT_TRUE(w->scripts.empty());
  app.receive_page_message("main", true, message(key, 3, R"("hello")"));
  // A broken call that has the key is answered with an error, unlike the two above.
  app.receive_page_message("main", true, message(key, 4, "7"));
  ASSERT_EQ(w->scripts.size(), 2u);
  EXPECT_EQ(w->scripts[0], R"(window.__KOVABOX__&&window.__KOVABOX__.__settle(3,true,"hello"))");
  EXPECT_EQ(
      w->scripts[1],
      R"(window.__KOVABOX__&&window.__KOVABOX__.__settle(4,false,"invalid IPC message: the command name must be a string"))");
}

TEST(PageScript, EachLaunchHasItsOwnKey) {
  const std::string a = new_ipc_key(), b = new_ipc_key();
  // 48 hex digits stand for 24 bytes.
  EXPECT_EQ(a.size(), 48u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  testing::FakeApp one, two;
  EXPECT_NE(one.ipc_key(), two.ipc_key());
}

TEST(PageScript, CarriesTheKeyLabelAndThePlatformsPostFunction) {
  const std::string post = "window.channel && ((text) => window.channel.send(text))";
  // The quotes in the key and the label show that both are written as escaped JavaScript strings.
  std::string s = page_global_script(post, "k\"3y", "main \"x\"", true);
  EXPECT_NE(s.find(R"(const key = "k\"3y";)"), std::string::npos);
  EXPECT_NE(s.find(R"(label: "main \"x\"",)"), std::string::npos);
  EXPECT_NE(s.find("const send = " + post + ";"), std::string::npos);
  EXPECT_NE(s.find("crashReports: true,"), std::string::npos);
  // The post function is the only link to the platform, so no web view's name may appear when
  // another channel is given.
  EXPECT_EQ(s.find("webkit"), std::string::npos);
  // A plugin's script follows the page global in every page.
  testing::FakeApp app;
  Builder b;
  Plugin p;
  p.name = "extra";
  p.page_script = "window.extraLoaded = true;";
  b.plugin(p);
  b.apply_to(app, AppContext{});
  std::string composed = app.page_script("main", post);
  // The plugin's script is 26 characters and the newline before it makes 27, so this match means
  // it ends the composed script.
  EXPECT_EQ(composed.rfind("\nwindow.extraLoaded = true;"), composed.size() - 27);
  EXPECT_NE(composed.find(R"(const key = ")" + app.ipc_key() + "\";"), std::string::npos);
}

}  // namespace
}  // namespace kova::fw
