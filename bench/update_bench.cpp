// Updater figures: verifying a 100 MB package through the streaming minisign verifier against a
// plain crypto_sign_verify_detached of the same bytes, and the peak memory of a download from the
// test update server (a child process per download, so nothing else shares its high-water mark).
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "src/updater/minisign.h"
#include "src/updater/package_updater.h"
#include "src/updater/testing/minisign_signer.h"
#include "src/updater/testing/update_server.h"

using namespace kova;
using namespace kova::updater;
using Clock = std::chrono::steady_clock;

namespace {

// This is 104,857,600 bytes, so the MB in the printed figures are units of 1 << 20.
constexpr std::size_t kSize = 100u << 20;
// At 65,536 bytes a piece, the message takes 1,600 update calls.
constexpr std::size_t kChunk = 64u << 10;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The field is matched at the start of a line and has to include its colon. stol skips the blanks
// after it and stops at the unit, so "VmHWM:   5120 kB" gives 5120. A field that is not found
// gives -1.
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return -1;
}

// The shortest run is kept, as it is the one least disturbed by other load on the machine.
template <typename F>
double best_of(int runs, F f) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto t = Clock::now();
    f();
    best = std::min(best, seconds_since(t));
  }
  return best;
}

}  // namespace

int main() {
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return 1;
  auto key = testing::generate_signing_key();
  std::string pub = testing::public_key_file(key);
  std::string message(kSize, '\0');
  randombytes_buf(message.data(), message.size());
  auto pk = parse_minisign_public_key(pub);
  // The same message is signed in both forms: true gives the pre-hashed one, false the plain one.
  auto sig_ed = parse_minisign_signature(testing::sign_minisign(key, message, true));
  auto sig_plain = parse_minisign_signature(testing::sign_minisign(key, message, false));
  if (!pk || !sig_ed || !sig_plain) return 1;
  unsigned char raw_sig[crypto_sign_BYTES];
  crypto_sign_detached(raw_sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       key.secret_key.data());
  const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());

  // A new verifier is made for each run, so its set-up is timed too. The last piece is cut to what
  // is left, and finish gets the whole buffer as well. An error from finish aborts, so a failed
  // check never ends up as a timing.
  auto streamed = [&](const MinisignSignature& sig) {
    auto created = MinisignVerifier::create(*pk.value, sig);
    if (!created) std::abort();
    MinisignVerifier& v = **created.value;
    for (std::size_t off = 0; off < message.size(); off += kChunk)
      v.update(bytes + off, std::min(kChunk, message.size() - off));
    if (v.finish(bytes, message.size())) std::abort();
  };
  double baseline = best_of(5, [&] {
    if (crypto_sign_verify_detached(raw_sig, bytes, message.size(), key.public_key.data()) != 0) std::abort();
  });
  double prehashed = best_of(5, [&] { streamed(*sig_ed.value); });
  double plain = best_of(5, [&] { streamed(*sig_plain.value); });
  std::printf("verify 100 MB: crypto_sign_verify_detached %.3f s (baseline)\n", baseline);
  std::printf("verify 100 MB: streamed pre-hashed (ED)   %.3f s  ratio %.2f x (goal <= 1.2 x)\n", prehashed,
              prehashed / baseline);
  std::printf("verify 100 MB: streamed plain (Ed)        %.3f s  ratio %.2f x\n", plain, plain / baseline);

  // The download: a package file served with its length, fetched by a child process.
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("kova-update-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path file = dir / "package";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the server is asked for it.
  std::ofstream(file, std::ios::binary) << message;
  // The download verifies against the test build's key, so the package is signed with it.
  testing::SigningKey build_key;
  {
    std::ifstream kin(fs::path(KOVA_UPDATE_TEST_DIR) / "minisign.key");
    testing::decode_signing_key(std::string((std::istreambuf_iterator<char>(kin)), {}), &build_key);
  }
  UpdateHandle handle;
  handle.version = "1.0.5";
  // This has to be signed before the message is released on the next line.
  handle.signature = testing::base64(testing::sign_minisign(build_key, message, true));
  // Swapping with a temporary gives the memory back, where clear() could keep the capacity. The
  // pointer in bytes dangles from here on, so nothing below may use it, and the size is taken from
  // kSize instead.
  std::string().swap(message);  // the child must not inherit the bytes
  testing::UpdateServer server(KOVA_REPO_DIR, KOVA_UPDATE_TEST_PORT, KOVA_UPDATE_TEST_DIR);
  server.route("/bench/package", {{"file", file.string()}, {"chunkSize", 256 * 1024}});
  handle.url = server.base() + "/bench/package";
  int pipefd[2];
  if (pipe(pipefd) != 0) return 1;
  pid_t pid = fork();
  if (pid == 0) {
    close(pipefd[0]);
    // Read before the updater is made, so the difference covers both its construction and the
    // download.
    long before = status_kib("VmHWM:");
    HttpsPackageUpdater updater("1.0.4", dir / "target");
    auto t = Clock::now();
    auto r = updater.download(handle, nullptr);
    double took = seconds_since(t);
    long after = status_kib("VmHWM:");
    char buf[256];
    // The error text goes last because it may contain spaces; the parent reads the four numbers
    // first and takes the rest of the line as the reason.
    int n = std::snprintf(buf, sizeof buf, "%ld %ld %.3f %d %s", before, after, took, r ? 0 : 1, r.error.c_str());
    if (write(pipefd[1], buf, static_cast<std::size_t>(n)) < 0) _exit(2);
    // _exit leaves without running destructors or exit handlers, so the child does not tear down
    // its copy of the parent's server.
    _exit(0);
  }
  // The parent has to close its copy of the write end, or the read below would wait forever if the
  // child died without writing.
  close(pipefd[1]);
  char buf[256] = {0};
  // One byte is left out so that the zeroed buffer stays terminated for sscanf.
  ssize_t n = read(pipefd[0], buf, sizeof buf - 1);
  waitpid(pid, nullptr, 0);
  long before = 0, after = 0;
  double took = 0;
  // Failure is the default, so an empty pipe or a line that cannot be parsed this far is reported
  // as a failed download.
  int failed = 1;
  char why[200] = {0};
  if (n > 0) std::sscanf(buf, "%ld %ld %lf %d %199[^\n]", &before, &after, &took, &failed, why);
  if (failed) {
    std::printf("download failed: %s\n", why);
  } else {
    // The status file counts in KiB. A growth of 20,480 becomes 20,971,520 bytes, printed as 20.0
    // MB and 0.200 x the package.
    double grown = static_cast<double>(after - before) * 1024.0;
    std::printf("download 100 MB: %.3f s, peak memory grew by %.1f MB = %.3f x the package (goal <= 1.10 x)\n", took,
                grown / (1 << 20), grown / static_cast<double>(kSize));
  }
  fs::remove_all(dir);
  return 0;
}
