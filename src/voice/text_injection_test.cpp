/*
 * Tests the decoding of text into key units, the order of clipboard and typing, and the worker
 * thread. The fakes return a preset error or record what they were given. For the worker,
 * GatedTyper blocks inside type() until the test opens its gate, which keeps a job under way for
 * as long as a test needs. Outcomes come back through promises, so the tests wait for the callback
 * instead of sleeping.
 */
#include "src/voice/text_injection.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

namespace kova::voice {
namespace {

using K = TypedUnit::Kind;

TEST(TypingPlan, Units) {
  struct Case {
    std::string text;
    std::vector<TypedUnit> units;
  };
  // A carriage return stays a character of its own, so "\r\n" gives two units and one Enter.
  const Case cases[] = {
      {"ab", {{K::Char, 'a'}, {K::Char, 'b'}}},
      {"a\nb", {{K::Char, 'a'}, {K::Enter}, {K::Char, 'b'}}},
      {"\t", {{K::Tab}}},
      {"\r\n", {{K::Char, '\r'}, {K::Enter}}},
      {"你好", {{K::Char, U'你'}, {K::Char, U'好'}}},
      {"\xF0\x9F\x98\x80", {{K::Char, 0x1F600}}},  // one unit beyond the basic plane
      {"é ", {{K::Char, 0xE9}, {K::Char, ' '}}},
  };
  for (const auto& c : cases) {
    auto r = typing_plan(c.text);
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(*r.value, c.units) << c.text;
  }
}

TEST(TypingPlan, TheLongestTextThatIsTyped) {
  // Exactly the limit must pass; the table of refusals below has the text one character longer.
  auto r = typing_plan(std::string(kMaxTypedCharacters, 'a'));
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value->size(), kMaxTypedCharacters);
}

TEST(TypingPlan, Refusals) {
  // The malformed texts each fail a different check: C3 lacks its second byte, C0 80 is an
  // overlong zero, ED A0 80 decodes to the surrogate D800, and FF cannot begin a sequence. C2 85
  // is well formed but decodes to a control character above ASCII. The NUL case gives its length,
  // since a plain literal would end at the NUL.
  const std::pair<std::string, const char*> cases[] = {
      {std::string("a\0b", 3), "text contains a NUL character"},
      {"a\x1b[2J", "text contains the control character U+001B"},
      {"\x08", "text contains the control character U+0008"},
      {"\x7f", "text contains the control character U+007F"},
      {"\xC2\x85", "text contains the control character U+0085"},
      {"\xC3", "text is not valid UTF-8"},
      {"\xC0\x80", "text is not valid UTF-8"},
      {"\xED\xA0\x80", "text is not valid UTF-8"},
      {"\xFF", "text is not valid UTF-8"},
      {std::string(kMaxTypedCharacters + 1, 'a'), "text too long to type: more than 10000 characters"},
  };
  for (const auto& [text, error] : cases) {
    auto r = typing_plan(text);
    ASSERT_FALSE(r) << error;
    EXPECT_EQ(r.error, error);
  }
}

// A preset error leaves text as it was, as if the clipboard had not been reached.
struct FakeClipboard : Clipboard {
  Error error;
  std::string text;
  Error set_text(const std::string& t) override {
    if (error) return error;
    text = t;
    return std::nullopt;
  }
};
// typed holds the last accepted plan and stays empty when type() fails or is not called.
struct FakeTyper : KeyboardTyper {
  Error error;
  std::vector<TypedUnit> typed;
  Error type(const std::vector<TypedUnit>& u, const std::atomic<bool>*) override {
    if (error) return error;
    typed = u;
    return std::nullopt;
  }
};

TEST(InjectText, ClipboardFirstAndKeptOnFailure) {
  FakeClipboard cb;
  FakeTyper typer;
  EXPECT_EQ(inject_text("hi", cb, typer), std::nullopt);
  EXPECT_EQ(cb.text, "hi");
  EXPECT_EQ(typer.typed.size(), 2u);

  // No error is set yet, so the refusal can come only from typing_plan(), after the clipboard was
  // already written.
  FakeTyper refusing;
  EXPECT_EQ(inject_text(std::string("x\0", 2), cb, refusing), "text contains a NUL character");
  EXPECT_EQ(cb.text, std::string("x\0", 2));
  EXPECT_TRUE(refusing.typed.empty());

  refusing.error = "no display";
  EXPECT_EQ(inject_text("kept", cb, refusing), "no display");
  EXPECT_EQ(cb.text, "kept");

  // A clipboard failure ends the call before any typing, so the typer must have received nothing.
  FakeClipboard broken;
  broken.error = "clipboard unavailable";
  FakeTyper unused;
  EXPECT_EQ(inject_text("x", broken, unused), "clipboard unavailable");
  EXPECT_TRUE(unused.typed.empty());
}

// A typer that types only when the test lets it, and counts its idle calls.
struct GatedTyper : KeyboardTyper {
  // Held by shared_ptr because the worker owns the typer itself; the test reads the results and
  // opens the gate through this part. mu guards all the fields.
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    int idles = 0;
    std::vector<std::vector<TypedUnit>> typed;
    std::thread::id thread;
  };
  std::shared_ptr<Shared> s;
  explicit GatedTyper(std::shared_ptr<Shared> shared) : s(std::move(shared)) {}
  Error type(const std::vector<TypedUnit>& u, const std::atomic<bool>* stop) override {
    std::unique_lock<std::mutex> lock(s->mu);
    // The wait releases mu, so the test can take it in open(). Once opened, the gate stays open
    // for later jobs.
    s->cv.wait(lock, [&] { return s->open; });
    s->thread = std::this_thread::get_id();
    if (stop && stop->load()) return std::string("typing stopped");
    s->typed.push_back(u);
    return std::nullopt;
  }
  void idle() override {
    std::lock_guard<std::mutex> lock(s->mu);
    ++s->idles;
    // Wakes a test that waits for idles to rise.
    s->cv.notify_all();
  }
};

// The worker is declared after shared, so it is destroyed first and its thread is joined while
// shared still exists. The idle time of 1 ms makes idle() follow quickly. A test must call open()
// before the rig goes away if a job may be in type(), because the join would otherwise not return.
struct WorkerRig {
  std::shared_ptr<GatedTyper::Shared> shared = std::make_shared<GatedTyper::Shared>();
  TypingWorker worker{[s = shared]() -> Result<std::unique_ptr<KeyboardTyper>> {
                        return std::unique_ptr<KeyboardTyper>(new GatedTyper(s));
                      },
                      std::chrono::milliseconds(1)};
  void open() {
    std::lock_guard<std::mutex> lock(shared->mu);
    shared->open = true;
    shared->cv.notify_all();
  }
};

TEST(TypingWorker, TheCallerDoesNotWaitForTheTyping) {
  WorkerRig r;
  FakeClipboard cb;
  std::promise<Error> outcome;
  // The typer is held shut: had inject_text typed on this thread, it would never return.
  inject_text("hi", cb, r.worker, nullptr, [&](Error e) { outcome.set_value(e); });
  EXPECT_EQ(cb.text, "hi");
  r.open();
  EXPECT_EQ(outcome.get_future().get(), std::nullopt);
  // idle() takes this mutex too, so it cannot run while the results are checked; the wait at the
  // end lets it in. If it has already run, idles is above zero and the wait returns at once.
  std::unique_lock<std::mutex> lock(r.shared->mu);
  ASSERT_EQ(r.shared->typed.size(), 1u);
  EXPECT_EQ(r.shared->typed[0].size(), 2u);
  EXPECT_NE(r.shared->thread, std::this_thread::get_id());
  // Once quiet, the typer is told so (it undoes its temporary key mappings then).
  r.shared->cv.wait(lock, [&] { return r.shared->idles > 0; });
}

TEST(TypingWorker, RefusalsAndStopsTypeNothing) {
  struct Case {
    std::string text;
    bool stopped;
    const char* error;
  };
  const Case cases[] = {
      {std::string(kMaxTypedCharacters + 1, 'x'), false, "text too long to type: more than 10000 characters"},
      {"a\x1b", false, "text contains the control character U+001B"},
      {"late", true, "typing stopped"},
  };
  for (const auto& c : cases) {
    WorkerRig r;
    // With the gate open from the start, a text that wrongly reached the typer would be recorded
    // and fail the check below.
    r.open();
    FakeClipboard cb;
    auto claim = std::make_shared<TypingClaim>();
    // Given up before submitting, so the worker's begin() must return false. The other two cases
    // fail in typing_plan() and do not reach the worker.
    if (c.stopped) claim->give_up();
    std::promise<Error> outcome;
    inject_text(c.text, cb, r.worker, claim, [&](Error e) { outcome.set_value(e); });
    EXPECT_EQ(outcome.get_future().get(), Error(c.error)) << c.error;
    EXPECT_EQ(cb.text, c.text) << "the text stays on the clipboard";
    std::lock_guard<std::mutex> lock(r.shared->mu);
    EXPECT_TRUE(r.shared->typed.empty());
  }
}

// One text at a time: while one is being typed the next is refused at once, not queued behind
// it; once it is done the next is taken.
TEST(TypingWorker, OneTextAtATime) {
  WorkerRig r;
  auto first = std::make_shared<TypingClaim>();
  std::promise<Error> first_done;
  r.worker.submit({{TypedUnit::Kind::Char, 'a'}}, first, [&](Error e) { first_done.set_value(e); });
  // Repeated to show that a refusal leaves the busy state as it was: the first job still holds the
  // worker.
  for (int i = 0; i < 3; ++i) {
    Error refused;
    bool called = false;
    // The callback writes to locals without a lock, which works because a refusal calls it before
    // submit() returns.
    r.worker.submit({{TypedUnit::Kind::Char, 'b'}}, nullptr, [&](Error e) { refused = e, called = true; });
    EXPECT_TRUE(called) << "refused on the caller's thread";
    EXPECT_EQ(refused, std::string(kTypingBusy));
  }
  r.open();
  // The worker clears its busy state before it calls done, so once this result is here the next
  // submit is accepted.
  EXPECT_EQ(first_done.get_future().get(), std::nullopt);
  std::promise<Error> next;
  r.worker.submit({{TypedUnit::Kind::Char, 'c'}}, nullptr, [&](Error e) { next.set_value(e); });
  EXPECT_EQ(next.get_future().get(), std::nullopt);
  std::lock_guard<std::mutex> lock(r.shared->mu);
  // The refused 'b' must be missing: it was dropped, not kept for later.
  EXPECT_EQ(r.shared->typed,
            (std::vector<std::vector<TypedUnit>>{{{TypedUnit::Kind::Char, 'a'}}, {{TypedUnit::Kind::Char, 'c'}}}));
}

TEST(TypingWorker, AFailingTyperIsReportedForEveryJob) {
  TypingWorker worker([]() -> Result<std::unique_ptr<KeyboardTyper>> {
    return Result<std::unique_ptr<KeyboardTyper>>::failure("keyboard simulation: cannot open the X display");
  });
  // The second round checks that the error of the single attempt to make a typer is kept, and that
  // a failed job does not leave the worker busy.
  for (int i = 0; i < 2; ++i) {
    std::promise<Error> outcome;
    worker.submit({{TypedUnit::Kind::Char, 'a'}}, nullptr, [&](Error e) { outcome.set_value(e); });
    EXPECT_EQ(outcome.get_future().get(), "keyboard simulation: cannot open the X display");
  }
}

}  // namespace
}  // namespace kova::voice
