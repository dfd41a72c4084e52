/*
 * Drives UpdateState through checks, downloads and installs, and pins the JSON shapes built by the
 * records code. Small builders make checks, candidates, requests and a package with matching
 * defaults, so a test changes just the field it is about. Recorder collects emitted events for
 * comparison, and snapshot() shows what the state holds after a step. Many tests send a stale or
 * foreign outcome first and the right one afterwards, which proves that the refused call changed
 * nothing.
 */
#include "src/updater/update_state.h"

#include <gtest/gtest.h>

#include <vector>

namespace kova::updater {
namespace {

// The emitter returned by emit() points back to this object, so the Recorder must outlive it.
struct Recorder {
  std::vector<std::pair<std::string, ojson>> events;
  UpdateEmit emit() {
    return [this](const std::string& e, const ojson& p) { events.emplace_back(e, p); };
  }
};

UpdateCheckRecord check(std::string id, std::string source = "manual", std::string channel = "stable") {
  return {std::move(id), std::move(source), std::move(channel), "2025-06-01T12:00:00.000Z"};
}
// Copies the identity of the check, so the candidate matches the pending check unless a test
// alters one of the two.
UpdateCandidate found(const UpdateCheckRecord& c, std::string version = "1.0.5") {
  return {c.request_id, c.source, c.channel, c.checked_at, std::move(version), std::nullopt, std::nullopt};
}
// The parameters come as id, version, channel, because tests vary the version more often; the
// struct's own order is id, channel, version.
UpdateActionRequest req(std::string id, std::string version = "1.0.5", std::string channel = "stable") {
  return {std::move(id), std::move(channel), std::move(version), std::nullopt, std::nullopt};
}
// Fits the default version of req(), so finishing and taking with the defaults agree.
DownloadedUpdatePackage package() {
  return {UpdateHandle{"1.0.5", {}, {}, "https://x/p", "sig"},
          std::make_shared<const std::vector<unsigned char>>(std::vector<unsigned char>{1, 2, 3})};
}
// Lists the keys in output order, for payloads whose time stamp rules out comparing the whole
// text.
std::vector<std::string> keys(const ojson& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(UpdateStateTest, ChecksAreCurrentOnlyWhilePendingAndIdle) {
  UpdateState s;
  auto a = check("a"), b = check("b");
  s.begin_update_check(a);
  s.begin_update_check(b);  // the second replaces the first
  // The result of the replaced check is refused and must leave no candidate behind.
  EXPECT_FALSE(s.finish_update_check_found(found(a)));
  EXPECT_FALSE(s.snapshot().candidate);
  EXPECT_TRUE(s.finish_update_check_found(found(b)));
  EXPECT_EQ(s.snapshot().candidate->request_id, "b");
  EXPECT_FALSE(s.snapshot().pending_check);

  // A failing check keeps the candidate; one that finds nothing clears it.
  auto c = check("c");
  s.begin_update_check(c);
  EXPECT_TRUE(s.finish_update_check_error(c, "boom"));
  EXPECT_TRUE(s.snapshot().candidate);
  // The first error has ended the check, so repeating it reports false.
  EXPECT_FALSE(s.finish_update_check_error(c, "again"));  // no longer pending
  auto d = check("d");
  s.begin_update_check(d);
  s.finish_update_check_none(d);
  EXPECT_FALSE(s.snapshot().candidate);

  // Compared exactly: another source or channel is another check.
  auto e = check("e");
  s.begin_update_check(e);
  // Both refusals leave `e` pending, otherwise the matching result further down could not succeed.
  EXPECT_FALSE(s.finish_update_check_found(found(check("e", "about-auto"))));
  EXPECT_FALSE(s.finish_update_check_found(found(check("e", "manual", "beta"))));
  auto later = found(e);
  later.checked_at = "other";  // checked_at is not compared
  EXPECT_TRUE(s.finish_update_check_found(later));

  // install-fresh and background checks register nothing.
  UpdateState t;
  t.begin_update_check(check("f", "install-fresh"));
  t.begin_update_check(check("g", "background"));
  // Neither source leaves a pending check, so neither can displace one started by the user.
  EXPECT_FALSE(t.snapshot().pending_check);
}

// Each block starts from a fresh state and puts one obstacle in the way: a held candidate, a
// pending check, a running download. The last block shows that empty or failed background checks
// leave the candidate alone.
TEST(UpdateStateTest, BackgroundResultsOnlyFillAnEmptyIdleState) {
  auto bg = found(check("bg", "background"));
  {
    UpdateState s;
    EXPECT_TRUE(s.finish_update_check_found(bg));
    EXPECT_FALSE(s.finish_update_check_found(bg));  // a candidate is held
  }
  {
    UpdateState s;
    s.begin_update_check(check("m"));
    EXPECT_FALSE(s.finish_update_check_found(bg));  // a manual check is pending
    // The refused background result must not end the check that was in its way.
    EXPECT_TRUE(s.snapshot().pending_check);
  }
  {
    UpdateState s;
    ASSERT_FALSE(s.begin_update_download(req("d")));
    EXPECT_FALSE(s.finish_update_check_found(bg));  // downloading
  }
  {
    UpdateState s;
    ASSERT_TRUE(s.finish_update_check_found(bg));
    s.finish_update_check_none(check("bg2", "background"));
    EXPECT_FALSE(s.finish_update_check_error(check("bg3", "background"), "x"));
    EXPECT_TRUE(s.snapshot().candidate);  // background none/error change nothing
  }
}

// Covers the phases one by one and asks for both a download and an install in each. The exact
// texts also fix which refusal wins.
TEST(UpdateStateTest, RefusalsInTheirOrder) {
  struct Case {
    const char* name;
    std::function<void(UpdateState&)> setup;
    // The expected refusals of begin_update_download and begin_update_install; nullopt means the
    // action may start.
    std::optional<std::string> download, install;
  };
  const std::vector<Case> cases = {
      {"idle", [](UpdateState&) {}, std::nullopt, std::nullopt},
      {"downloading", [](UpdateState& s) { s.begin_update_download(req("d")); },
       "an update download is already in progress", "an update download is in progress or ready to install"},
      {"downloaded",
       [](UpdateState& s) {
         s.begin_update_download(req("d"));
         // The new request in the loop has the same version as this package, so a repeated
         // download is allowed while an install is not.
         s.finish_update_download(req("d"), package());
       },
       std::nullopt, "an update download is in progress or ready to install"},
      {"installing", [](UpdateState& s) { s.begin_update_install(req("i")); },
       "an update install is already in progress", "another update install is already in progress"},
      {"ready",
       [](UpdateState& s) {
         s.begin_update_install(req("i"));
         s.finish_update_install(req("i"));
       },
       "update is already ready to restart", "update is already ready to restart"},
  };
  for (const auto& c : cases) {
    // Two states, because a begin that succeeds changes the state and would spoil the second
    // question.
    UpdateState a, b;
    c.setup(a);
    c.setup(b);
    EXPECT_EQ(a.begin_update_download(req("new")), c.download) << c.name;
    EXPECT_EQ(b.begin_update_install(req("new")), c.install) << c.name;
  }
}

// Follows one state through a first download, a repeat of the same version that fails, and a
// download of another version. The steps build on each other, so their order matters.
TEST(UpdateStateTest, DownloadLifecycleAndProgressRules) {
  Recorder rec;
  UpdateState s;
  s.begin_update_check(check("m"));
  ASSERT_FALSE(s.begin_update_download(req("d1")));
  EXPECT_FALSE(s.snapshot().pending_check);  // the download clears the pending check
  s.emit_download_progress(rec.emit(), req("d1"), 10, 100);
  s.emit_download_progress(rec.emit(), req("other"), 10, 100);  // not current
  s.emit_download_progress(rec.emit(), req("d1"), 20, std::nullopt);
  // Two events from three calls: the one for `other` was dropped.
  ASSERT_EQ(rec.events.size(), 2u);
  EXPECT_EQ(rec.events[0].first, "update:download-progress");
  EXPECT_EQ(keys(rec.events[0].second),
            (std::vector<std::string>{"downloadRequestId", "channel", "version", "received", "total"}));
  EXPECT_EQ(rec.events[0].second.dump(),
            R"({"downloadRequestId":"d1","channel":"stable","version":"1.0.5","received":10,"total":100})");
  // An unknown total is sent as null and not left out.
  EXPECT_TRUE(rec.events[1].second["total"].is_null());

  // The stale finish is refused without ending `d1`, which completes right after it.
  EXPECT_FALSE(s.finish_update_download(req("stale"), package()));
  auto payload = s.finish_update_download(req("d1"), package());
  ASSERT_TRUE(payload);
  EXPECT_EQ(keys(*payload), (std::vector<std::string>{"downloadRequestId", "channel", "version", "downloadedAt"}));
  EXPECT_TRUE(s.snapshot().has_package);

  // The same channel and version keep the package, and the new download sends no progress.
  rec.events.clear();
  ASSERT_FALSE(s.begin_update_download(req("d2")));
  EXPECT_TRUE(s.snapshot().has_package);
  s.emit_download_progress(rec.emit(), req("d2"), 1, 2);
  EXPECT_TRUE(rec.events.empty());
  s.fail_update_download(rec.emit(), req("d2"), "download failed: x");
  // A held package silences progress but not the failure, so the error is the one event here.
  ASSERT_EQ(rec.events.size(), 1u);
  // A download's id appears under `installRequestId` in the error payload.
  EXPECT_EQ(rec.events[0].second.dump(),
            R"({"message":"download failed: x","channel":"stable","installRequestId":"d2","version":"1.0.5"})");
  EXPECT_TRUE(s.snapshot().has_package);  // a failed download leaves the same-version package

  // Another version drops it before the new download starts.
  ASSERT_FALSE(s.begin_update_download(req("d3", "1.0.6")));
  EXPECT_FALSE(s.snapshot().has_package);
  EXPECT_FALSE(s.snapshot().downloaded);
}

// Clearing forgets the running request too, so its progress, its package and its failure all
// arrive stale and leave no trace.
TEST(UpdateStateTest, ClearDuringADownloadSilencesIt) {
  Recorder rec;
  UpdateState s;
  ASSERT_FALSE(s.begin_update_download(req("d")));
  s.clear_downloaded_update();
  s.emit_download_progress(rec.emit(), req("d"), 5, 10);
  EXPECT_FALSE(s.finish_update_download(req("d"), package()));
  s.fail_update_download(rec.emit(), req("d"), "late");
  EXPECT_TRUE(rec.events.empty());
  EXPECT_FALSE(s.snapshot().has_package);
}

// Ending an action as unavailable frees its slot and puts the given candidate in place of the old
// one, or clears it when none is given.
TEST(UpdateStateTest, UnavailableEndsSetOrClearTheCandidate) {
  UpdateState s;
  ASSERT_TRUE(s.finish_update_check_found(found(check("bg", "background"))));
  ASSERT_FALSE(s.begin_update_download(req("d")));
  // Carries another version and another id than the held candidate, so a replacement is visible.
  auto fresh = found(check("f", "install-fresh"), "1.0.6");
  s.end_update_download_unavailable(req("other"), fresh);  // not this request: dropped
  EXPECT_EQ(s.snapshot().candidate->request_id, "bg");
  s.end_update_download_unavailable(req("d"), fresh);
  EXPECT_EQ(s.snapshot().candidate->version, "1.0.6");
  EXPECT_FALSE(s.snapshot().download_request);
  // Succeeds because ending the download left the state idle.
  ASSERT_FALSE(s.begin_update_install(req("i")));
  s.end_update_install_unavailable(req("i"), std::nullopt);
  EXPECT_FALSE(s.snapshot().candidate);
  EXPECT_FALSE(s.snapshot().install_request);
}

// Runs an install from start to ready on one state, then a failing install on a second one, since
// the first cannot leave the ready phase.
TEST(UpdateStateTest, InstallLifecycle) {
  Recorder rec;
  UpdateState s;
  ASSERT_FALSE(s.begin_update_install(req("i")));
  // The null total in the expected text comes from the missing length given here.
  s.emit_install_progress(rec.emit(), req("i"), 3, std::nullopt);
  s.emit_installing(rec.emit(), req("i"));
  s.emit_installing(rec.emit(), req("i", "1.0.6"));  // other version: not current
  ASSERT_EQ(rec.events.size(), 2u);
  EXPECT_EQ(rec.events[0].second.dump(),
            R"({"installRequestId":"i","channel":"stable","version":"1.0.5","received":3,"total":null})");
  EXPECT_EQ(rec.events[1].first, "update:installing");
  EXPECT_EQ(rec.events[1].second.dump(), R"({"installRequestId":"i","channel":"stable","version":"1.0.5"})");
  auto ready = s.finish_update_install(req("i"));
  ASSERT_TRUE(ready);
  EXPECT_EQ(keys(*ready), (std::vector<std::string>{"installRequestId", "channel", "version", "readyAt"}));
  // The finished request is no longer current, so a late progress call for it would emit nothing.
  EXPECT_FALSE(s.install_is_current(req("i")));
  // Nothing leaves the ready phase; checks are never current there.
  auto c = check("late");
  // The state is ready and not idle, so the check is not recorded and its result is refused.
  s.begin_update_check(c);
  EXPECT_FALSE(s.finish_update_check_found(found(c)));

  UpdateState f;
  ASSERT_FALSE(f.begin_update_install(req("i")));
  f.fail_update_install(rec.emit(), req("i"), "install failed: x");
  // The Recorder still holds the two events of the first state, so the newest one is looked at.
  EXPECT_EQ(rec.events.back().second.dump(),
            R"({"message":"install failed: x","channel":"stable","installRequestId":"i","version":"1.0.5"})");
  EXPECT_FALSE(f.snapshot().install_request);
}

// Channel and version must both match, and a failed attempt leaves the package in place for the
// next one.
TEST(UpdateStateTest, TakingTheDownloadedPackage) {
  UpdateState s;
  ASSERT_FALSE(s.begin_update_download(req("d")));
  ASSERT_TRUE(s.finish_update_download(req("d"), package()));
  EXPECT_FALSE(s.take_downloaded_update("beta", "1.0.5"));
  EXPECT_FALSE(s.take_downloaded_update("stable", "1.0.6"));
  EXPECT_TRUE(s.snapshot().has_package);
  auto p = s.take_downloaded_update("stable", "1.0.5");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->bytes->size(), 3u);
  EXPECT_FALSE(s.snapshot().has_package);
  // Taking hands the package over once; a second call finds nothing.
  EXPECT_FALSE(s.take_downloaded_update("stable", "1.0.5"));
}

// The throwing emitter must neither reach the caller nor stop the state change: the failed request
// is gone although its event was not delivered.
TEST(UpdateStateTest, EmitFailuresAreIgnored) {
  UpdateState s;
  ASSERT_FALSE(s.begin_update_download(req("d")));
  UpdateEmit throwing = [](const std::string&, const ojson&) { throw std::runtime_error("window gone"); };
  s.emit_download_progress(throwing, req("d"), 1, 2);
  s.fail_update_download(throwing, req("d"), "x");
  EXPECT_FALSE(s.snapshot().download_request);
}

// Checks the candidate and response shapes as whole texts, so a changed key order fails too, and
// then the arithmetic of ProgressCounter.
TEST(UpdateRecordsTest, ShapesAndProgressFigures) {
  auto c = check("r", "manual", "beta");
  // The version keeps its `v`, and the missing date comes out as null.
  UpdateCandidate cand = build_update_candidate(UpdateHandle{"v1.0.5", "notes", std::nullopt, "u", "s"}, c);
  EXPECT_EQ(
      candidate_json(cand).dump(),
      R"({"requestId":"r","source":"manual","channel":"beta","checkedAt":"2025-06-01T12:00:00.000Z","version":"v1.0.5","body":"notes","date":null})");
  EXPECT_EQ(
      check_response_json(c, std::nullopt).dump(),
      R"({"requestId":"r","source":"manual","channel":"beta","checkedAt":"2025-06-01T12:00:00.000Z","update":null})");
  EXPECT_EQ(action_response_json("installRequestId", "ready", req("i"), std::nullopt).dump(),
            R"({"status":"ready","installRequestId":"i","channel":"stable","expectedVersion":"1.0.5","update":null})");
  EXPECT_EQ(check_error_json("m", c).dump(), R"({"message":"m","channel":"beta","requestId":"r","source":"manual"})");

  ProgressCounter p;
  EXPECT_EQ(p.add(10, std::nullopt).total, std::nullopt);
  EXPECT_EQ(p.add(10, 0).total, std::nullopt);  // a zero length is no length
  // The third chunk brings the sum to 30, above the length of 25, so the figure and the member
  // differ.
  auto f = p.add(10, 25);
  EXPECT_EQ(f.received, 25u);  // clamped to the total
  EXPECT_EQ(p.received, 30u);
  ProgressCounter big;
  big.add(UINT64_MAX - 1, std::nullopt);
  // Plain addition would wrap around to 3 here.
  EXPECT_EQ(big.add(5, std::nullopt).received, UINT64_MAX);  // saturates
}

}  // namespace
}  // namespace kova::updater
