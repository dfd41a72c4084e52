#include "src/platform/linux/freedesktop_link_handler.h"

#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>

#include "src/lib/safe_file.h"

namespace kova::platform {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDefaultGroup = "Default Applications";
constexpr std::size_t kMimeappsReadLimit = 4 * 1024 * 1024;

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// URI scheme syntax: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ).
bool valid_scheme(const std::string& s) {
  if (s.empty() || !is_ascii_alpha(s[0])) return false;
  for (char c : s)
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

// A desktop file ID is used as a file name and as a mimeapps.list value.
bool valid_desktop_id(const std::string& s) {
  if (s.empty() || s[0] == '.' || s[0] == '-') return false;
  for (char c : s)
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

std::optional<fs::path> xdg_base(const char* var, const char* fallback_below_home) {
  // Relative values are invalid by the base-directory rules and are ignored.
  if (const char* v = std::getenv(var); v && v[0] == '/') return fs::path(v);
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / fallback_below_home;
}

std::string_view ltrim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::string_view rtrim(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// One physical line of the file, split from its terminator so edits can keep it.
struct Line {
  std::string text;  // without "\r\n" / "\n"
  std::string end;   // "\r\n", "\n" or "" for a last line without one
};

std::vector<Line> split_lines(const std::string& file) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < file.size()) {
    std::size_t nl = file.find('\n', pos);
    Line l;
    if (nl == std::string::npos) {
      l.text = file.substr(pos);
      pos = file.size();
    } else {
      l.text = file.substr(pos, nl - pos);
      l.end = "\n";
      pos = nl + 1;
    }
    if (!l.text.empty() && l.text.back() == '\r' && !l.end.empty()) {
      l.text.pop_back();
      l.end = "\r\n";
    }
    lines.push_back(std::move(l));
  }
  return lines;
}

// The group name when `text` is a group header line.
std::optional<std::string_view> group_of(std::string_view text) {
  text = rtrim(ltrim(text));
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
  return text.substr(1, text.size() - 2);
}

// The key when `text` is a key line.
std::optional<std::string_view> key_of(std::string_view text) {
  text = ltrim(text);
  if (text.empty() || text.front() == '#' || text.front() == '[') return std::nullopt;
  std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return rtrim(text.substr(0, eq));
}

std::string io_message(const std::string& what, const fs::path& path, const IoError& err) {
  return "could not " + what + " " + display_path(path) + ": " + err.message;
}

}  // namespace

std::optional<std::string> desktop_exec_value(const std::string& exe_path) {
  if (!is_valid_utf8(exe_path)) return std::nullopt;
  // GLib checks that the program of an Exec line exists before it expands the
  // %% escapes, so it drops a handler whose path holds a literal %. Such a path
  // is started through sh, whose own path never holds one.
  std::vector<std::string> args;
  if (exe_path.find('%') != std::string::npos) args = {"/bin/sh", "-c", "exec \"$0\" \"$@\""};
  args.push_back(exe_path);

  std::string line;
  for (const auto& arg : args) {
    // Quoting rule: the argument in double quotes, with " ` $ \ escaped by a
    // backslash; a literal % is written %% so it is not read as a field code.
    std::string quoted = "\"";
    for (char c : arg) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') {
        quoted += '\\';
        quoted += c;
      } else if (c == '%') {
        quoted += "%%";
      } else {
        quoted += c;
      }
    }
    quoted += '"';
    // The key-file string escapes apply on top of the quoting (so a backslash
    // ends up as four of them).
    for (char c : quoted) {
      switch (c) {
        case '\\': line += "\\\\"; break;
        case '\n': line += "\\n"; break;
        case '\t': line += "\\t"; break;
        case '\r': line += "\\r"; break;
        default:
          if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
          line += c;
      }
    }
    line += ' ';
  }
  return line + "%u";
}

std::string desktop_entry_text(const std::vector<std::string>& schemes, const std::string& exec_value,
                               const std::string& icon, const std::string& name) {
  std::string mime;
  for (const auto& s : schemes) mime += "x-scheme-handler/" + s + ";";
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         name +
         "\n"
         "Icon=" +
         icon +
         "\n"
         "Exec=" +
         exec_value +
         "\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "MimeType=" +
         mime + "\n";
}

std::string set_default_applications(const std::string& file,
                                     const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<Line> lines = split_lines(file);
  std::vector<bool> drop(lines.size(), false);
  std::vector<bool> done(entries.size(), false);
  std::optional<std::size_t> first_header;

  bool in_group = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (auto g = group_of(lines[i].text)) {
      in_group = *g == kDefaultGroup;
      if (in_group && !first_header) first_header = i;
      continue;
    }
    if (!in_group) continue;
    auto key = key_of(lines[i].text);
    if (!key) continue;
    for (std::size_t e = 0; e < entries.size(); ++e) {
      if (*key != entries[e].first) continue;
      if (done[e]) {
        drop[i] = true;  // a later duplicate would override the value we set
      } else {
        lines[i].text = entries[e].first + "=" + entries[e].second;
        done[e] = true;
      }
    }
  }

  std::string missing;
  for (std::size_t e = 0; e < entries.size(); ++e)
    if (!done[e]) missing += entries[e].first + "=" + entries[e].second + "\n";

  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (drop[i]) continue;
    out += lines[i].text;
    out += lines[i].end;
    if (first_header && i == *first_header && !missing.empty()) {
      if (lines[i].end.empty()) out += "\n";
      out += missing;
    }
  }
  if (!first_header && !missing.empty()) {
    if (!out.empty()) {
      if (out.back() != '\n') out += "\n";
      if (out.size() < 2 || out[out.size() - 2] != '\n') out += "\n";
    }
    out += "[" + std::string(kDefaultGroup) + "]\n" + missing;
  }
  return out;
}

std::optional<fs::path> applications_dir() {
  auto base = xdg_base("XDG_DATA_HOME", ".local/share");
  if (!base) return std::nullopt;
  return *base / "applications";
}

std::optional<fs::path> mimeapps_list_path() {
  auto base = xdg_base("XDG_CONFIG_HOME", ".config");
  if (!base) return std::nullopt;
  return *base / "mimeapps.list";
}

std::optional<fs::path> app_icon_path(const std::string& identifier, unsigned size) {
  auto base = xdg_base("XDG_DATA_HOME", ".local/share");
  if (!base) return std::nullopt;
  const std::string dim = std::to_string(size) + "x" + std::to_string(size);
  return *base / "icons" / "hicolor" / dim / "apps" / (identifier + ".png");
}

Error install_app_icon(const std::string& identifier, unsigned size, const std::string& png) {
  if (!valid_desktop_id(identifier)) return "invalid application identifier \"" + identifier + "\"";
  auto path = app_icon_path(identifier, size);
  if (!path) return std::string(kNoHomeDir);
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return "could not create " + display_path(path->parent_path()) + ": " + ec.message();
  // Unchanged bytes are not rewritten: the icon caches look at the folder's time.
  {
    std::ifstream in(*path, std::ios::binary);
    std::string current((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in && current == png) return std::nullopt;
  }
  WriteOptions opts;
  opts.mode = 0644;
  opts.folder_links = FolderLinks::Follow;
  if (auto err = write_file_atomic(*path, png, opts)) return io_message("write", *path, *err);
  return std::nullopt;
}

Error register_url_schemes(const std::vector<std::string>& schemes, const std::string& exe_path,
                           const std::string& identifier, const std::string& name) {
  if (schemes.empty()) return std::nullopt;
  for (const auto& s : schemes)
    if (!valid_scheme(s)) return "invalid URL scheme \"" + s + "\"";
  if (!valid_desktop_id(identifier)) return "invalid application identifier \"" + identifier + "\"";
  if (exe_path.empty() || exe_path[0] != '/') return "could not find the executable's path";
  auto exec = desktop_exec_value(exe_path);
  if (!exec) return "the executable's path cannot be written in a desktop entry: " + display_path(exe_path);

  auto apps = applications_dir();
  auto mimeapps = mimeapps_list_path();
  if (!apps || !mimeapps) return std::string(kNoHomeDir);

  const std::string desktop_id = identifier + ".desktop";
  const fs::path desktop_file = *apps / desktop_id;
  WriteOptions desktop_opts;
  desktop_opts.mode = 0644;
  desktop_opts.folder_links = FolderLinks::Follow;  // dotfile managers link these folders
  if (auto err = write_file_atomic(desktop_file, desktop_entry_text(schemes, *exec, identifier, name), desktop_opts))
    return io_message("write", desktop_file, *err);

  // A mimeapps.list kept as a link (dotfile managers do this) is edited where it points.
  fs::path target = *mimeapps;
  std::error_code ec;
  if (fs::is_symlink(target, ec)) {
    fs::path resolved = fs::weakly_canonical(target, ec);
    if (ec) return "could not resolve " + display_path(target) + ": " + ec.message();
    target = resolved;
  }
  std::string current;
  auto read = read_regular_file(target, kMimeappsReadLimit, FolderLinks::Follow);
  if (read)
    current = std::move(*read.value);
  else if (!read.error.is_not_found())
    return io_message("read", target, read.error);

  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& s : schemes) entries.emplace_back("x-scheme-handler/" + s, desktop_id);
  WriteOptions list_opts;
  list_opts.mode = 0644;
  list_opts.keep_existing_mode = true;
  list_opts.folder_links = FolderLinks::Follow;
  if (auto err = write_file_atomic(target, set_default_applications(current, entries), list_opts))
    return io_message("write", target, *err);
  return std::nullopt;
}

}  // namespace kova::platform
