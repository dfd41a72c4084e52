/*
 * Runs local_paths_from_uri_list over a table of URI lists and the paths each must give, without
 * opening a window or web view. The cases cover line breaks, percent escapes, host names, comment
 * lines and URIs that must be left out.
 */
#include "src/platform/linux/gtk_file_drop.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace kova::platform {
namespace {

using Paths = std::vector<std::string>;

TEST(LocalPathsFromUriList, DecodesLocalFileUrisAndLeavesOutTheRest) {
  // This machine's name is known only at run time; a file URI that carries it must count as local,
  // just as localhost does.
  const std::string host = g_get_host_name();
  struct Case {
    std::string list;
    Paths paths;
  };
  const Case cases[] = {
      {"file:///tmp/a.txt\r\n", {"/tmp/a.txt"}},
      {"file:///tmp/a.txt\r\nfile:///home/u/b.md\r\n", {"/tmp/a.txt", "/home/u/b.md"}},
      {"file:///tmp/a.txt\nfile:///tmp/b.txt", {"/tmp/a.txt", "/tmp/b.txt"}},  // bare line feeds, no last break
      {"file:///tmp/two%20words.txt", {"/tmp/two words.txt"}},
      {"file:///tmp/%E4%B8%AD%E6%96%87.txt", {"/tmp/中文.txt"}},
      {"file:///tmp/100%25%23%3F.txt", {"/tmp/100%#?.txt"}},
      {"file:///tmp/dir/", {"/tmp/dir/"}},
      {"file://localhost/tmp/a.txt", {"/tmp/a.txt"}},
      {"file://" + host + "/tmp/a.txt", {"/tmp/a.txt"}},
      {"FILE:///tmp/a.txt", {"/tmp/a.txt"}},
      {"# a comment\r\nfile:///tmp/a.txt\r\n\r\n", {"/tmp/a.txt"}},
      {"https://example.com/a.txt\r\nfile:///tmp/a.txt\r\nkovabox://localhost/index.html", {"/tmp/a.txt"}},
      {"file://elsewhere.example/share/a.txt", {}},  // another machine's file
      {"file:///tmp/a%2Fb.txt", {}},                 // an escaped slash names no single file
      {"file:///tmp/a%00b.txt", {}},
      {"file:///tmp/bad%zz.txt", {}},
      {"file:///tmp/latin1-%E9.txt", {}},  // not UTF-8
      {"file:relative.txt", {}},
      {"/tmp/a.txt", {}},
      {"", {}},
  };
  // EXPECT rather than ASSERT: a failed case prints its list and the remaining cases still run.
  for (const auto& c : cases) EXPECT_EQ(local_paths_from_uri_list(c.list), c.paths) << c.list;
}

}  // namespace
}  // namespace kova::platform
