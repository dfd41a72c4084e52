/*
 * Picks a per-user folder for runtime files and makes sure it is private before handing it out.
 * The path functions only build names from the environment; private_runtime_dir() walks those
 * names and has check_candidate() judge each one without following a link at the name itself. When
 * creating, it makes or repairs folders on the way and, if no name works, falls back to a random
 * folder remembered for the rest of the process. Rejections are gathered into one text for the
 * caller.
 */
#include "src/platform/linux/xdg_runtime_dir.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "src/platform/linux/posix_fd.h"

namespace kova::platform {

namespace {

std::string errno_text(int err) { return std::strerror(err); }

enum class Candidate { Usable, Missing, Unusable };

// Keeps the permission bits and drops the file type: 040755 becomes "0755". The mask caps the
// result at four octal digits, so it fits the buffer.
std::string mode_text(mode_t mode) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode & 07777));
  return buf;
}

// A real folder of ours (not a link) is usable, with its mode made private
// when `repair`; a link, a file or a folder of another user is left alone.
Candidate check_candidate(const std::string& dir, bool repair, std::string* why) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    // `why` stays unset here: a missing folder may still be created, so the caller words the
    // reason.
    if (errno == ENOENT) return Candidate::Missing;
    *why = "cannot use " + dir + ": " + errno_text(errno);
    return Candidate::Unusable;
  }
  if (S_ISLNK(st.st_mode)) {
    *why = dir + " is a symbolic link";
    return Candidate::Unusable;
  }
  if (!S_ISDIR(st.st_mode)) {
    *why = dir + " is not a folder";
    return Candidate::Unusable;
  }
  if (st.st_uid != ::geteuid()) {
    *why = dir + " belongs to another user";
    return Candidate::Unusable;
  }
  // Only group and other bits count: 0700 & 077 is 0 and passes, 0750 & 077 is 050 and does not.
  if ((st.st_mode & 077) == 0) return Candidate::Usable;
  if (!repair) {
    *why = dir + " has unsafe permissions (others can enter it)";
    return Candidate::Unusable;
  }
  // Through a descriptor of the very folder checked, so a swap for a link changes nothing.
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat again {};
  // fchmod comes last in the chain, so the mode changes only after the opened folder has matched
  // on inode number and owner.
  if (fd.get() < 0 || ::fstat(fd.get(), &again) != 0 || again.st_ino != st.st_ino || again.st_uid != ::geteuid() ||
      ::fchmod(fd.get(), 0700) != 0) {
    *why = dir + " has unsafe permissions (others can enter it) and could not be made private";
    return Candidate::Unusable;
  }
  std::fprintf(stderr, "[runtime] %s was open to others (mode %s); made it private (0700)\n", dir.c_str(),
               mode_text(st.st_mode).c_str());
  return Candidate::Usable;
}

}  // namespace

std::string shared_tmp_runtime_dir(const std::string& name) {
  std::string base = "/tmp";
  if (const char* t = std::getenv("TMPDIR"); t && t[0] == '/') {
    struct stat st {};
    if (::stat(t, &st) == 0 && S_ISDIR(st.st_mode)) base = t;
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // With TMPDIR "/var/tmp//", name "app" and uid 1000 this gives "/var/tmp/app-1000"; the uid
  // keeps users apart in a shared folder.
  return base + "/" + name + "-" + std::to_string(::geteuid());
}

std::string runtime_dir_path(const std::string& name) {
  if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && x[0] == '/') {
    struct stat st {};
    if (::stat(x, &st) == 0 && S_ISDIR(st.st_mode)) return std::string(x) + "/" + name;
  }
  return shared_tmp_runtime_dir(name);
}

Result<std::string> private_runtime_dir(const std::string& name, bool create) {
  using R = Result<std::string>;
  std::vector<std::string> candidates{runtime_dir_path(name)};
  const std::string tmp = shared_tmp_runtime_dir(name);
  // Without a usable XDG_RUNTIME_DIR both names are the same, and one check is enough.
  if (candidates[0] != tmp) candidates.push_back(tmp);
  std::string reasons;
  for (const auto& dir : candidates) {
    std::string why;
    Candidate c = check_candidate(dir, create, &why);
    if (c == Candidate::Missing) {
      // A later launch finds the running instance by the same walk: it stops here too.
      if (!create) {
        why = dir + " does not exist";
      } else if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "cannot create " + dir + ": " + errno_text(errno);
      } else {
        // EEXIST means something appeared at the name since the first check, so whatever is there
        // now is judged afresh.
        c = check_candidate(dir, create, &why);
      }
      // Still Missing after a failed mkdir: its reason is noted and the next name gets its turn.
      if (c == Candidate::Missing) {
        if (!create) return R::failure(why);
        reasons += (reasons.empty() ? "" : "; ") + why;
        continue;
      }
    }
    if (c == Candidate::Usable) return R::success(dir);
    if (create) std::fprintf(stderr, "[runtime] %s; not using it\n", why.c_str());
    reasons += (reasons.empty() ? "" : "; ") + why;
  }
  if (!create) return R::failure(reasons);
  // Every shared name is taken: a folder of this process alone (a later launch will not find us).
  static std::mutex mu;
  static std::string own;
  std::lock_guard lock(mu);
  std::string why;
  // Checked again on each reuse, since the folder may have been removed or changed meanwhile; a
  // new one then replaces it.
  if (!own.empty() && check_candidate(own, true, &why) == Candidate::Usable) return R::success(own);
  std::string templ = tmp + "-XXXXXX";
  // mkdtemp fills in the X's in place and creates the folder with mode 0700; `own` is set only
  // once that succeeds.
  if (!::mkdtemp(templ.data())) return R::failure(reasons + "; cannot create a private folder: " + errno_text(errno));
  own = templ;
  std::fprintf(stderr, "[runtime] using %s\n", own.c_str());
  return R::success(own);
}

}  // namespace kova::platform
