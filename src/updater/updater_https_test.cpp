// The updater against a real HTTPS server on 127.0.0.1, trusted through the test build's CA, with
// packages signed by the test build's key.
#include <gtest/gtest.h>

#include <new>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "src/lib/testing/test_support.h"
#include "src/updater/background_check.h"
#include "src/updater/testing/minisign_signer.h"
#include "src/updater/testing/update_server.h"
#include "src/updater/update_commands.h"
#include "src/updater/update_settings.h"

namespace kova::updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kManifest = "/downloads/kovabox/update/stable.json";
constexpr const char* kPackage = "/packages/kovabox-1.0.5";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

testing::SigningKey test_key() {
  testing::SigningKey k;
  // Without the key the good signatures in these tests could not be made, so an unreadable key
  // ends the whole run. The function returns a value, which rules out ASSERT macros, as they need
  // a void function.
  if (!testing::decode_signing_key(read_file(fs::path(KOVA_UPDATE_TEST_DIR) / "minisign.key"), &k)) std::abort();
  return k;
}

// Records the emitted events in order. The mutex lets a test watch a download running on another
// thread; tests that read list directly take no lock, so they must do it when nothing else emits.
// The callback from emit() keeps a pointer to this object, which must therefore outlive its users.
struct Events {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::string, json>> list;
  UpdateEmit emit() {
    return [this](const std::string& e, const ojson& p) {
      std::lock_guard<std::mutex> l(mu);
      list.emplace_back(e, json::parse(p.dump()));
      cv.notify_all();
    };
  }
  std::vector<std::string> names() {
    std::lock_guard<std::mutex> l(mu);
    std::vector<std::string> out;
    for (auto& [n, _] : list) out.push_back(n);
    return out;
  }
  std::size_t count(const std::string& name) {
    std::lock_guard<std::mutex> l(mu);
    std::size_t n = 0;
    for (auto& [e, _] : list) n += e == name;
    return n;
  }
  // Scans the whole list on each wake-up, so an event that arrived before the call counts as well.
  // On timeout it gives false rather than blocking the run.
  bool wait_for(const std::string& name, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> l(mu);
    return cv.wait_for(l, limit, [&] {
      for (auto& [e, _] : list)
        if (e == name) return true;
      return false;
    });
  }
};

// Gives each test a fresh folder with an old executable, a package file, an updater and a host
// whose sidecar and restart callbacks count their calls. The HTTPS server is shared by the suite,
// so its routes and request log must be reset between tests. host_ points to state_, updater_ and
// events_ and is declared after them, so it is destroyed first.
class UpdaterHttps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new testing::UpdateServer(KOVA_REPO_DIR, KOVA_UPDATE_TEST_PORT, KOVA_UPDATE_TEST_DIR);
  }
  static void TearDownTestSuite() { delete server_; }

  void SetUp() override {
    server_->reset();
    dir_ = home_.path() / "app";
    fs::create_directories(dir_);
    target_ = dir_ / "kovabox";
    std::ofstream(target_, std::ios::binary) << "old executable";
    fs::permissions(target_, fs::perms(0755));
    package_ = std::string(300 * 1024, '\0');
    // The pattern repeats every 251 bytes, which does not divide the chunk size: 16384 leaves 69
    // over. A lost or repeated chunk therefore shifts the bytes and shows when the installed file
    // is compared.
    for (std::size_t i = 0; i < package_.size(); ++i) package_[i] = static_cast<char>((i * 131) % 251);
    package_file_ = home_.path() / "package.bin";
    std::ofstream(package_file_, std::ios::binary) << package_;
    // 1.0.4 is the running version, so a served 1.0.5 is an update and a served 1.0.4 is none.
    updater_ = std::make_unique<HttpsPackageUpdater>("1.0.4", target_, std::chrono::seconds(2));
    host_.state = &state_;
    host_.updater = updater_.get();
    host_.emit = events_.emit();
    host_.stop_sidecar_for_update = [this] { ++sidecar_stops_; };
    host_.restart_sidecar = [this]() -> Error {
      ++sidecar_restarts_;
      return restart_error_;
    };
    host_.restart_app = [this]() -> Error {
      ++app_restarts_;
      return std::nullopt;
    };
    host_.configured_channel = [] { return std::string("stable"); };
  }

  // Builds the manifest and, as a side effect, routes the package it points to, so one call sets
  // up the package side. A null package means the good file in 16 KiB chunks; a given one replaces
  // those settings but still has the file filled in.
  json manifest(const std::string& version, const std::string& signature, json package = {}) {
    json p = package.is_null() ? json{{"chunkSize", 16 * 1024}} : package;
    p["file"] = package_file_.string();
    server_->route(kPackage, p);
    return {{"version", version},
            {"notes", "Fixes"},
            {"pub_date", "2025-06-01T12:00:00Z"},
            {"platforms", {{"linux-x86_64", {{"url", server_->base() + kPackage}, {"signature", signature}}}}}};
  }
  // Signs package_ with the test key unless the caller passes a signature. It writes both routes,
  // so a test that wants a failing manifest must replace kManifest afterwards.
  void serve(const std::string& version = "1.0.5", json package = {}, std::optional<std::string> signature = {}) {
    server_->route(
        kManifest,
        {{"json",
          manifest(version, signature ? *signature : testing::base64(testing::sign_minisign(test_key(), package_)),
                   package)}});
  }
  int package_requests() {
    int n = 0;
    for (auto& r : server_->requests()) n += r["path"] == kPackage;
    return n;
  }
  bool only_target_in_dir() {
    int n = 0;
    // A stray entry adds 100, so the sum is 1 only when the target is there alone: target plus one
    // leftover gives 101, a lone leftover 100.
    for (auto& e : fs::directory_iterator(dir_)) n += e.path() != target_ ? 100 : 1;
    return n == 1;
  }

  static testing::UpdateServer* server_;
  kova::testing::TempHome home_;
  fs::path dir_, target_, package_file_;
  std::string package_;
  UpdateState state_;
  Events events_;
  std::unique_ptr<HttpsPackageUpdater> updater_;
  UpdaterHost host_;
  std::atomic<int> sidecar_stops_{0}, sidecar_restarts_{0}, app_restarts_{0};
  Error restart_error_;
};
testing::UpdateServer* UpdaterHttps::server_ = nullptr;

TEST_F(UpdaterHttps, CheckDownloadAndInstallTheDownloadedPackage) {
  EXPECT_TRUE(update_servers_configured());
  // The leading v has to survive into the reported version, and without a Content-Length the
  // progress events have no total.
  serve("v1.0.5", {{"chunkSize", 16 * 1024}, {"contentLength", "none"}});
  auto check = check_for_update(host_, std::nullopt, std::string("page-1"), std::nullopt);
  ASSERT_TRUE(check.ok()) << check.error;
  EXPECT_EQ((*check.value)["update"]["version"], "v1.0.5");  // the manifest's text
  EXPECT_EQ((*check.value)["update"]["date"], "2025-06-01 12:00:00.0 +00:00:00");
  EXPECT_EQ((*check.value)["update"]["body"], "Fixes");
  ASSERT_EQ(events_.names(), std::vector<std::string>{"update:available"});
  EXPECT_EQ(events_.list[0].second["requestId"], "page-1");
  auto accept = server_->requests()[0]["headers"]["accept"];
  EXPECT_EQ(accept, "application/json");

  // Spaces around the version do not stop it from matching the manifest's v1.0.5.
  auto dl = download_update(host_, "dl-1", "stable", " v1.0.5 ", std::string("page-1"), std::nullopt);
  ASSERT_TRUE(dl.ok()) << dl.error;
  EXPECT_EQ((*dl.value)["status"], "downloaded");
  auto names = events_.names();
  EXPECT_GT(events_.count("update:download-progress"), 3u);
  EXPECT_EQ(names.back(), "update:downloaded");
  // received is a running total, so it must grow with each event and end at 307200, the package
  // size.
  std::uint64_t last = 0;
  for (auto& [e, p] : events_.list) {
    if (e != "update:download-progress") continue;
    EXPECT_TRUE(p["total"].is_null());  // no Content-Length
    EXPECT_GT(p["received"].get<std::uint64_t>(), last);
    last = p["received"];
  }
  EXPECT_EQ(last, package_.size());
  EXPECT_EQ(read_file(target_), "old executable");  // nothing written by a download

  // Asking for another channel is refused but must not discard the held package, since the next
  // call installs it.
  auto wrong = install_and_restart(host_, "beta", "v1.0.5");
  EXPECT_EQ(wrong.error, "no downloaded update to install");
  auto inst = install_and_restart(host_, "stable", "v1.0.5");
  ASSERT_TRUE(inst.ok()) << inst.error;
  EXPECT_EQ(read_file(target_), package_);
  EXPECT_EQ(fs::status(target_).permissions() & fs::perms::all, fs::perms(0755));
  // The old executable stays beside it until the new image has started.
  EXPECT_EQ(read_file(previous_executable_path(target_)), "old executable");
  remove_previous_executable(target_);
  EXPECT_TRUE(only_target_in_dir());
  // A successful install stops the sidecar and leaves it stopped, as the whole application
  // restarts next.
  EXPECT_EQ(sidecar_stops_, 1);
  EXPECT_EQ(sidecar_restarts_, 0);
  EXPECT_EQ(app_restarts_, 1);
}

TEST_F(UpdaterHttps, InstallUpdateReportsProgressWithTheLength) {
  serve();
  auto r = install_update(host_, "in-1", "alpha", "1.0.5", std::nullopt, std::nullopt);
  ASSERT_FALSE(r.ok());  // alpha is beta: there is no beta manifest
  EXPECT_EQ(r.error, "update check: manifest request failed: HTTP 404 Not Found");
  r = install_update(host_, "in-2", "stable", "1.0.5", std::nullopt, std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ((*r.value)["status"], "ready");
  EXPECT_EQ(events_.names().back(), "update:ready");
  EXPECT_EQ(events_.count("update:installing"), 1u);
  for (auto& [e, p] : events_.list) {
    if (e == "update:progress") {
      EXPECT_EQ(p["total"], package_.size());
    }
  }
  EXPECT_EQ(read_file(target_), package_);
}

TEST_F(UpdaterHttps, BadSignaturesFailWithoutTouchingAnything) {
  auto other = testing::generate_signing_key();
  // Carries the test key's id on a foreign key, so it passes the id check and can be refused only
  // by the signature check itself.
  auto same_id_other_key = other;
  same_id_other_key.key_id = test_key().key_id;
  struct Case {
    const char* name;
    std::string signature;
    const char* text;
  };
  const Case cases[] = {
      {"changed bytes", testing::base64(testing::sign_minisign(test_key(), package_ + "x")),
       "download failed: signature verification failed"},
      {"other key, same id", testing::base64(testing::sign_minisign(same_id_other_key, package_)),
       "download failed: signature verification failed"},
      {"wrong key id", testing::base64(testing::sign_minisign(other, package_)),
       "download failed: the signature was made with key "},
      {"not a signature", "bm9wZQ==", "download failed: invalid signature"},
  };
  // Expected texts are prefixes, since a message can end in varying details such as a key id. In
  // each case the failure comes before the sidecar is stopped, so nothing has to be recovered, and
  // the last event repeats the returned error.
  for (const auto& c : cases) {
    server_->reset();
    serve("1.0.5", {}, c.signature);
    auto r = install_update(host_, std::string("in-") + c.name, "stable", "1.0.5", std::nullopt, std::nullopt);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error.rfind(c.text, 0), 0u) << c.name << ": " << r.error;
    EXPECT_EQ(events_.list.back().second["message"], r.error);
    EXPECT_EQ(sidecar_stops_, 0) << c.name;
    EXPECT_EQ(read_file(target_), "old executable");
    EXPECT_TRUE(only_target_in_dir());
  }
  // A wrong key id is refused before the package is fetched.
  EXPECT_EQ(package_requests(), 0);
}

TEST_F(UpdaterHttps, AChangedVersionIsReportedWithoutFetchingThePackage) {
  // The caller asks for 1.0.5 but the manifest now has 1.0.6. The answer carries the new update,
  // which also becomes the held candidate, and the caller has to ask again for that version.
  serve("1.0.6");
  auto r = download_update(host_, "dl", "stable", "1.0.5", std::nullopt, std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ((*r.value)["status"], "version-changed");
  EXPECT_EQ((*r.value)["update"]["version"], "1.0.6");
  EXPECT_EQ((*r.value)["update"]["source"], "install-fresh");
  EXPECT_EQ((*r.value)["update"]["requestId"].get<std::string>().rfind("native-install-fresh-", 0), 0u);
  EXPECT_EQ(state_.snapshot().candidate->version, "1.0.6");
  EXPECT_EQ(package_requests(), 0);
  EXPECT_TRUE(events_.list.empty());

  // The served version equals the running one, so the request ends as not-available and the
  // candidate held from the step before is dropped.
  serve("1.0.4");
  r = install_update(host_, "in", "stable", "1.0.5", std::nullopt, std::nullopt);
  EXPECT_EQ((*r.value)["status"], "not-available");
  EXPECT_FALSE(state_.snapshot().candidate);
}

TEST_F(UpdaterHttps, ClearingDuringADownloadSilencesIt) {
  // 300 KiB in 8 KiB chunks makes 38 chunks, and 40 ms between them stretches the download to
  // about 1.5 seconds, long enough for the clear to land in the middle.
  serve("1.0.5", {{"chunkSize", 8 * 1024}, {"chunkDelayMs", 40}});
  fw::Outcome result;
  std::thread t([&] { result = download_update(host_, "dl", "stable", "1.0.5", std::nullopt, std::nullopt); });
  ASSERT_TRUE(events_.wait_for("update:download-progress"));
  // Clearing does not abort the transfer: the call still returns downloaded, but its events stop
  // and its bytes are not kept.
  clear_downloaded(host_);
  std::size_t seen = events_.count("update:download-progress");
  t.join();
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ((*result.value)["status"], "downloaded");
  EXPECT_LE(events_.count("update:download-progress"), seen + 1);  // at most one already on its way
  EXPECT_EQ(events_.count("update:downloaded"), 0u);
  EXPECT_FALSE(state_.snapshot().has_package);
}

TEST_F(UpdaterHttps, AFailingInstallRestartsTheSidecar) {
  serve();
  // The executable's folder is gone, so the new file cannot be written beside it.
  HttpsPackageUpdater broken("1.0.4", dir_ / "gone" / "kovabox");
  host_.updater = &broken;
  auto r = install_update(host_, "in", "stable", "1.0.5", std::nullopt, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error.rfind("install failed: create ", 0), 0u) << r.error;
  // By the time the write fails the sidecar is already stopped, so the failed install has to start
  // it again.
  EXPECT_EQ(sidecar_stops_, 1);
  EXPECT_EQ(sidecar_restarts_, 1);
  EXPECT_EQ(events_.names().back(), "update:error");

  ASSERT_TRUE(download_update(host_, "dl", "stable", "1.0.5", std::nullopt, std::nullopt).ok());
  restart_error_ = "spawn failed";
  r = install_and_restart(host_, "stable", "1.0.5");
  EXPECT_EQ(r.error.rfind("install failed: create ", 0), 0u) << r.error;
  // Both failures are kept in one text: the install error first, then the reason the sidecar did
  // not come back.
  EXPECT_TRUE(r.error.ends_with("; recovery failed: spawn failed")) << r.error;
  EXPECT_EQ(sidecar_restarts_, 2);
  EXPECT_EQ(app_restarts_, 0);
  EXPECT_EQ(read_file(target_), "old executable");
}

// The real updater, with a progress report that throws while libcurl hands over the package.
class ThrowingProgress : public PackageUpdater {
 public:
  explicit ThrowingProgress(PackageUpdater& inner) : inner_(inner) {}
  CheckResult check(const std::string& channel) override { return inner_.check(channel); }
  // Drops the caller's callback and passes one that throws. libcurl is C code and an exception
  // must not unwind through it, so the updater has to stop it inside the transfer callback and
  // report it as a failed download afterwards.
  DownloadResult download(const UpdateHandle& update, const OnChunk&) override {
    return inner_.download(update, [](std::uint64_t, std::optional<std::uint64_t>) { throw std::bad_alloc(); });
  }
  Error install(const UpdateHandle& update, const std::vector<unsigned char>& bytes) override {
    return inner_.install(update, bytes);
  }

 private:
  // Not owned: the wrapped updater must outlive this object.
  PackageUpdater& inner_;
};

TEST_F(UpdaterHttps, AnExceptionInsideTheTransferEndsTheRequest) {
  serve();
  ThrowingProgress throwing(*updater_);
  host_.updater = &throwing;
  auto r = download_update(host_, "dl-1", "stable", "1.0.5", std::nullopt, std::nullopt);
  EXPECT_EQ(r.error, "download failed: out of memory");
  EXPECT_EQ(events_.names().back(), "update:error");
  r = install_update(host_, "in-1", "stable", "1.0.5", std::nullopt, std::nullopt);
  EXPECT_EQ(r.error, "download failed: out of memory");
  EXPECT_EQ(sidecar_stops_, 0);
  EXPECT_EQ(read_file(target_), "old executable");

  // Neither request is left behind to refuse the next one.
  host_.updater = updater_.get();
  r = download_update(host_, "dl-2", "stable", "1.0.5", std::nullopt, std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ((*r.value)["status"], "downloaded");
}

TEST_F(UpdaterHttps, FailureTextsAndLimits) {
  // A null manifest_route keeps the good manifest from serve(), so the case fails at the package.
  // text is a prefix of the expected error, and max_seconds bounds the whole request, so a stalled
  // transfer has to end on its own.
  struct Case {
    const char* name;
    json manifest_route;
    json package_route;  // null: a good package
    const char* text;
    int max_seconds;
  };
  // 599 has no standard reason phrase, hence the fallback text. The 10 GB case announces that
  // length, and it must be refused within 5 seconds, without waiting for so much data.
  const Case cases[] = {
      {"manifest 500",
       {{"status", 500}, {"body", "oops"}},
       nullptr,
       "update check: manifest request failed: HTTP 500 Internal Server Error",
       5},
      {"manifest 599",
       {{"status", 599}},
       nullptr,
       "update check: manifest request failed: HTTP 599 <unknown status code>",
       5},
      {"manifest not JSON", {{"body", "<html>"}}, nullptr, "update check: manifest parse: ", 5},
      {"manifest stalls", {{"hang", true}}, nullptr, "update check: ", 15},
      {"manifest redirects to http", {{"redirect", "http://127.0.0.1:1/x"}}, nullptr, "update check: ", 5},
      {"package 404", nullptr, {{"status", 404}}, "download failed: package request failed: HTTP 404 Not Found", 5},
      {"package stalls", nullptr, {{"stallAfter", 4096}}, "download failed: ", 10},
      {"package of 10 GB",
       nullptr,
       {{"contentLength", 10000000000LL}},
       "download failed: the package is larger than the limit of ",
       5},
  };
  for (const auto& c : cases) {
    server_->reset();
    serve("1.0.5", c.package_route.is_null() ? json{} : c.package_route);
    if (!c.manifest_route.is_null()) server_->route(kManifest, c.manifest_route);
    auto start = std::chrono::steady_clock::now();
    auto r = download_update(host_, std::string("dl-") + c.name, "stable", "1.0.5", std::nullopt, std::nullopt);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error.rfind(c.text, 0), 0u) << c.name << ": " << r.error;
    EXPECT_LT(took, std::chrono::seconds(c.max_seconds)) << c.name;
    // A request left in the state would get in the way of the next case, which must fail with its
    // own error.
    EXPECT_FALSE(state_.snapshot().download_request) << c.name;
  }
  server_->reset();
  server_->route(kManifest, {{"status", 204}});
  auto none = check_for_update(host_, std::string("stable"), std::nullopt, std::nullopt);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE((*none.value)["update"].is_null());
}

TEST_F(UpdaterHttps, BackgroundCheckCycles) {
  struct Case {
    const char* name;
    json route;
    std::optional<std::string> version;  // the candidate's, none: no candidate
    std::optional<std::string> error_prefix;
  };
  json linux = {{"linux-x86_64", {{"url", "u"}, {"signature", "s"}}}};
  // 1.0.4-beta.1 is a pre-release and sorts below 1.0.4, while 1.0.4+2 counts as newer although
  // SemVer gives build metadata no weight. 01.0.5 fails because of its leading zero, and a
  // repeated key is a parse error rather than the last value winning.
  const std::vector<Case> cases = {
      {"newer", {{"json", {{"version", "v1.0.5"}, {"platforms", linux}}}}, "v1.0.5", std::nullopt},
      {"not newer", {{"json", {{"version", "1.0.4-beta.1"}, {"platforms", linux}}}}, std::nullopt, std::nullopt},
      {"build metadata", {{"json", {{"version", "1.0.4+2"}, {"platforms", linux}}}}, "1.0.4+2", std::nullopt},
      {"other platform",
       {{"json", {{"version", "1.0.5"}, {"platforms", {{"windows-x86_64", {}}}}}}},
       std::nullopt,
       std::nullopt},
      {"no platforms", {{"json", {{"version", "1.0.5"}}}}, std::nullopt, std::nullopt},
      {"204", {{"status", 204}}, std::nullopt, std::nullopt},
      {"304", {{"status", 304}}, std::nullopt, "manifest request failed: HTTP 304 Not Modified"},
      {"500", {{"status", 500}}, std::nullopt, "manifest request failed: HTTP 500 Internal Server Error"},
      {"version twice", {{"body", R"({"version":"1.0.5","version":"1.0.6"})"}}, std::nullopt, "manifest parse: "},
      {"bad version",
       {{"json", {{"version", "01.0.5"}, {"platforms", linux}}}},
       std::nullopt,
       "manifest version '01.0.5' is invalid: "},
  };
  for (const auto& c : cases) {
    server_->route(kManifest, c.route);
    UpdateCheckRecord check{"bg", "background", "stable", "t"};
    auto f = fetch_update_manifest("stable", check, "1.0.4");
    if (c.error_prefix) {
      ASSERT_FALSE(f) << c.name;
      EXPECT_EQ(f.error.rfind(*c.error_prefix, 0), 0u) << c.name << ": " << f.error;
      continue;
    }
    ASSERT_TRUE(f) << c.name << ": " << f.error;
    const auto& candidate = *f.value;
    EXPECT_EQ(candidate ? std::optional<std::string>(candidate->version) : std::nullopt, c.version) << c.name;
  }

  server_->route(kManifest, {{"json", {{"version", "1.0.5"}, {"notes", nullptr}, {"platforms", linux}}}});
  // A manual check left pending in state_ makes the background check give way without an event, so
  // the runs after this one need a state of their own.
  state_.begin_update_check({"manual", "manual", "stable", "t"});
  run_background_check(state_, events_.emit(), "stable", "bg-1", "1.0.4");
  EXPECT_TRUE(events_.list.empty());  // a manual check is pending
  UpdateState fresh;
  run_background_check(fresh, events_.emit(), "stable", "bg-2", "1.0.4");
  ASSERT_EQ(events_.names(), std::vector<std::string>{"update:available"});
  // checkedAt comes from the clock, so it is copied from the event itself. Both sides are json
  // with sorted keys, so the order in the text does not matter. The null notes and the absent
  // pub_date both arrive as null.
  EXPECT_EQ(events_.list[0].second.dump(),
            json::parse(R"({"requestId":"bg-2","source":"background","channel":"stable","checkedAt":")" +
                        events_.list[0].second["checkedAt"].get<std::string>() +
                        R"(","version":"1.0.5","body":null,"date":null})")
                .dump());
  run_background_check(fresh, events_.emit(), "stable", "bg-3", "1.0.4");
  EXPECT_EQ(events_.list.size(), 1u);  // a candidate is held

  // The cn network reads the other server.
  kova::testing::write_file(home_.kova() / "config.json", R"({"networkEnvironment":"cn"})");
  // Empties the request log, so the single request counted below is the one made after the config
  // change. The next call picks up the new setting although earlier calls ran without it.
  server_->reset();
  server_->route(kManifest, {{"status", 204}});
  fetch_update_manifest("stable", {"bg", "background", "stable", "t"}, "1.0.4");
  auto reqs = server_->requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["host"].get<std::string>().rfind("localhost:", 0), 0u);
}

}  // namespace
}  // namespace kova::updater
