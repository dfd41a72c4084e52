/*
 * Remembers which paths were dropped on which window, and reads a file under a size limit. The two
 * halves do not call each other: read_dropped_file opens whatever path it is given, so its caller
 * must ask `holds` first. The mutex guards the map of drops.
 */
#include "src/framework/dropped_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kova::fw {

// One call is one drop, however many paths it has; the ninth for a label pushes out the first.
void DroppedFiles::remember(const std::string& label, std::vector<std::string> paths) {
  std::lock_guard<std::mutex> lock(mu_);
  auto& drops = drops_[label];
  drops.push_back(std::move(paths));
  while (drops.size() > kDropsKept) drops.pop_front();
}

// Paths are compared as plain text, without resolving links or dots.
bool DroppedFiles::holds(const std::string& label, const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = drops_.find(label);
  if (it == drops_.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](const auto& drop) { return std::find(drop.begin(), drop.end(), path) != drop.end(); });
}

namespace {

std::string failed(const std::string& path, int error) {
  return "failed to read " + path + ": " + std::strerror(error);
}

}  // namespace

Result<DroppedFileRead> read_dropped_file(const std::string& path, std::uint64_t max_bytes) {
  // Not blocking: a dropped FIFO would otherwise hang the open until a writer comes.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Result<DroppedFileRead>::failure(failed(path, errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Result<DroppedFileRead>::failure(failed(path, errno));
  // Checked on the open descriptor, so it is the very file read below. Folders open without error
  // and end here.
  if (!S_ISREG(st.st_mode)) return Result<DroppedFileRead>::failure("not a regular file: " + path);
  DroppedFileRead out;
  out.size = static_cast<std::uint64_t>(st.st_size);
  if (out.size > max_bytes) return out;
  // The file may grow while it is read: at most one byte past the limit tells.
  std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes + 1, out.size + 4096)), '\0');
  std::size_t got = 0;
  for (;;) {
    // With a limit of 5 the buffer never passes 6 bytes. Growing it when full keeps read from
    // being asked for zero bytes, whose 0 would look like the end of the file.
    if (got == bytes.size()) {
      if (got > max_bytes) break;
      bytes.resize(std::min<std::uint64_t>(max_bytes + 1, bytes.size() * 2));
    }
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Result<DroppedFileRead>::failure(failed(path, errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.size = got;
  if (got > max_bytes) return out;
  bytes.resize(got);
  out.bytes = std::move(bytes);
  return out;
}

}  // namespace kova::fw
