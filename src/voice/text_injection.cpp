/*
 * Puts a transcript on the clipboard, decodes it into key units and has a KeyboardTyper type them.
 * One inject_text() types on the caller's thread; the other hands the units to TypingWorker, whose
 * thread makes the typer, uses it and destroys it. submit() and run() share jobs_, busy_ and
 * closing_ under mu_, with cv_ waking the worker. Typing, idle() and the done callbacks run with
 * mu_ released, so a callback may submit again.
 */
#include "src/voice/text_injection.h"

#include <pthread.h>

#include <cstdio>

namespace kova::voice {

namespace {

// Pads to at least four hex digits: 0x1B becomes "U+001B".
std::string code_point_text(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

}  // namespace

Result<std::vector<TypedUnit>> typing_plan(std::string_view s) {
  using R = Result<std::vector<TypedUnit>>;
  std::vector<TypedUnit> units;
  // Each unit takes at least one byte, so the byte count is enough room.
  units.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    // The lead byte gives the length and the top bits, and each following byte adds six more. C3
    // A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
    auto b = static_cast<unsigned char>(s[i]);
    char32_t c;
    std::size_t len;
    if (b < 0x80)
      c = b, len = 1;
    else if ((b & 0xE0) == 0xC0)
      c = b & 0x1F, len = 2;
    else if ((b & 0xF0) == 0xE0)
      c = b & 0x0F, len = 3;
    else if ((b & 0xF8) == 0xF0)
      c = b & 0x07, len = 4;
    else
      return R::failure("text is not valid UTF-8");
    // Checked before the following bytes are read, so a sequence cut off at the end is not read
    // past.
    if (i + len > s.size()) return R::failure("text is not valid UTF-8");
    for (std::size_t k = 1; k < len; ++k) {
      auto cb = static_cast<unsigned char>(s[i + k]);
      if ((cb & 0xC0) != 0x80) return R::failure("text is not valid UTF-8");
      c = (c << 6) | (cb & 0x3F);
    }
    // The smallest code point for each length, indexed by len. It refuses overlong forms: C0 80
    // decodes to 0, below the 0x80 that two bytes must reach.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return R::failure("text is not valid UTF-8");
    i += len;
    if (c == '\n')
      units.push_back({TypedUnit::Kind::Enter});
    else if (c == '\t')
      units.push_back({TypedUnit::Kind::Tab});
    else if (c == 0)
      return R::failure("text contains a NUL character");
    else if ((c < 0x20 && c != '\r') || (c >= 0x7F && c < 0xA0))
      return R::failure("text contains the control character " + code_point_text(c));
    else
      units.push_back({TypedUnit::Kind::Char, c});
    // Checked after adding, so exactly kMaxTypedCharacters units pass. Decoding stops here, and an
    // error further on in the text is not reported.
    if (units.size() > kMaxTypedCharacters)
      return R::failure("text too long to type: more than " + std::to_string(kMaxTypedCharacters) + " characters");
  }
  return units;
}

Error inject_text(const std::string& text, Clipboard& clipboard, KeyboardTyper& typer) {
  if (auto err = clipboard.set_text(text)) return err;
  auto plan = typing_plan(text);
  if (!plan) return plan.error;
  return typer.type(*plan.value);
}

TypingWorker::TypingWorker(MakeTyper make, std::chrono::milliseconds idle_after) : idle_after_(idle_after) {
  thread_ = std::thread([this, make = std::move(make)] { run(make); });
}

TypingWorker::~TypingWorker() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    closing_ = true;
  }
  cv_.notify_all();
  // Waits for a text being typed to reach its end; a job still queued is reported as "typing
  // stopped".
  thread_.join();
}

void TypingWorker::submit(std::vector<TypedUnit> units, std::shared_ptr<TypingClaim> claim, Done done) {
  bool accepted = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!busy_) {
      // Set as the job is queued, not when typing starts, so a second job is refused even before
      // the worker wakes.
      busy_ = accepted = true;
      jobs_.push_back({std::move(units), std::move(claim), std::move(done)});
    }
  }
  if (!accepted) return done(std::string(kTypingBusy));
  cv_.notify_all();
}

void TypingWorker::run(MakeTyper make) {
  pthread_setname_np(pthread_self(), "text-typer");
  std::unique_ptr<KeyboardTyper> typer;
  std::string make_error;
  bool made = false, typed_since_idle = false;
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    if (jobs_.empty() && !closing_) {
      if (typed_since_idle) {
        // After typing, waits at most idle_after_ for a job, then calls idle() once and goes back
        // to waiting without a limit.
        if (!cv_.wait_for(lock, idle_after_, [&] { return !jobs_.empty() || closing_; })) {
          typed_since_idle = false;
          lock.unlock();
          typer->idle();
          lock.lock();
        }
      } else {
        cv_.wait(lock, [&] { return !jobs_.empty() || closing_; });
      }
      continue;
    }
    if (jobs_.empty()) break;  // closing, nothing left
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    const bool closing = closing_;
    lock.unlock();
    if (!made) {
      // make() is tried once, at the first job. If it fails, make_error answers this job and the
      // later ones.
      made = true;
      auto r = make();
      if (!r)
        make_error = r.error;
      else
        typer = std::move(*r.value);
    }
    Error outcome;
    if (!typer)
      outcome = make_error;
    else if (closing || (job.claim && !job.claim->begin()))
      outcome = "typing stopped";
    else {
      // Once begun, the text is typed to its end: a text typed in part is worse than none.
      outcome = typer->type(job.units);
      typed_since_idle = true;
    }
    {
      std::lock_guard<std::mutex> done_lock(mu_);
      // Cleared before done is called, so whoever learns of the end can submit the next text
      // without being refused.
      busy_ = false;
    }
    if (job.done) job.done(std::move(outcome));
    lock.lock();
  }
  lock.unlock();
  typer.reset();  // undoes what it still has mapped
}

void inject_text(const std::string& text, Clipboard& clipboard, TypingWorker& worker,
                 std::shared_ptr<TypingClaim> claim, TypingWorker::Done done) {
  if (auto err = clipboard.set_text(text)) return done(err);
  auto plan = typing_plan(text);
  if (!plan) return done(plan.error);
  worker.submit(std::move(*plan.value), std::move(claim), std::move(done));
}

}  // namespace kova::voice
