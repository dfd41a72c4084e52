// Checks the asset table packed from the real web build.
#include <gtest/gtest.h>

#include "src/framework/assets.h"
#include "ui_assets.h"

namespace kova::context {
namespace {

// Unpacks the whole table, counts the scripts on the way and uses that count to check the hashes
// of the index page.
TEST(EmbeddedAssets, EveryFileDecodesAndScriptsAreHashed) {
  fw::AssetProvider p(generated::kUiAssetTable);
  auto all = p.iterate();
  ASSERT_EQ(all.size(), generated::kUiAssetTable.files.count);
  std::size_t scripts = 0;
  for (const auto& [path, bytes] : all) {
    EXPECT_EQ(path.front(), '/');
    // Looking a path up must lead back to the same entry.
    EXPECT_EQ(generated::kUiAssetTable.files.find(path)->path, path);
    // The size test comes first because size() - 3 is unsigned and would wrap on a shorter path,
    // making substr throw.
    if (path.size() > 3 && path.substr(path.size() - 3) == ".js") ++scripts;
  }
  EXPECT_GE(scripts, 2u);
  auto hashes = p.page_hashes("/index.html");
  // The index page must carry one hash for each .js file in the table, no more and no fewer.
  EXPECT_EQ(hashes.size(), scripts);
  for (const auto& h : hashes) {
    EXPECT_EQ(h.directive, "script-src");
    EXPECT_EQ(h.text.size(), 53u);
  }
  auto index = fw::serve_asset(p, "/");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.media_type, "text/html");
  EXPECT_NE(index.body.find("<script type=\"module\""), std::string::npos);
}

TEST(EmbeddedAssets, IconIsRgbaWithTransparentCorners) {
  const unsigned char* px = generated::kDefaultIconRgba;
  // Pixels lie row by row, four bytes each with alpha last. For (128, 128) the index is (128 * 256
  // + 128) * 4 + 3 = 131587.
  auto alpha = [&](int x, int y) { return px[(y * 256 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(255, 0), 0);
  EXPECT_EQ(alpha(0, 255), 0);
  EXPECT_EQ(alpha(255, 255), 0);
  EXPECT_EQ(alpha(128, 128), 255);
}

}  // namespace
}  // namespace kova::context
