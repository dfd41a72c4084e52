/*
 * Checks asset serving over small tables built at run time: which candidate a request settles on,
 * its media type, UTF-8 repair, exact-match lookup, both decoding paths and script hashes. Tests
 * that need a table build their own and keep it in scope as long as the provider, which copies the
 * table struct but not the data its pointers lead to. Expected bodies are the plain contents given
 * to the table, so they also show which file answered.
 */
#include "src/framework/assets.h"

#include <gtest/gtest.h>

#include "src/framework/testing/asset_table.h"

namespace kova::fw {
namespace {

const std::string kIndex = "<!doctype html><title>K</title>";
const std::string kCore = "export const core = 1;\n";

// Seven files, of which /broken.js, named again in the last argument, is expected to be found but
// not decoded. Order matters: a test below expects /index.html to be the first entry.
std::unique_ptr<testing::OwnedTable> sample() {
  return testing::make_table({{"/index.html", kIndex},
                              {"/assets/core-DhEqZVGG.js", kCore},
                              {"/vite.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>"},
                              {"/assets/App-EzJ6RiMm.css", "body{}"},
                              {"/docs/index.html", "<p>docs</p>"},
                              {"/broken.js", "not a brotli stream"},
                              {"/data.json", "{}"}},
                             {"/broken.js"});
}

// The body is compared as well as the status because a fallback to the index page is also a 200.
struct ServeCase {
  const char* request;
  int status;
  std::string body;
  const char* media_type;
};

TEST(AssetServing, CandidatesAndMediaTypes) {
  auto t = sample();
  AssetProvider provider(t->table);
  // Body and type are separate columns because the type follows the requested path: the row with
  // ".." and the one for /broken.js expect the index page's bytes with a JavaScript type.
  const ServeCase cases[] = {
      {"/", 200, kIndex, "text/html"},
      {"", 200, kIndex, "text/html"},
      {"/index.html?window=notch", 200, kIndex, "text/html"},
      {"/index.html#top", 200, kIndex, "text/html"},
      {"/index", 200, kIndex, "text/html"},
      {"/nowhere", 200, kIndex, "text/html"},
      {"/assets/", 200, kIndex, "text/html"},
      {"/Index.html", 200, kIndex, "text/html"},
      {"/assets//core-DhEqZVGG.js", 200, kCore, "text/javascript"},
      {"/assets/core-DhEqZVGG%2Ejs", 200, kCore, "text/javascript"},
      {"/assets/%63ore-DhEqZVGG.js", 200, kCore, "text/javascript"},
      {"/assets/./core-DhEqZVGG.js", 200, kCore, "text/javascript"},
      {"/assets\\core-DhEqZVGG.js", 200, kCore, "text/javascript"},
      {"/assets/core-DhEqZVGG.js/", 200, kCore, "text/javascript"},
      {"/assets/../assets/core-DhEqZVGG.js", 200, kIndex, "text/javascript"},  // ".." stays and matches nothing
      {"/docs", 200, "<p>docs</p>", "text/html"},
      {"/vite.svg", 200, "<svg xmlns='http://www.w3.org/2000/svg'/>", "image/svg+xml"},
      {"/assets/App-EzJ6RiMm.css", 200, "body{}", "text/css"},
      {"/data.json", 200, "{}", "application/json"},
      {"/broken.js", 200, kIndex, "text/javascript"},  // undecodable stream falls through
      {"/missing.png", 200, kIndex, "text/html"},      // the fallback's bytes carry no image signature
  };
  for (const auto& c : cases) {
    // Names the request in a failure message, since the expectations below are the same for every
    // row.
    SCOPED_TRACE(c.request);
    AssetResponse r = serve_asset(provider, c.request);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.media_type, c.media_type);
  }
}

TEST(AssetServing, NoCandidateGives500WithPath) {
  // Without an index page the last candidate fails too, which is the only way to a 500.
  auto t = testing::make_table({{"/a.js", "1"}});
  AssetProvider provider(t->table);
  AssetResponse r = serve_asset(provider, "/assets/x%20y.js?q=1");
  EXPECT_EQ(r.status, 500);
  // The path is reported with the query cut, the leading slash dropped and "%20" decoded.
  EXPECT_EQ(r.error, "asset not found: assets/x y.js");
  // An empty path is replaced by index.html before the lookup, so the message names that file.
  EXPECT_EQ(serve_asset(provider, "/").error, "asset not found: index.html");
}

TEST(AssetServing, MediaTypeTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.html", "text/html"},
      {"a.js", "text/javascript"},
      {"a.mjs", "text/javascript"},
      {"a.css", "text/css"},
      {"a.less", "text/css"},
      {"a.sass", "text/css"},
      {"a.styl", "text/css"},
      {"a.csv", "text/csv"},
      {"a.ico", "image/vnd.microsoft.icon"},
      {"a.json", "application/json"},
      {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},
      {"a.rtf", "application/rtf"},
      {"a.svg", "image/svg+xml"},
      {"a.txt", "text/plain"},
      {"a.bin", "application/octet-stream"},
      {"a.wasm", "text/html"},
      {"noext", "text/html"},
      {"dir.v2/file", "text/html"},
  };
  // The bytes "plain" match no binary signature, so the path alone decides here.
  for (const auto& [path, type] : cases) EXPECT_EQ(media_type_for(path, "plain"), type) << path;
  // Binary signatures win, except for SVG paths.
  EXPECT_EQ(media_type_for("a.js", std::string("\x89PNG\r\n\x1a\n....", 12)), "image/png");
  EXPECT_EQ(media_type_for("a.svg", std::string("\x89PNG\r\n\x1a\n....", 12)), "image/svg+xml");
  // The path has no extension, so without the signature the answer would be text/html.
  EXPECT_EQ(media_type_for("font", "wOF2...."), "font/woff2");
}

TEST(AssetServing, HtmlIsSanitizedToUtf8) {
  auto t = testing::make_table({{"/index.html", "ok \xff\xfe end \xe4\xb8\xad"}, {"/raw.bin", "\xff"}});
  AssetProvider provider(t->table);
  // FF and FE cannot start a sequence and get one replacement each; the valid three-byte character
  // passes unchanged.
  EXPECT_EQ(serve_asset(provider, "/").body, "ok \xEF\xBF\xBD\xEF\xBF\xBD end \xe4\xb8\xad");
  // Only keys ending in .html are repaired, so this invalid byte comes back as it was stored.
  EXPECT_EQ(serve_asset(provider, "/raw.bin").body, "\xff");
  EXPECT_EQ(sanitize_utf8("\xed\xa0\x80"), "\xEF\xBF\xBD");  // surrogates are not UTF-8
  EXPECT_EQ(sanitize_utf8("\xc0\xaf"), "\xEF\xBF\xBD");      // overlong form
}

TEST(AssetLookup, ExactMatchNeverAnswersAnotherFile) {
  auto t = sample();
  AssetProvider provider(t->table);
  int collisions = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string key = "/k" + std::to_string(i);
    // Repeats the slot computation of StaticMap::find in order to count keys that land on an
    // occupied slot. Only for those does the full key comparison make find return null; an empty
    // slot would not exercise it.
    std::size_t slot = static_map_hash(t->table.files.seed, key) & (t->table.files.slot_count - 1);
    if (t->table.files.slots[slot] >= 0) ++collisions;
    EXPECT_EQ(t->table.files.find(key), nullptr);
  }
  EXPECT_GT(collisions, 0);  // some keys did land on occupied slots and were still refused
  for (const auto& p : t->paths) EXPECT_EQ(t->table.files.find(p)->path, p);
  // Near misses: a prefix of a stored key, then the same key in another case.
  EXPECT_EQ(t->table.files.find("/index.htm"), nullptr);
  EXPECT_EQ(t->table.files.find("/INDEX.HTML"), nullptr);
}

TEST(AssetProvider, GetIterateAndDecodeFailures) {
  auto t = sample();
  AssetProvider provider(t->table);
  EXPECT_EQ(provider.get("/assets/core-DhEqZVGG.js"), kCore);
  // Found in the table but not decodable, which gives the same answer as the absent key below.
  EXPECT_EQ(provider.get("/broken.js"), std::nullopt);
  EXPECT_EQ(provider.get("/none"), std::nullopt);
  auto all = provider.iterate();
  EXPECT_EQ(all.size(), t->paths.size() - 1);  // the broken stream is skipped
  EXPECT_EQ(all.front().first, "/index.html");

  // A large file decodes through many 4 KiB blocks and a truncated stream is refused.
  std::string big;
  // A fixed start value gives the same text on each run, and unsigned overflow wraps by
  // definition. Letters drawn from the top byte compress poorly, so the packed stream spans many
  // input chunks as well.
  std::uint32_t x = 12345;
  for (int i = 0; i < 300000; ++i) {
    x = x * 1664525u + 1013904223u;
    big += static_cast<char>('a' + (x >> 24) % 26);
  }
  std::string packed = testing::brotli(big);
  // No decoded size is passed, so this goes straight to the block decoder.
  EXPECT_EQ(brotli_decode(reinterpret_cast<const unsigned char*>(packed.data()), packed.size()), big);
  EXPECT_EQ(brotli_decode(reinterpret_cast<const unsigned char*>(packed.data()), packed.size() / 2), std::nullopt);
  // With no input the loop ends before the decoder is called, so the null pointer is not read.
  EXPECT_EQ(brotli_decode(nullptr, 0), std::nullopt);

  // With the decoded size recorded the stream is decoded in one call; a recorded size that does not
  // fit the stream still gives the same bytes, and a broken stream is refused either way.
  const auto* data = reinterpret_cast<const unsigned char*>(packed.data());
  // Only the exact size returns from the one-call path. One less and 7 give too small a buffer,
  // and one more leaves the written count short of the recorded one, so these three end in the
  // block decoder.
  for (std::size_t recorded : {big.size(), big.size() - 1, big.size() + 1, std::size_t{7}})
    EXPECT_EQ(brotli_decode(data, packed.size(), recorded), big) << "recorded " << recorded;
  // The one-call attempt fails first, then the block decoder runs out of input.
  EXPECT_EQ(brotli_decode(data, packed.size() / 2, big.size()), std::nullopt);
  EXPECT_EQ(brotli_decode(nullptr, 0, 5), std::nullopt);
}

TEST(ScriptHashes, NormaliseLineEndings) {
  EXPECT_EQ(script_hash_text(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  std::string lf = script_hash_text("a\nb\n");
  EXPECT_EQ(script_hash_text("a\r\nb\r\n"), lf);
  EXPECT_EQ(script_hash_text("a\rb\r"), lf);
  EXPECT_EQ(script_hash_text("a\r\rb\n"), script_hash_text("a\n\nb\n"));
  // Shows that a blank line changes the hash, so the check above would fail if CR CR were merged
  // into one LF.
  EXPECT_NE(script_hash_text("a\n\nb\n"), lf);
  // An opening quote and "sha256-" make 8 characters, the base64 of 32 bytes 44 and the closing
  // quote 1.
  EXPECT_EQ(lf.size(), 53u);
}

}  // namespace
}  // namespace kova::fw
