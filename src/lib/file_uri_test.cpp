/*
 * Checks the list splitting on mixed line endings, and the path conversion on a table of URIs that
 * must each give either exact path bytes or nothing.
 */
#include "src/lib/file_uri.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace kova {
namespace {

TEST(ParseUriList, SkipsCommentsAndBlankLines) {
  EXPECT_EQ(parse_uri_list("# comment\r\nfile:///tmp/a%20b.txt\r\n\r\nfile:///home/u/%C3%A9\n"),
            (std::vector<std::string>{"file:///tmp/a%20b.txt", "file:///home/u/%C3%A9"}));
}

TEST(LocalFilePath, OneHostRuleForEveryCaller) {
  const std::string host = g_get_host_name();
  struct Case {
    std::string uri;
    std::optional<std::string> path;
  };
  // In the %2F case the encoded slash would decode to a path separator inside a file name, so the
  // URI is expected to give no path.
  const Case cases[] = {
      {"file:///tmp/a%20b.txt", "/tmp/a b.txt"},
      {"file://localhost/srv/x", "/srv/x"},
      {"file://LOCALHOST/srv/x", "/srv/x"},
      {"file://" + host + "/srv/own", "/srv/own"},  // this machine by its own name
      {"file://otherhost/share/f", std::nullopt},
      {"file:///tmp/bad%FF", "/tmp/bad\xFF"},  // the file system's bytes, UTF-8 or not
      {"file:///tmp/a%2Fb.txt", std::nullopt},
      {"https://example.com/x", std::nullopt},
      {"/tmp/a.txt", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(local_file_path(c.uri), c.path) << c.uri;
}

}  // namespace
}  // namespace kova
