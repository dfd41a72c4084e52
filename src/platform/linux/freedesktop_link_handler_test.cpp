/*
 * Tests how the program becomes the desktop's handler for its own URL scheme: the quoting of the
 * Exec line, the edit of mimeapps.list, the icon install, and the registration that joins them.
 * The text functions are checked against tables of input and expected output, while the rest write
 * into a temporary HOME and are read back from disk. GLib acts as an independent reader: its
 * parsers must recover the path from the Exec value, and the last test has GIO start a real
 * script. That test needs the gio command and /bin/sh.
 */
#include "src/platform/linux/freedesktop_link_handler.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/lib/testing/test_support.h"

namespace kova::platform {
namespace {
namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempHome;

// The identifier itself ends in .desktop, and the suffix is appended to it, not merged, so the
// handler's file is named app.kovabox.desktop.desktop. kDesktopId is built from kId and has to
// stay below it, since these constants are initialized in order.
const std::string kId = "app.kovabox.desktop";
const std::string kDesktopId = kId + ".desktop";
const std::string kName = "Kova Test";

// A temp HOME with the XDG overrides cleared, so the defaults below HOME apply.
struct Home {
  // Declared first, so it is destroyed last: the temporary HOME still exists while the two
  // variables below are put back.
  TempHome home;
  ScopedEnv data{"XDG_DATA_HOME", std::nullopt};
  ScopedEnv config{"XDG_CONFIG_HOME", std::nullopt};
  fs::path desktop() const { return home.path() / ".local/share/applications" / kDesktopId; }
  fs::path mimeapps() const { return home.path() / ".config/mimeapps.list"; }
};

// exec is the program part already quoted, without the field code, which is added here. The tests
// compare the whole file with this text, so key order and the final newline count too.
std::string expected_entry(const std::string& exec) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         kName +
         "\n"
         "Icon=" +
         kId +
         "\n"
         "Exec=" +
         exec +
         " %u\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "MimeType=x-scheme-handler/kova-pair;\n";
}

// What GLib makes of the Exec line: the key-file unescaping, then the shell-style split.
std::vector<std::string> glib_exec_argv(const std::string& entry_text) {
  // Both parsing steps must succeed for the result to hold anything. On failure the vector is
  // empty, so callers check its size before they index it.
  g_autoptr(GKeyFile) kf = g_key_file_new();
  std::vector<std::string> out;
  if (g_key_file_load_from_data(kf, entry_text.data(), entry_text.size(), G_KEY_FILE_NONE, nullptr)) {
    // This call undoes the outer layer of escaping and g_shell_parse_argv the inner one. For a
    // quote inside the path the file holds \\", which becomes \" here and then a plain quote after
    // the split.
    g_autofree gchar* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
    gint argc = 0;
    g_auto(GStrv) argv = nullptr;
    if (exec && g_shell_parse_argv(exec, &argc, &argv, nullptr))
      for (gint i = 0; i < argc; ++i) out.emplace_back(argv[i]);
  }
  return out;
}

TEST(DesktopExecValue, QuotesEachSpecialCharacter) {
  struct Case {
    std::string path, exec;
  };
  // The expected values are raw strings, exactly as they stand in the file, with two layers of
  // escaping. A backslash in the path is doubled for the shell-style quoting and doubled again for
  // the key file, so one becomes four. A single quote needs nothing inside double quotes. A path
  // with a percent sign is passed to sh as $0, and sh then runs it with the link as "$@".
  const std::vector<Case> cases = {
      {"/opt/kovabox/kovabox", R"("/opt/kovabox/kovabox")"},
      {"/home/a b/Kova Box/kovabox", R"("/home/a b/Kova Box/kovabox")"},
      {"/tmp/100%/kovabox", R"("/bin/sh" "-c" "exec \\"\\$0\\" \\"\\$@\\"" "/tmp/100%%/kovabox")"},
      {"/tmp/say \"hi\"/kovabox", R"("/tmp/say \\"hi\\"/kovabox")"},
      {"/tmp/back\\slash/kovabox", R"("/tmp/back\\\\slash/kovabox")"},
      {"/tmp/$HOME/kovabox", R"("/tmp/\\$HOME/kovabox")"},
      {"/tmp/`id`/kovabox", R"("/tmp/\\`id\\`/kovabox")"},
      {"/tmp/it's/kovabox", R"("/tmp/it's/kovabox")"},
      {"/tmp/tab\there/kovabox", R"("/tmp/tab\there/kovabox")"},
      {"/tmp/line\nbreak/kovabox", R"("/tmp/line\nbreak/kovabox")"},
      {"/tmp/\xe4\xb8\xad\xe6\x96\x87/kovabox", "\"/tmp/\xe4\xb8\xad\xe6\x96\x87/kovabox\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto v = desktop_exec_value(c.path);
    // The value is dereferenced below, so a refusal has to end the test here.
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, c.exec + " %u");
    // GLib's reading gives back the path as the argument before %u, and
    // the program it checks for is one that exists. A percent sign stays
    // doubled until the field codes are expanded at launch.
    std::string doubled = c.path;
    // Moving on by two steps over the pair just made; a smaller step would find the same sign
    // again and never finish. In /tmp/100%/kovabox the sign is at index 8, the pair fills 8 and 9,
    // and the search goes on from 10.
    for (std::size_t p = 0; (p = doubled.find('%', p)) != std::string::npos; p += 2) doubled.insert(p, "%");
    auto argv = glib_exec_argv(desktop_entry_text({"kova-pair"}, *v, kId, kName));
    // The next line computes size() - 2 without a sign, which would wrap around to a huge index if
    // parsing had failed.
    ASSERT_GE(argv.size(), 2u);
    EXPECT_EQ(argv[argv.size() - 2], doubled);
    EXPECT_EQ(argv.back(), "%u");
    // With no percent sign the program is started directly, so the path and %u are all there is.
    // Otherwise the arguments are /bin/sh, -c, the sh command, the path and %u.
    if (doubled == c.path)
      EXPECT_EQ(argv.size(), 2u);
    else
      EXPECT_EQ(argv[0], "/bin/sh");
  }
}

TEST(DesktopExecValue, RefusesWhatADesktopFileCannotHold) {
  // The first path is not valid UTF-8, and the other two hold control characters. Control
  // characters are not refused as such: tab and newline pass in the test above because the
  // key-file format has escapes for them.
  for (std::string path :
       {std::string("/tmp/\xff/kovabox"), std::string("/tmp/bell\a/kovabox"), std::string("/tmp/del\x7f/kovabox")}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(desktop_exec_value(path));
  }
}

TEST(SetDefaultApplications, EditsOnlyOurKey) {
  // One key and value to set. The key must match as a whole: the cases include
  // x-scheme-handler/kova-pair-x, which begins with the same text and has to survive.
  const std::pair<std::string, std::string> ours{"x-scheme-handler/kova-pair", kDesktopId};
  struct Case {
    const char* name;
    std::string before, after;
  };
  // The rules these cases fix: the first entry with our key in a default section is rewritten in
  // place, later ones are dropped, and a missing key goes directly under the header. A missing
  // section is added at the end, after a blank line unless the file was empty. Other lines keep
  // their bytes, including spacing and CRLF endings.
  const std::vector<Case> cases = {
      {"empty file", "", "[Default Applications]\nx-scheme-handler/kova-pair=" + kDesktopId + "\n"},
      {"no default section, other sections and comments kept",
       "# my associations\n[Added Associations]\ntext/plain=gedit.desktop;\n\n[Removed Associations]\n"
       "image/png=gimp.desktop;\n",
       "# my associations\n[Added Associations]\ntext/plain=gedit.desktop;\n\n[Removed Associations]\n"
       "image/png=gimp.desktop;\n\n[Default Applications]\nx-scheme-handler/kova-pair=" +
           kDesktopId + "\n"},
      {"no default section, no final newline", "[Added Associations]\ntext/plain=gedit.desktop;",
       "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
       "x-scheme-handler/kova-pair=" +
           kDesktopId + "\n"},
      {"section present without our key: inserted after the header",
       "[Default Applications]\n# browsers\ntext/html=firefox.desktop\n  x-scheme-handler/http = firefox.desktop\n"
       "[Added Associations]\nx-scheme-handler/kova-pair=other.desktop;\n",
       "[Default Applications]\nx-scheme-handler/kova-pair=" + kDesktopId +
           "\n# browsers\ntext/html=firefox.desktop\n  x-scheme-handler/http = firefox.desktop\n"
           "[Added Associations]\nx-scheme-handler/kova-pair=other.desktop;\n"},
      {"header is the last line without a newline", "[Default Applications]",
       "[Default Applications]\nx-scheme-handler/kova-pair=" + kDesktopId + "\n"},
      {"our key with an old value, spaced and followed by others",
       "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/kova-pair = old-build.desktop;\n"
       "x-scheme-handler/kova-pair-x=keep.desktop\n",
       "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/kova-pair=" + kDesktopId +
           "\nx-scheme-handler/kova-pair-x=keep.desktop\n"},
      {"duplicates of our key, in a repeated section, are dropped",
       "[Default Applications]\nx-scheme-handler/kova-pair=a.desktop\n[Other]\nk=v\n[Default Applications]\n"
       "x-scheme-handler/kova-pair=b.desktop\ntext/html=firefox.desktop\n",
       "[Default Applications]\nx-scheme-handler/kova-pair=" + kDesktopId +
           "\n[Other]\nk=v\n[Default Applications]\ntext/html=firefox.desktop\n"},
      {"CRLF lines keep their endings",
       "[Default Applications]\r\ntext/html=firefox.desktop\r\nx-scheme-handler/kova-pair=old.desktop\r\n",
       "[Default Applications]\r\ntext/html=firefox.desktop\r\nx-scheme-handler/kova-pair=" + kDesktopId + "\r\n"},
      {"our key as a comment or in another section is not ours",
       "[Default Applications]\n#x-scheme-handler/kova-pair=old.desktop\n",
       "[Default Applications]\nx-scheme-handler/kova-pair=" + kDesktopId +
           "\n#x-scheme-handler/kova-pair=old.desktop\n"},
      {"already up to date", "[Default Applications]\nx-scheme-handler/kova-pair=" + kDesktopId + "\n",
       "[Default Applications]\nx-scheme-handler/kova-pair=" + kDesktopId + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case has equal texts before and after, so running the edit again on its own result
    // must change nothing.
    EXPECT_EQ(set_default_applications(c.before, {ours}), c.after);
  }
}

TEST(RegisterUrlSchemes, WritesTheHandlerAndTheDefaultOnAFreshAccount) {
  Home h;
  // An empty optional means success; on failure it holds the error text.
  ASSERT_EQ(register_url_schemes({"kova-pair"}, "/opt/Kova Box/kovabox", kId, kName), std::nullopt);
  EXPECT_EQ(testing::read_file(h.desktop()), expected_entry(R"("/opt/Kova Box/kovabox")"));
  EXPECT_EQ(testing::file_mode(h.desktop()), 0644u);
  EXPECT_EQ(testing::read_file(h.mimeapps()),
            "[Default Applications]\nx-scheme-handler/kova-pair=" + kDesktopId + "\n");
  EXPECT_EQ(testing::file_mode(h.mimeapps()), 0644u);

  // The next start from a moved executable points the handler there.
  ASSERT_EQ(register_url_schemes({"kova-pair"}, "/usr/local/bin/kovabox", kId, kName), std::nullopt);
  // Only the handler's file names the executable. The list refers to the handler by its desktop
  // id, so it reads the same after the move.
  EXPECT_EQ(testing::read_file(h.desktop()), expected_entry(R"("/usr/local/bin/kovabox")"));
  EXPECT_EQ(testing::read_file(h.mimeapps()),
            "[Default Applications]\nx-scheme-handler/kova-pair=" + kDesktopId + "\n");
}

TEST(AppIcon, InstalledInHicolorUnderItsSizeAndNamedByTheHandler) {
  Home h;
  const fs::path icon = h.home.path() / ".local/share/icons/hicolor/256x256/apps" / (kId + ".png");
  ASSERT_EQ(app_icon_path(kId, 256), icon);
  // The length is given because the bytes contain a zero, at which a plain C string would end: 8
  // signature bytes, the zero, 0xff and the 7 characters of " pixels" make 17.
  const std::string png("\x89PNG\r\n\x1a\n\0\xff pixels", 17);
  ASSERT_EQ(install_app_icon(kId, 256, png), std::nullopt);
  EXPECT_EQ(testing::read_file(icon), png);
  EXPECT_EQ(testing::file_mode(icon), 0644u);
  ASSERT_EQ(install_app_icon(kId, 256, png + "x"), std::nullopt);  // a new icon replaces the old
  EXPECT_EQ(testing::read_file(icon), png + "x");
  // The identifier becomes part of a file name, so one that would lead out of the icon folder must
  // give an error.
  EXPECT_NE(install_app_icon("../evil", 256, png), std::nullopt);

  ASSERT_EQ(register_url_schemes({"kova-pair"}, "/opt/kovabox/kovabox", kId, kName), std::nullopt);
  // The newlines on both sides make this match a whole line, not a part of a longer value.
  EXPECT_NE(testing::read_file(h.desktop()).find("\nIcon=" + kId + "\n"), std::string::npos);
}

TEST(RegisterUrlSchemes, KeepsTheUsersFileAndItsMode) {
  Home h;
  // The stale entry stands between other lines, so the test shows that it is replaced where it is
  // and that the comment, the blank line and the other section stay.
  const std::string before =
      "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/kova-pair=stale.desktop\n"
      "# keep me\n\n[Added Associations]\ntext/plain=gedit.desktop;\n";
  testing::write_file(h.mimeapps(), before);
  ::chmod(h.mimeapps().c_str(), 0600);
  ASSERT_EQ(register_url_schemes({"kova-pair"}, "/opt/kovabox/kovabox", kId, kName), std::nullopt);
  EXPECT_EQ(testing::read_file(h.mimeapps()),
            "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/kova-pair=" + kDesktopId +
                "\n# keep me\n\n[Added Associations]\ntext/plain=gedit.desktop;\n");
  // A list created from nothing gets 0644, as the fresh account test shows, so 0600 here proves
  // that the existing mode was carried over.
  EXPECT_EQ(testing::file_mode(h.mimeapps()), 0600u);
}

TEST(RegisterUrlSchemes, EditsALinkedFileWhereItPoints) {
  Home h;
  const fs::path real = h.home.path() / "dotfiles/mimeapps.list";
  testing::write_file(real, "[Added Associations]\ntext/plain=gedit.desktop;\n");
  // Creating a symlink does not create its parent folders, so .config has to exist first.
  fs::create_directories(h.mimeapps().parent_path());
  fs::create_symlink(real, h.mimeapps());
  ASSERT_EQ(register_url_schemes({"kova-pair"}, "/opt/kovabox/kovabox", kId, kName), std::nullopt);
  // Writing a new file and renaming it over this path would replace the link with a regular file
  // and leave the real list unchanged. Both checks together rule that out.
  EXPECT_TRUE(fs::is_symlink(h.mimeapps()));
  EXPECT_EQ(testing::read_file(real),
            "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
            "x-scheme-handler/kova-pair=" +
                kDesktopId + "\n");
}

TEST(RegisterUrlSchemes, FollowsTheXdgFolders) {
  Home h;
  const fs::path data = h.home.path() / "data", config = h.home.path() / "conf";
  {
    // Both variables are set for this block only. The assertions run inside it, but look at the
    // absolute paths built above.
    ScopedEnv d("XDG_DATA_HOME", data.c_str()), c("XDG_CONFIG_HOME", config.c_str());
    ASSERT_EQ(register_url_schemes({"kova-pair"}, "/opt/kovabox/kovabox", kId, kName), std::nullopt);
    EXPECT_TRUE(fs::exists(data / "applications" / kDesktopId));
    EXPECT_TRUE(fs::exists(config / "mimeapps.list"));
  }
  {
    // Relative values are not valid base directories: the defaults apply.
    ScopedEnv d("XDG_DATA_HOME", "rel/data"), c("XDG_CONFIG_HOME", "rel/conf");
    ASSERT_EQ(register_url_schemes({"kova-pair"}, "/opt/kovabox/kovabox", kId, kName), std::nullopt);
    EXPECT_TRUE(fs::exists(h.desktop()));
    EXPECT_TRUE(fs::exists(h.mimeapps()));
  }
}

TEST(RegisterUrlSchemes, ReportsErrorsAndLeavesTheUsersFileAlone) {
  Home h;
  // This list already has content, so the check at the end of the test can tell an untouched file
  // from one that was rewritten.
  testing::write_file(h.mimeapps(), "[Default Applications]\ntext/html=firefox.desktop\n");
  struct Case {
    const char* name;
    std::vector<std::string> schemes;
    std::string exe, id, error_start;
  };
  // Each case has one bad argument and otherwise usable ones, so the error can be traced to it.
  const std::vector<Case> cases = {
      {"bad scheme", {"kova pair"}, "/opt/k", kId, "invalid URL scheme \"kova pair\""},
      {"bad identifier", {"kova-pair"}, "/opt/k", "../evil", "invalid application identifier"},
      {"no executable path", {"kova-pair"}, "", kId, "could not find the executable's path"},
      {"relative executable path", {"kova-pair"}, "bin/kovabox", kId, "could not find the executable's path"},
      {"path a desktop file cannot hold",
       {"kova-pair"},
       "/opt/\x01/k",
       kId,
       "the executable's path cannot be written in a desktop entry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto err = register_url_schemes(c.schemes, c.exe, c.id, kName);
    ASSERT_TRUE(err);
    // rfind with position 0 tests for a prefix, which leaves the message free to go on with
    // details.
    EXPECT_EQ(err->rfind(c.error_start, 0), 0u) << *err;
  }
  // Bad arguments have to be found before anything is written, so none of the cases may leave a
  // handler behind.
  EXPECT_FALSE(fs::exists(h.desktop()));

  // The applications folder cannot be created: a file is in the way.
  testing::write_file(h.home.path() / ".local/share/applications", "not a folder");
  auto err = register_url_schemes({"kova-pair"}, "/opt/kovabox/kovabox", kId, kName);
  ASSERT_TRUE(err);
  EXPECT_NE(err->find("could not write"), std::string::npos) << *err;
  // The list must not name our handler when the handler's file could not be written, or links
  // would be assigned to an application that does not exist.
  EXPECT_EQ(testing::read_file(h.mimeapps()), "[Default Applications]\ntext/html=firefox.desktop\n");
}

// GIO is what opens x-scheme-handler links on the desktop: it must pick our
// handler and start the executable with the link as its one argument, even
// when the executable's path is full of characters the quoting has to survive.
TEST(RegisterUrlSchemes, GioOpensTheLinkWithTheExecutable) {
  Home h;
  const fs::path data = h.home.path() / ".local/share", config = h.home.path() / ".config";
  ScopedEnv d("XDG_DATA_HOME", data.c_str()), c("XDG_CONFIG_HOME", config.c_str());
  // Both search lists point to folders that are not there, so handlers and associations installed
  // on the machine cannot change GIO's answer.
  ScopedEnv dirs("XDG_DATA_DIRS", (h.home.path() / "no-system-data").c_str());
  ScopedEnv cdirs("XDG_CONFIG_DIRS", (h.home.path() / "no-system-config").c_str());

  // One path started directly, one (holding a %) through sh.
  for (std::string name :
       {std::string("We i$rd \"dir\" `x` back\\slash it's \xe4\xb8\xad"), std::string("100% done $x")}) {
    SCOPED_TRACE(name);
    const fs::path dir = h.home.path() / name;
    fs::create_directories(dir);
    const fs::path exe = dir / "kovabox";
    const fs::path out = h.home.path() / "args.txt";
    // Both rounds use the same output file, so a leftover from the first could make the second
    // pass without its program having run.
    fs::remove(out);
    // The script prints each argument on its own line. A link split at its space would therefore
    // show up as two lines.
    testing::write_file(exe, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out.string() + "'\n");
    ::chmod(exe.c_str(), 0755);
    ASSERT_EQ(register_url_schemes({"kova-pair"}, exe.string(), kId, kName), std::nullopt);

    // A fresh process, so GIO's view of the folders is not cached.
    FILE* p = ::popen("gio mime x-scheme-handler/kova-pair 2>&1", "r");
    // The child process inherits the variables set above, so gio looks in the temporary folders
    // too.
    ASSERT_TRUE(p);
    std::string answer;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) answer += buf;
    ::pclose(p);
    EXPECT_NE(answer.find("Default application for"), std::string::npos) << answer;
    EXPECT_NE(answer.find(kDesktopId), std::string::npos) << answer;

    // Loading by file name avoids a lookup by id in this process, where GIO may have cached the
    // folders during the first round.
    g_autoptr(GDesktopAppInfo) info = g_desktop_app_info_new_from_filename(h.desktop().c_str());
    ASSERT_TRUE(info);
    // The raw space and the %20 must both arrive as they are: the link may be neither split nor
    // decoded, nor its percent sign taken for a field code.
    const std::string link = "kova-pair://pair?host=127.0.0.1&code=a b%20c";
    // The list borrows the characters of link, which stays alive past the launch. g_list_free then
    // frees the nodes alone.
    GList* uris = g_list_append(nullptr, const_cast<char*>(link.c_str()));
    GPid pid = 0;
    g_autoptr(GError) error = nullptr;
    // This variant reports the child's process id through the callback. The flag leaves the child
    // for the waitpid below; without it GLib would arrange the reaping itself and the wait could
    // fail.
    gboolean ok = g_desktop_app_info_launch_uris_as_manager(
        info, uris, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
        [](GDesktopAppInfo*, GPid child, gpointer data) { *static_cast<GPid*>(data) = child; }, &pid, &error);
    g_list_free(uris);
    ASSERT_TRUE(ok) << (error ? error->message : "");
    ASSERT_GT(pid, 0);
    int status = 0;
    // The script has to finish before its output is read, or the file could be missing or
    // incomplete.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(testing::read_file(out), link + "\n");
  }
}

}  // namespace
}  // namespace kova::platform
