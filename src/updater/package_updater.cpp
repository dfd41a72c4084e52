/*
 * Checks a channel for a newer version, downloads its signed package into memory and puts it in
 * place of the executable. The steps run in order: check yields a handle with the package's URL
 * and signature, download returns bytes only once that signature has verified, and install writes
 * them over the target. Before the swap the current executable is kept beside the target under a
 * hidden name, from which it can be restored or removed later. Failures travel as error texts.
 */
#include "src/updater/package_updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "src/updater/https_get.h"
#include "src/updater/minisign.h"
#include "src/updater/semver.h"
#include "src/updater/update_channels.h"
#include "src/updater/update_manifest.h"
#include "src/updater/update_settings.h"
#include "src/updater/update_text.h"

namespace kova::updater {

namespace {

std::string errno_text(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// A write may take fewer bytes than asked, so the loop continues from where it stopped; an
// interrupted call is simply repeated. On false, errno still holds the reason.
bool write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<std::filesystem::path> running_executable_path() {
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  std::string p(buf, static_cast<std::size_t>(n));
  // Linux adds this suffix once the running file's name has been removed or replaced, as an
  // install does. Cutting it turns "/opt/k/app (deleted)" back into "/opt/k/app", the path to
  // install to.
  constexpr std::string_view kDeleted = " (deleted)";
  if (p.size() > kDeleted.size() && p.compare(p.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    p.resize(p.size() - kDeleted.size());
  return std::filesystem::path(p);
}

// Writes a temporary file in the target's own directory and renames it over the target, so the
// name refers to either the whole old file or the whole new one. The directory must be the same
// because rename cannot cross file systems. A running executable cannot be opened for writing on
// Linux, but its name can be replaced. On failure the temporary file is unlinked and the target
// stays as it was.
Error replace_file_atomically(const std::filesystem::path& target, const std::vector<unsigned char>& bytes) {
  std::filesystem::path dir = target.parent_path();
  std::string tmpl = (dir / ("." + target.filename().string() + ".update-XXXXXX")).string();
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return errno_text("create " + tmpl, errno);
  auto fail = [&](const std::string& what) {
    // Saved first, because close and unlink may overwrite errno.
    int err = errno;
    ::close(fd);
    ::unlink(tmpl.c_str());
    return errno_text(what, err);
  };
  mode_t mode = 0755;
  struct stat st {};
  // mkostemp creates the file for its owner only, so the mode has to be set: the old target's
  // permission bits, or 0755 when there is no target.
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 0777;
  if (!write_all(fd, bytes.data(), bytes.size())) return fail("write " + tmpl);
  if (::fchmod(fd, mode) != 0) return fail("chmod " + tmpl);
  // The contents must reach the disk before the rename does; otherwise a power cut could leave the
  // target's name on an incomplete file.
  if (::fsync(fd) != 0) return fail("sync " + tmpl);
  // The fail helper is not used from here on, as it would close the descriptor a second time.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return errno_text("close " + tmpl, err);
  }
  if (::rename(tmpl.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return errno_text("replace " + target.string(), err);
  }
  // Syncing the directory makes the rename itself last through a power cut. The new file is
  // already in place, so a failure here is not reported.
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return std::nullopt;
}

// For "/opt/k/app" this is "/opt/k/.app.previous". Staying in the same directory is what lets link
// and rename work between the two.
std::filesystem::path previous_executable_path(const std::filesystem::path& target) {
  return target.parent_path() / ("." + target.filename().string() + ".previous");
}

// A hard link gives the old file a second name without copying it or taking the target away for a
// moment. The later rename replaces only the target's name, so this one still leads to the old
// contents. The earlier copy must go first because link refuses an existing name.
Error keep_previous_executable(const std::filesystem::path& target) {
  const std::filesystem::path previous = previous_executable_path(target);
  // One kept copy: an older one left by an install whose image never started gives way.
  if (::unlink(previous.c_str()) != 0 && errno != ENOENT) return errno_text("remove " + previous.string(), errno);
  if (::link(target.c_str(), previous.c_str()) == 0) return std::nullopt;
  const int link_error = errno;
  if (link_error == ENOENT) return std::nullopt;  // nothing there to keep
  // A file system without hard links: a copy does as well.
  std::error_code ec;
  std::filesystem::copy_file(target, previous, ec);
  if (!ec) return std::nullopt;
  // Removes a partly written copy, so that it cannot be restored later. The text reports why the
  // link failed, not the copy.
  std::filesystem::remove(previous, ec);
  return errno_text("keep " + target.string() + " as " + previous.string(), link_error);
}

// The rename swaps the kept file back in one step and uses up the copy. A missing copy counts as
// success and leaves the target alone.
Error restore_previous_executable(const std::filesystem::path& target) {
  const std::filesystem::path previous = previous_executable_path(target);
  if (::rename(previous.c_str(), target.c_str()) == 0 || errno == ENOENT) return std::nullopt;
  return std::strerror(errno);
}

// Ignores the result, so it does no harm when there is no copy.
void remove_previous_executable(const std::filesystem::path& target) {
  ::unlink(previous_executable_path(target).c_str());
}

// An empty target means the running executable, which install_target looks up on each call. The
// stall limit applies to package downloads only.
HttpsPackageUpdater::HttpsPackageUpdater(std::string current_version, std::filesystem::path target,
                                         std::chrono::seconds stall_limit)
    : current_version_(std::move(current_version)), target_(std::move(target)), stall_limit_(stall_limit) {}

// The URL and the built-in public key are tried before any request, so a bad setup shows at the
// check and not only at the download. None means a 204 or a version that is not newer.
PackageUpdater::CheckResult HttpsPackageUpdater::check(const std::string& channel) {
  using R = CheckResult;
  std::string url = update_endpoint(channel);
  if (auto err = url_parse_error(url)) return R::failure("bad url: " + *err);
  if (url.rfind("https://", 0) != 0) return R::failure("updater endpoints: the endpoint must use https: " + url);
  if (auto key = parse_minisign_public_key(update_settings().public_key); !key)
    return R::failure("updater build: " + key.error);

  std::string body;
  HttpsGetOptions o;
  o.url = url;
  o.accept = "application/json";
  o.total_limit = kManifestTimeLimit;
  o.on_headers = [](long status, std::optional<std::uint64_t> length) -> Error {
    if (status == 204) return std::nullopt;
    if (status < 200 || status > 299) return "manifest request failed: HTTP " + status_text(status);
    if (length && *length > kMaxManifestBytes) return std::string("the manifest is larger than 1 MiB");
    return std::nullopt;
  };
  o.on_chunk = [&body](const unsigned char* data, std::size_t size) -> Error {
    // Needed besides the length test in on_headers, because a response may come without a usable
    // content length.
    if (body.size() + size > kMaxManifestBytes) return std::string("the manifest is larger than 1 MiB");
    body.append(reinterpret_cast<const char*>(data), size);
    return std::nullopt;
  };
  auto r = https_get(o);
  if (auto err = transfer_error(r)) return R::failure("update check: " + *err);
  const long status = r.value->status;
  if (status == 204) return R::success(std::nullopt);
  if (status < 200 || status > 299)
    return R::failure("update check: manifest request failed: HTTP " + status_text(status));
  auto parsed = parse_update_manifest(body);
  if (!parsed) return R::failure("update check: manifest parse: " + parsed.error);
  const UpdateManifest& m = *parsed.value;
  auto newer = is_newer_version(m.entry.version, current_version_);
  if (!newer) return R::failure("update check: " + newer.error);
  if (!*newer.value) return R::success(std::nullopt);
  // Looked up only after the version has proved newer, so a manifest without a usable package is
  // an error just when there is something to install.
  auto package = manifest_platform_package(m.platforms);
  if (!package) return R::failure("update check: " + package.error);
  UpdateHandle h;
  h.version = m.entry.version;
  h.notes = m.entry.notes;
  if (m.entry.pub_date) h.date = format_publication_date(*m.entry.pub_date);
  h.url = package.value->url;
  h.signature = package.value->signature;
  return R::success(std::move(h));
}

// The key, the signature and their matching ids are settled before the request, so a package that
// could not be verified is not fetched. on_chunk gets each chunk's size together with the total
// length, if the server gave one.
PackageUpdater::DownloadResult HttpsPackageUpdater::download(const UpdateHandle& update, const OnChunk& on_chunk) {
  using R = DownloadResult;
  auto key = parse_minisign_public_key(update_settings().public_key);
  if (!key) return R::failure(std::move(key.error));
  auto sig = parse_minisign_signature(update.signature);
  if (!sig) return R::failure(std::move(sig.error));
  auto created = MinisignVerifier::create(*key.value, *sig.value);
  if (!created) return R::failure(std::move(created.error));
  MinisignVerifier& verifier = **created.value;

  const std::uint64_t cap = update_settings().max_package_bytes;
  auto bytes = std::make_shared<std::vector<unsigned char>>();
  std::optional<std::uint64_t> content_length;
  HttpsGetOptions o;
  o.url = update.url;
  o.stall_limit = stall_limit_;
  o.on_headers = [&](long status, std::optional<std::uint64_t> length) -> Error {
    if (status < 200 || status > 299) return "package request failed: HTTP " + status_text(status);
    if (length && *length > cap) return "the package is larger than the limit of " + std::to_string(cap) + " bytes";
    content_length = length;
    // Comes after the cap test, so a huge announced length cannot drive the allocation. If it
    // throws all the same, https_get turns that into the transfer's error text.
    if (length) bytes->reserve(static_cast<std::size_t>(*length));
    return std::nullopt;
  };
  o.on_chunk = [&](const unsigned char* data, std::size_t size) -> Error {
    if (bytes->size() + size > cap) return "the package is larger than the limit of " + std::to_string(cap) + " bytes";
    bytes->insert(bytes->end(), data, data + size);
    // Fed in the same order as the bytes are stored, so the hash covers exactly the buffer that is
    // returned.
    verifier.update(data, size);
    if (on_chunk) on_chunk(size, content_length);
    return std::nullopt;
  };
  auto r = https_get(o);
  if (auto err = transfer_error(r)) return R::failure(std::move(*err));
  if (r.value->status < 200 || r.value->status > 299)
    return R::failure("package request failed: HTTP " + status_text(r.value->status));
  // The buffer leaves this method only past this point; on a mismatch it is dropped and the caller
  // gets just the error.
  if (auto err = verifier.finish(bytes->data(), bytes->size())) return R::failure(std::move(*err));
  return R::success(std::move(bytes));
}

std::optional<std::filesystem::path> HttpsPackageUpdater::install_target() const {
  if (!target_.empty()) return target_;
  return running_executable_path();
}

// Expects the bytes that download returned, as no signature is checked here. If the old executable
// cannot be kept, the target is not touched.
Error HttpsPackageUpdater::install(const UpdateHandle&, const std::vector<unsigned char>& bytes) {
  auto target = install_target();
  if (!target) return std::string("cannot find the path of the running executable");
  // The running version stays beside the new one until the new one has started, so that a
  // restart into a file that will not run can put it back.
  if (auto err = keep_previous_executable(*target)) return err;
  auto err = replace_file_atomically(*target, bytes);
  // The target still holds the old version, so the kept copy has no purpose.
  if (err) remove_previous_executable(*target);
  return err;
}

}  // namespace kova::updater
