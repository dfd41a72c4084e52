#pragma once
// Files the user dropped on a window. The page learns only their paths (the web view hands it no
// file objects), and may read those files, and no others, through read_dropped_file.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/lib/result.h"

namespace kova::fw {

class DroppedFiles {
 public:
  // A page may still be reading an earlier drop when the next one comes.
  static constexpr std::size_t kDropsKept = 8;
  void remember(const std::string& label, std::vector<std::string> paths);
  bool holds(const std::string& label, const std::string& path) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::deque<std::vector<std::string>>> drops_;
};

// The most read_dropped_file hands over in one answer.
inline constexpr std::uint64_t kMaxDroppedFileRead = 32ull * 1024 * 1024;

struct DroppedFileRead {
  std::uint64_t size = 0;
  std::optional<std::string> bytes;  // none: larger than asked for, not read
};

// A regular file's bytes when it holds at most `max_bytes`, else only its size.
Result<DroppedFileRead> read_dropped_file(const std::string& path, std::uint64_t max_bytes);

}  // namespace kova::fw
