#pragma once
// Typing a transcript into the focused application: the clipboard first, then synthetic keys.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "src/lib/result.h"

namespace kova::voice {

struct TypedUnit {
  enum class Kind { Enter, Tab, Char } kind = Kind::Char;
  char32_t ch = 0;
  bool operator==(const TypedUnit&) const = default;
};

// More than this is left on the clipboard and not typed: typing it would take minutes.
inline constexpr std::size_t kMaxTypedCharacters = 10000;

// Line feed is Enter, tab is Tab, every other character one unit. Refused: invalid UTF-8, NUL,
// the other control characters (they would act as keys in the receiving application) and texts
// longer than kMaxTypedCharacters.
Result<std::vector<TypedUnit>> typing_plan(std::string_view utf8);

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual Error set_text(const std::string& text) = 0;  // error text
};

class KeyboardTyper {
 public:
  virtual ~KeyboardTyper() = default;
  // Error text on failure. `stop`, when given and set, ends the typing between two characters.
  virtual Error type(const std::vector<TypedUnit>& units, const std::atomic<bool>* stop = nullptr) = 0;
  // Called when no typing has been asked for a while (to undo temporary key mappings).
  virtual void idle() {}
};

// The text stays on the clipboard also when typing is refused or fails.
Error inject_text(const std::string& text, Clipboard& clipboard, KeyboardTyper& typer);

// Decides once whether a text is typed, so that it is typed whole or not at all: the typing
// worker claims it as it begins, the one waiting for it gives it up if it has not begun by then.
class TypingClaim {
 public:
  // The worker: true when the typing may begin; it then runs to its end.
  bool begin() {
    int expected = kWaiting;
    return state_.compare_exchange_strong(expected, kTyping) || expected == kTyping;
  }
  // The waiter: true when the text will not be typed, false when its typing has begun.
  bool give_up() {
    int expected = kWaiting;
    return state_.compare_exchange_strong(expected, kGivenUp) || expected == kGivenUp;
  }
  bool given_up() const { return state_.load() == kGivenUp; }

 private:
  static constexpr int kWaiting = 0, kTyping = 1, kGivenUp = 2;
  std::atomic<int> state_{kWaiting};
};

// What a typing asked for while another is still under way gets: one at a time, so that texts do
// not pile up for minutes of typing.
inline constexpr const char* kTypingBusy = "another text is still being typed";

// Types on a thread of its own ("text-typer"), so that the thread that asks keeps running.
// One job at a time: a job asked for while another is being typed is refused with kTypingBusy.
class TypingWorker {
 public:
  using Done = std::function<void(Error error)>;
  using MakeTyper = std::function<Result<std::unique_ptr<KeyboardTyper>>()>;
  // `make` runs on the worker's thread: a display connection belongs to the thread that uses it.
  explicit TypingWorker(MakeTyper make, std::chrono::milliseconds idle_after = std::chrono::milliseconds(500));
  ~TypingWorker();
  TypingWorker(const TypingWorker&) = delete;
  TypingWorker& operator=(const TypingWorker&) = delete;
  // `done` is called once: on the worker's thread, or at once on the caller's when refused. A job
  // whose `claim` was given up before it began types nothing ("typing stopped").
  void submit(std::vector<TypedUnit> units, std::shared_ptr<TypingClaim> claim, Done done);

 private:
  struct Job {
    std::vector<TypedUnit> units;
    std::shared_ptr<TypingClaim> claim;
    Done done;
  };
  void run(MakeTyper make);
  std::chrono::milliseconds idle_after_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  bool closing_ = false;
  bool busy_ = false;  // a job is queued or being typed
  std::thread thread_;
};

// The clipboard on the caller's thread, then the typing on `worker`. `done` gets the outcome: on
// the worker's thread, or at once on the caller's when nothing is to be typed.
void inject_text(const std::string& text, Clipboard& clipboard, TypingWorker& worker,
                 std::shared_ptr<TypingClaim> claim, TypingWorker::Done done);

}  // namespace kova::voice
