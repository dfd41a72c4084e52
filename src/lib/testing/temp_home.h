// Test helper: a fresh folder used as $HOME for the life of the object.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace kova::testing {

// While it lives, HOME names the new folder; the destructor puts the earlier value back and then
// deletes the tree. HOME belongs to the whole process, so objects whose lifetimes overlap must end
// in reverse order of creation.
class TempHome {
 public:
  TempHome() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kova-home-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in tmpl, so dir_ can be taken from it only
    // afterwards.
    if (!::mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
    if (const char* old = std::getenv("HOME")) old_home_ = old;
    ::setenv("HOME", dir_.c_str(), 1);
  }
  ~TempHome() {
    // An unset HOME is kept apart from an empty one, so it is removed again rather than set to "".
    if (old_home_)
      ::setenv("HOME", old_home_->c_str(), 1);
    else
      ::unsetenv("HOME");
    std::error_code ec;
    // A test may have taken write permission from the folder, and without it the entries cannot be
    // removed.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return dir_; }
  std::filesystem::path kova() const { return dir_ / ".kova"; }

  static void write(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  }
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static unsigned mode_of(const std::filesystem::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    // Drops the file type bits; st starts zeroed, so a failed stat gives 0.
    return st.st_mode & 07777;
  }

 private:
  std::filesystem::path dir_;
  std::optional<std::string> old_home_;
};

}  // namespace kova::testing
