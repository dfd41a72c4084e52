/*
 * Drives the commands through UpdaterHost with a real UpdateState, a fake updater and callbacks
 * that count their calls. The fixture records event names in order, so a test can tell what the
 * pages would hear, how often the sidecar was stopped and started, and whether the updater was
 * reached at all. Tests that need a state free of earlier requests point host.state at a fresh
 * one.
 */
#include "src/updater/update_commands.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace kova::updater {
namespace {

// An updater without a network: a fixed answer per step.
class FakeUpdater : public PackageUpdater {
 public:
  // The default answer offers 1.0.5, so requests for that version get past the version check.
  CheckResult check_result = CheckResult::success(UpdateHandle{"1.0.5", "n", std::nullopt, "https://x/p", "s"});
  Error download_error, install_error;
  // Which step throws: "check", "download" or "install"; empty: none.
  std::string throws;
  std::vector<std::string> checked;
  int downloads = 0, installs = 0;
  CheckResult check(const std::string& channel) override {
    // Recorded before a throw, so an empty list proves that the updater was never asked.
    checked.push_back(channel);
    if (throws == "check") throw std::runtime_error("manifest parser broke");
    return check_result;
  }
  DownloadResult download(const UpdateHandle&, const OnChunk& on_chunk) override {
    ++downloads;
    if (throws == "download") throw std::bad_alloc();
    if (download_error) return DownloadResult::failure(*download_error);
    // Two chunks of 3 make up the 6 bytes returned below, and each gives one progress event.
    on_chunk(3, 6);
    on_chunk(3, 6);
    return DownloadResult::success(std::make_shared<const std::vector<unsigned char>>(6, 'x'));
  }
  Error install(const UpdateHandle&, const std::vector<unsigned char>&) override {
    ++installs;
    if (throws == "install") throw std::runtime_error("replace crashed");
    return install_error;
  }
};

class UpdateCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    host.state = &state;
    host.updater = &updater;
    host.emit = [this](const std::string& e, const ojson&) { events.push_back(e); };
    host.stop_sidecar_for_update = [this] { ++stops; };
    host.restart_sidecar = [this]() -> Error {
      ++restarts;
      return std::nullopt;
    };
    host.restart_app = [this]() -> Error {
      ++app_restarts;
      return restart_app_error;
    };
    // Differs from the built-in fallback "stable", so a test can see that this callback was used.
    host.configured_channel = [] { return std::string("beta"); };
  }
  UpdateState state;
  FakeUpdater updater;
  UpdaterHost host;
  std::vector<std::string> events;
  int stops = 0, restarts = 0, app_restarts = 0;
  Error restart_app_error;
};

TEST_F(UpdateCommands, ArgumentsAreCheckedInOrderBeforeAnythingHappens) {
  struct Case {
    const char* id;
    const char* channel;
    const char* version;
    const char* error;
  };
  // Each row is also wrong in whatever follows the named fault: the first has a bad channel and no
  // version, yet the id is reported.
  const Case cases[] = {
      {"  ", "nightly", "", "downloadRequestId is required"},
      {"d", "nightly", "", "invalid channel: nightly"},
      {"d", "stable", " \t", "expectedVersion is required"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(download_update(host, c.id, c.channel, c.version, std::nullopt, std::nullopt).error, c.error);
    std::string install_error = c.error;
    // For this table the two commands differ only in the name of the id argument.
    if (install_error.rfind("downloadRequestId", 0) == 0) install_error = "installRequestId is required";
    EXPECT_EQ(install_update(host, c.id, c.channel, c.version, std::nullopt, std::nullopt).error, install_error);
  }
  // Both arguments are wrong; the source wins.
  EXPECT_EQ(check_for_update(host, std::string("Beta"), std::nullopt, std::string("auto")).error,
            "invalid update source: auto");
  EXPECT_EQ(check_for_update(host, std::string("Beta"), std::nullopt, std::nullopt).error, "invalid channel: Beta");
  EXPECT_EQ(install_and_restart(host, "stable", " ").error, "expectedVersion is required");
  // None of the refused calls got as far as the updater or an event.
  EXPECT_TRUE(updater.checked.empty());
  EXPECT_TRUE(events.empty());
}

TEST_F(UpdateCommands, CheckWithoutArgumentsUsesTheConfiguredChannel) {
  auto r = check_for_update(host, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(updater.checked, std::vector<std::string>{"beta"});
  EXPECT_EQ((*r.value)["source"], "manual");
  EXPECT_EQ((*r.value)["requestId"].get<std::string>().rfind("native-manual-", 0), 0u);
  EXPECT_EQ(events, std::vector<std::string>{"update:available"});

  // A manual check while a download runs is not current: its result comes back, no event.
  ASSERT_FALSE(state.begin_update_download({"d", "stable", "1.0.5", std::nullopt, std::nullopt}));
  // The download above was accepted: begin_update_download returns a text only when it refuses.
  events.clear();
  auto during = check_for_update(host, std::string("stable"), std::string("m2"), std::nullopt);
  ASSERT_TRUE(during.ok());
  EXPECT_EQ((*during.value)["update"]["version"], "1.0.5");
  EXPECT_TRUE(events.empty());

  // A failed check is returned as its text and reported while current.
  UpdateState fresh;
  // The first state still holds the running download, under which no error event would go out.
  host.state = &fresh;
  updater.check_result = PackageUpdater::CheckResult::failure("update check: boom");
  EXPECT_EQ(check_for_update(host, std::string("stable"), std::nullopt, std::nullopt).error, "update check: boom");
  EXPECT_EQ(events, std::vector<std::string>{"update:error"});
}

TEST_F(UpdateCommands, DownloadedPackageRules) {
  // "alpha" and the padded version are stored normalized, which the later calls with "beta" and
  // "1.0.5" rely on.
  auto d = download_update(host, "d", "alpha", " 1.0.5 ", std::nullopt, std::nullopt);
  ASSERT_TRUE(d.ok()) << d.error;
  EXPECT_EQ((*d.value)["channel"], "beta");
  EXPECT_EQ((*d.value)["expectedVersion"], "1.0.5");
  EXPECT_EQ(events,
            (std::vector<std::string>{"update:download-progress", "update:download-progress", "update:downloaded"}));
  // A waiting package blocks an install just as a running download does.
  EXPECT_EQ(install_update(host, "i", "beta", "1.0.5", std::nullopt, std::nullopt).error,
            "an update download is in progress or ready to install");
  EXPECT_EQ(install_and_restart(host, "beta", "1.0.6").error, "no downloaded update to install");
  EXPECT_TRUE(state.snapshot().has_package);  // a wrong version leaves it in place
  // The version is compared before the sidecar is stopped.
  EXPECT_EQ(stops, 0);

  updater.install_error = "disk full";
  // The package was taken out before the install ran, so the failure costs one stop, one restart
  // and the package.
  EXPECT_EQ(install_and_restart(host, "beta", "1.0.5").error, "install failed: disk full");
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(restarts, 1);
  EXPECT_FALSE(state.snapshot().has_package);  // gone after a failure: download again
  EXPECT_EQ(install_and_restart(host, "beta", "1.0.5").error, "no downloaded update to install");
  EXPECT_EQ(app_restarts, 0);
}

TEST_F(UpdateCommands, DownloadFailuresLeaveTheSidecarAlone) {
  updater.download_error = "signature verification failed";
  // An install fails here while still downloading, before the sidecar is stopped, so there is
  // nothing to start again.
  auto r = install_update(host, "i", "stable", "1.0.5", std::nullopt, std::nullopt);
  EXPECT_EQ(r.error, "download failed: signature verification failed");
  EXPECT_EQ(events, std::vector<std::string>{"update:error"});
  EXPECT_EQ(stops, 0);
  EXPECT_EQ(updater.installs, 0);
  // The request was ended, so it doesn't block a later install.
  EXPECT_FALSE(state.snapshot().install_request);
}

// A build without update servers answers a check at once, as not configured, and contacts nobody.
TEST_F(UpdateCommands, ABuildWithoutServersDoesNotCheck) {
  host.servers_configured = [] { return false; };
  auto r = check_for_update(host, std::string("stable"), std::string("page-1"), std::string("about-auto"));
  ASSERT_TRUE(r.ok()) << r.error;
  // The answer still echoes the page's id, though the check was neither begun in the state nor
  // sent to the updater.
  EXPECT_EQ((*r.value)["configured"], false);
  EXPECT_TRUE((*r.value)["update"].is_null());
  EXPECT_EQ((*r.value)["requestId"], "page-1");
  EXPECT_TRUE(updater.checked.empty());
  EXPECT_TRUE(events.empty());
  // Arguments are checked before the server setting.
  EXPECT_EQ(check_for_update(host, std::string("nightly"), std::nullopt, std::nullopt).error,
            "invalid channel: nightly");

  host.servers_configured = [] { return true; };
  r = check_for_update(host, std::string("stable"), std::nullopt, std::nullopt);
  // The key appears just in the negative case; a normal answer leaves it out.
  EXPECT_FALSE(r.value->contains("configured"));
  EXPECT_EQ(updater.checked.size(), 1u);
}

// A restart that could not exec leaves this process running: its sidecar comes back and the page
// hears why.
TEST_F(UpdateCommands, AFailedRestartStartsTheSidecarAgainAndSaysWhy) {
  restart_app_error = "Exec format error";
  ASSERT_TRUE(download_update(host, "d", "stable", "1.0.5", std::nullopt, std::nullopt).ok());
  auto r = install_and_restart(host, "stable", "1.0.5");
  EXPECT_EQ(r.error, "restart failed: Exec format error");
  // The install worked and only the restart failed, so the one sidecar start comes from
  // restart_app.
  EXPECT_EQ(updater.installs, 1);
  EXPECT_EQ(app_restarts, 1);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(restarts, 1);

  // The page's own restart after an install: the same recovery; a sidecar that cannot start is named.
  host.restart_sidecar = [this]() -> Error {
    ++restarts;
    return std::string("spawn failed");
  };
  r = restart_app(host);
  EXPECT_EQ(r.error, "restart failed: Exec format error; recovery failed: spawn failed");
  // Counts the attempt, though it failed.
  EXPECT_EQ(restarts, 2);

  // With no error, restart_app doesn't touch the sidecar.
  restart_app_error.reset();
  EXPECT_TRUE(restart_app(host).ok());
  EXPECT_EQ(restarts, 2);
}

// A step that throws ends its request like any failure, so the next download or install is taken.
TEST_F(UpdateCommands, AThrowingStepEndsItsRequest) {
  struct Case {
    const char* step;
    bool install;
    const char* error;
    int sidecar_stops, sidecar_restarts;
  };
  // The last two columns are the expected sidecar stops and starts. Only the throw after the stop,
  // in install, gives 1 and 1. A plain download has no "install" row, as that command never
  // reaches the step.
  const Case cases[] = {
      {"check", false, "download failed: manifest parser broke", 0, 0},
      {"download", false, "download failed: out of memory", 0, 0},
      {"check", true, "download failed: manifest parser broke", 0, 0},
      {"download", true, "download failed: out of memory", 0, 0},
      {"install", true, "install failed: replace crashed", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.step) + (c.install ? " in an install" : " in a download"));
    // A new state per row keeps a request left open by one row from failing the next.
    UpdateState fresh;
    host.state = &fresh;
    events.clear();
    stops = restarts = 0;
    updater.throws = c.step;
    auto run = [&](const char* id) {
      return c.install ? install_update(host, id, "stable", "1.0.5", std::nullopt, std::nullopt)
                       : download_update(host, id, "stable", "1.0.5", std::nullopt, std::nullopt);
    };
    auto r = run("first");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error, c.error);
    // Progress and installing events may come first, so only the last one is checked.
    EXPECT_EQ(events.back(), "update:error");
    EXPECT_EQ(stops, c.sidecar_stops);
    EXPECT_EQ(restarts, c.sidecar_restarts);
    EXPECT_FALSE(fresh.snapshot().install_request);

    // With the fault gone, the second run shows that the first request was released: one still
    // held would be refused.
    updater.throws.clear();
    auto again = run("second");
    EXPECT_TRUE(again.ok()) << again.error;
  }
}

}  // namespace
}  // namespace kova::updater
