/*
 * Reads and writes files through a descriptor of their folder. A write creates missing folders,
 * fills a temporary file beside the target, syncs it, renames it over the target and syncs the
 * folder; a failure between creating the temporary file and the rename removes it again. A read
 * accepts a regular file of limited size holding valid UTF-8. Temporary names carry the writer's
 * process id, by which remove_stale_temp_files tells leftovers of ended processes. The last
 * functions locate the home folder and .kova inside it.
 */
#include "src/lib/safe_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kova {
namespace fs = std::filesystem;

namespace {

IoErrorKind kind_of(int err) {
  switch (err) {
    case ENOENT: return IoErrorKind::NotFound;
    case EACCES:
    case EPERM: return IoErrorKind::PermissionDenied;
    case EEXIST: return IoErrorKind::AlreadyExists;
    case EINVAL: return IoErrorKind::InvalidInput;
    default: return IoErrorKind::Other;
  }
}

// Length of the UTF-8 sequence starting at s[i], 0 when it is malformed.
std::size_t utf8_seq_len(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n;
  // Some lead bytes narrow the range of the second byte: E0 and F0 raise its lower end to rule out
  // overlong forms, and F4 lowers its upper end so that nothing exceeds U+10FFFF.
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return n;
}

std::string u128_to_string(unsigned __int128 v) {
  if (v == 0) return "0";
  std::string out;
  while (v > 0) {
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return out;
}

// Closes its descriptor at the end of the scope, with -1 for none. A copy would close the same
// number twice, so move ownership out with release.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

IoError not_regular(const fs::path& path) {
  return IoError::make(IoErrorKind::InvalidInput, display_path(path) + " is not a regular file");
}

// Opens `dir` as a folder without following a link there: a link in place of the
// folder (a linked ~/.kova) is refused. Files are then reached through this
// descriptor, so the folder cannot be swapped for a link halfway.
IoResult<int> open_real_dir(const fs::path& dir, FolderLinks links) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (links == FolderLinks::Refuse ? O_NOFOLLOW : 0));
  if (fd >= 0) return fd;
  // An ordinary file in the folder's place gives ENOTDIR, and so does a refused link on Linux when
  // O_DIRECTORY is set; ELOOP also stands for links that go in circles.
  if (errno == ELOOP || errno == ENOTDIR)
    return IoError::make(IoErrorKind::InvalidInput, display_path(dir) + " is not a directory");
  return IoError::from_errno(errno);
}

// Asks the optional fail_at hook for an errno value to report as the step's failure; 0, also the
// answer without a hook, lets the step run.
int injected(const WriteOptions& o, WriteStep step) { return o.fail_at ? o.fail_at(step) : 0; }

// One write may take less than it is given, so the loop goes on with the rest; an interrupted call
// wrote nothing and is repeated.
std::optional<IoError> write_all(int fd, std::string_view data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return IoError::from_errno(errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

}  // namespace

IoError IoError::from_errno(int err) {
  char buf[256];
  const char* msg = strerror_r(err, buf, sizeof buf);  // GNU variant
  return IoError{kind_of(err), err, msg ? msg : "unknown error"};
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = utf8_seq_len(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string display_path(const fs::path& path) {
  const std::string& raw = path.native();
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    std::size_t n = utf8_seq_len(raw, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(raw, i, n);
      i += n;
    }
  }
  return out;
}

// For a.json, process 42, 7 ns and attempt 0 the name is .a.json.42.7.0.tmp.
// remove_stale_temp_files takes this form apart, so the two must change together.
std::string temp_file_name(const std::string& file_name, unsigned long pid, std::chrono::system_clock::time_point now,
                           unsigned attempt) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  // A clock set before 1970 gives a negative count, which would turn into a huge unsigned number;
  // it becomes 0.
  unsigned __int128 t = ns < 0 ? 0 : static_cast<unsigned __int128>(ns);
  return "." + file_name + "." + std::to_string(pid) + "." + u128_to_string(t) + "." + std::to_string(attempt) + ".tmp";
}

std::size_t remove_stale_temp_files(const fs::path& dir) {
  std::size_t removed = 0;
  struct stat dst {};
  if (::lstat(dir.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode)) return removed;  // never through a link
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // ".<name>.<pid>.<ns>.<attempt>.tmp"
    const std::string n = it->path().filename().string();
    // The shortest name of this form, .a.1.2.3.tmp, has 12 characters.
    if (n.size() < 12 || n[0] != '.' || !n.ends_with(".tmp")) continue;
    std::string_view rest(n.data(), n.size() - 4);
    unsigned long nums[3] = {0, 0, 0};
    bool ok = true;
    // Reads the numbers from the right, since the file's own name may contain dots:
    // .a.json.42.7.0.tmp yields 0, 7 and 42 and leaves .a.json. Just the process id is converted;
    // the others need to be digits.
    for (int k = 2; k >= 0 && ok; --k) {
      auto dot = rest.rfind('.');
      if (dot == std::string_view::npos || dot + 1 == rest.size()) {
        ok = false;
        break;
      }
      std::string_view digits = rest.substr(dot + 1);
      ok = digits.find_first_not_of("0123456789") == std::string_view::npos && digits.size() <= 40;
      if (ok && k == 0) nums[0] = std::strtoul(std::string(digits).c_str(), nullptr, 10);
      rest = rest.substr(0, dot);
    }
    // An id too large for strtoul comes back as ULONG_MAX and falls to the upper bound. Zero is
    // dropped because kill with 0 addresses the caller's whole process group. What is left must be
    // the dot and at least one character of a name.
    if (!ok || rest.size() < 2 || nums[0] == 0 || nums[0] > INT32_MAX) continue;
    const pid_t pid = static_cast<pid_t>(nums[0]);
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    // A living process of that number may still be writing (or be another's): leave it.
    if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

// Works from the top down: the call for the parent comes before mkdir, so each missing level is
// made with mode 0700 inside one that exists. Folders already there keep their mode, and an empty
// path counts as done.
std::optional<IoError> create_private_dirs(const fs::path& dir) {
  if (dir.empty()) return std::nullopt;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    // said as the reads say it
    return IoError::make(IoErrorKind::AlreadyExists, display_path(dir) + " is not a directory");
  }
  if (errno != ENOENT) return IoError::from_errno(errno);
  fs::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    if (auto err = create_private_dirs(parent)) return err;
  }
  if (::mkdir(dir.c_str(), 0700) != 0) {
    int err = errno;
    // Someone else may have created it in between.
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
    // A link to nowhere in its place: said as the reads say it.
    if (err == EEXIST && ::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return IoError::make(IoErrorKind::InvalidInput, display_path(dir) + " is not a directory");
    return IoError::from_errno(err);
  }
  return std::nullopt;
}

std::optional<IoError> write_file_atomic(const fs::path& path, std::string_view data, const WriteOptions& options) {
  const fs::path parent = path.parent_path();
  if (parent.empty()) return IoError::make(IoErrorKind::InvalidInput, display_path(path) + " has no parent directory");
  if (auto err = create_private_dirs(parent)) return err;

  auto opened = open_real_dir(parent, options.folder_links);
  if (!opened.ok()) return opened.error;
  Fd dir;
  dir.fd = *opened.value;

  const std::string name = path.filename().native();
  if (name.empty()) return IoError::make(IoErrorKind::InvalidInput, display_path(path) + " has no file name");

  struct stat st {};
  mode_t mode = options.mode & 07777;
  // An existing regular file passes its permissions on when the option asks for it; a link there
  // does not, as the lookup stops at the link.
  if (options.keep_existing_mode && ::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(st.st_mode))
    mode = st.st_mode & 07777;

  const auto pid = static_cast<unsigned long>(::getpid());
  for (unsigned attempt = 0; attempt < 32; ++attempt) {
    auto now = options.clock ? options.clock() : std::chrono::system_clock::now();
    const std::string tmp = temp_file_name(name, pid, now, attempt);

    Fd fd;
    // Created with 0600 and given its final mode after the data is written, so a wider mode does
    // not apply to a half-filled file. O_EXCL refuses a name already taken, even by a link.
    fd.fd = ::openat(dir.fd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd.fd < 0) {
      if (errno == EEXIST) continue;
      return IoError::from_errno(errno);
    }

    // The error is built before the call, so it holds the right errno even if unlinkat changes it.
    // fd closes itself on return.
    auto discard = [&](IoError err) -> std::optional<IoError> {
      ::unlinkat(dir.fd, tmp.c_str(), 0);
      return err;
    };

    if (int e = injected(options, WriteStep::Write)) return discard(IoError::from_errno(e));
    if (auto err = write_all(fd.fd, data)) return discard(*err);
    if (::fchmod(fd.fd, mode) != 0) return discard(IoError::from_errno(errno));
    // The data must be on disk before the rename is; otherwise a crash could leave the target's
    // name on an incomplete file.
    if (int e = injected(options, WriteStep::Sync)) return discard(IoError::from_errno(e));
    if (::fsync(fd.fd) != 0) return discard(IoError::from_errno(errno));
    // release comes first so that the destructor does not close the number again, when another
    // thread may already have been given it.
    if (::close(fd.release()) != 0) return discard(IoError::from_errno(errno));

    // rename() replaces the target in one step: a reader sees the old or the
    // new contents, never no file. On failure the old file is untouched. A
    // link at the target is replaced itself; what it pointed to is left alone.
    if (int e = injected(options, WriteStep::Rename)) return discard(IoError::from_errno(e));
    if (::renameat(dir.fd, tmp.c_str(), dir.fd, name.c_str()) != 0) return discard(IoError::from_errno(errno));

    // Make the rename itself durable.
    int e = injected(options, WriteStep::SyncDir);
    // From here on the new contents are in place: an error no longer means the old file is kept,
    // and no temporary file is left to discard.
    if (e == 0 && ::fsync(dir.fd) != 0) e = errno;
    if (e != 0 && e != EINVAL) return IoError::from_errno(e);  // EINVAL: no fsync on this folder type

    if (::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return IoError::from_errno(errno);
    if (!S_ISREG(st.st_mode)) return not_regular(path);
    return std::nullopt;
  }
  return IoError::make(IoErrorKind::AlreadyExists, "could not create secure temp file for " + display_path(path));
}

IoResult<std::string> read_regular_file(const fs::path& path, std::size_t max_bytes, FolderLinks folder_links,
                                        FileLinks file_links) {
  const fs::path parent = path.parent_path();
  if (parent.empty()) return IoError::make(IoErrorKind::InvalidInput, display_path(path) + " has no parent directory");

  const std::string name = path.filename().native();
  Fd dir;
  {
    auto opened = open_real_dir(parent, folder_links);
    // A missing folder: the file's own open below reports "not found".
    if (!opened.ok() && opened.error.os_error != ENOENT) return opened.error;
    dir.fd = opened.ok() ? *opened.value : -1;
  }
  if (dir.fd < 0 || name.empty()) return IoError::from_errno(ENOENT);

  // O_NONBLOCK: opening a FIFO must not wait for a writer. O_NOFOLLOW: a link
  // planted at the path is refused instead of followed.
  struct stat st {};
  Fd fd;
  fd.fd = ::openat(dir.fd, name.c_str(),
                   O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (file_links == FileLinks::Refuse ? O_NOFOLLOW : 0));
  if (fd.fd < 0) {
    int err = errno;
    struct stat lst {};
    if (err == ELOOP && ::fstatat(dir.fd, name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(lst.st_mode))
      return not_regular(path);
    return IoError::from_errno(err);
  }
  // The type is checked on the open descriptor, not on the path, so it holds for the very file
  // that is read.
  if (::fstat(fd.fd, &st) != 0) return IoError::from_errno(errno);
  if (!S_ISREG(st.st_mode)) return not_regular(path);

  auto too_large = [&] {
    return IoError::make(IoErrorKind::InvalidData,
                         display_path(path) + " is larger than " + std::to_string(max_bytes) + " bytes");
  };
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) return too_large();

  std::string text;
  std::vector<char> buf(64 * 1024);
  for (;;) {
    ssize_t n = ::read(fd.fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return IoError::from_errno(errno);
    }
    if (n == 0) break;
    // Checked again while reading because the file can grow after fstat, and some files report a
    // size of 0. Exactly max_bytes is still accepted.
    if (text.size() + static_cast<std::size_t>(n) > max_bytes) return too_large();
    text.append(buf.data(), static_cast<std::size_t>(n));
  }
  if (!is_valid_utf8(text)) return IoError::make(IoErrorKind::InvalidData, "stream did not contain valid UTF-8");
  return text;
}

std::optional<fs::path> home_dir() {
  const char* env = std::getenv("HOME");
  if (env && *env && env[0] == '/') return fs::path(env);

  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* result = nullptr;
  // ERANGE means the buffer is too small, so it doubles, from 16384 to 32768 for one, until it
  // reaches 1 MiB. The strings in pw point into buf, which must live until the path is copied out.
  while (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == ERANGE && buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  if (result && result->pw_dir && result->pw_dir[0] == '/') return fs::path(result->pw_dir);
  return std::nullopt;
}

std::optional<fs::path> kova_home_dir() {
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".kova";
}

// A caller's function replaces the default lookup altogether: when it returns nothing, the home
// folder is not tried instead.
std::optional<fs::path> resolve_kova_dir(const KovaDirFn& kova_dir) { return kova_dir ? kova_dir() : kova_home_dir(); }

std::optional<fs::path> kova_file_path(std::string_view name) {
  auto dir = kova_home_dir();
  if (!dir) return std::nullopt;
  return *dir / std::string(name);
}

}  // namespace kova
