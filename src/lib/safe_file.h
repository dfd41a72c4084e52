// Small-file helpers for the shell's own files in ~/.kova: an atomic replace
// that never leaves a half-written file, and a read that refuses anything but
// a regular file (a FIFO or device at the path must not block the caller).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "src/lib/result.h"

namespace kova {

enum class IoErrorKind {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  InvalidInput,
  InvalidData,
  Other,
};

struct IoError {
  IoErrorKind kind = IoErrorKind::Other;
  int os_error = 0;  // errno, 0 for the helpers' own errors
  std::string message;

  bool is_not_found() const { return kind == IoErrorKind::NotFound; }
  static IoError from_errno(int err);
  static IoError make(IoErrorKind kind, std::string message) { return {kind, 0, std::move(message)}; }
};

// Either a value or an IoError.
template <class T>
using IoResult = Result<T, IoError>;

// Whether the folder holding a file may be a symbolic link. Our own folder
// (~/.kova) never may; desktop folders that dotfile managers link may.
enum class FolderLinks { Refuse, Follow };
// Whether a read follows a symbolic link at the file's own path.
enum class FileLinks { Refuse, Follow };

// Steps of write_file_atomic at which a test can inject a failure.
enum class WriteStep { Write, Sync, Rename, SyncDir };

struct WriteOptions {
  // Mode of a newly created file (the temp file is always created 0600 and
  // chmod-ed to this before the rename when it differs).
  mode_t mode = 0600;
  // When the target already exists as a regular file, give the new file the
  // old one's permission bits instead of `mode`.
  bool keep_existing_mode = false;
  FolderLinks folder_links = FolderLinks::Refuse;
  // Clock for the temp name; defaults to the system clock.
  std::function<std::chrono::system_clock::time_point()> clock;
  // Test hook: return an errno to make that step fail, 0 to go on.
  std::function<int(WriteStep)> fail_at;
};

// Replaces the whole contents of `path`: writes a temp file
// ".<name>.<pid>.<ns>.<attempt>.tmp" beside it, fsyncs it, renames it over the
// target and fsyncs the folder. Missing parent folders are created 0700; a
// folder that is a link gives "<folder> is not a directory" (unless
// `folder_links` follows). A link at `path` itself is replaced by the new
// file; its target is left alone. Returns nothing on success.
std::optional<IoError> write_file_atomic(const std::filesystem::path& path, std::string_view data,
                                         const WriteOptions& options = {});

// Default size cap of read_regular_file.
inline constexpr std::size_t kDefaultReadLimit = 16 * 1024 * 1024;

// Reads a regular file as UTF-8 text. A missing file gives kind NotFound.
// A symbolic link at the path is refused ("<path> is not a regular file"), and
// so is a folder that is a link, as in write_file_atomic. With FileLinks::Follow
// a link at the path is followed to a regular file.
IoResult<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes = kDefaultReadLimit,
                                        FolderLinks folder_links = FolderLinks::Refuse,
                                        FileLinks file_links = FileLinks::Refuse);

// Name write_file_atomic uses for its temp file (exposed for tests).
std::string temp_file_name(const std::string& file_name, unsigned long pid, std::chrono::system_clock::time_point now,
                           unsigned attempt);

// Path as text for messages; bytes that are not UTF-8 become U+FFFD.
std::string display_path(const std::filesystem::path& path);

// True when `text` is valid UTF-8.
bool is_valid_utf8(std::string_view text);

// The user's home directory: $HOME when it is an absolute path, else the
// passwd entry's home; none when neither gives one.
std::optional<std::filesystem::path> home_dir();

// ~/.kova (not created); none without a home directory.
std::optional<std::filesystem::path> kova_home_dir();

// Where ~/.kova is, computed afresh on every call; stores take one so that
// tests can put theirs elsewhere. Empty: kova_home_dir.
using KovaDirFn = std::function<std::optional<std::filesystem::path>()>;
std::optional<std::filesystem::path> resolve_kova_dir(const KovaDirFn& kova_dir);

// `name` inside ~/.kova; none without a home directory.
std::optional<std::filesystem::path> kova_file_path(std::string_view name);

// Removes the temp files write_file_atomic left in `dir` when it was
// interrupted: ours by name and owner, regular files, whose writer process is
// gone. Returns how many went.
std::size_t remove_stale_temp_files(const std::filesystem::path& dir);

// Creates `dir` and its missing parents with mode 0700. Existing folders keep
// their mode.
std::optional<IoError> create_private_dirs(const std::filesystem::path& dir);

inline constexpr const char* kNoHomeDir = "no home dir";

}  // namespace kova
