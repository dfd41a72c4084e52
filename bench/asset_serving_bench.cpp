// Serving the largest embedded asset, against a plain one-shot Brotli decode of the same bytes.
#include <brotli/decode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "src/framework/assets.h"

namespace kova::generated {
extern const kova::fw::UiAssetTable kUiAssetTable;
}

namespace {

template <typename F>
double median_us(int runs, F&& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    auto a = std::chrono::steady_clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main() {
  const auto& files = kova::generated::kUiAssetTable.files;
  const kova::fw::UiAssetEntry* largest = &files.entries[0];
  for (std::size_t i = 0; i < files.count; ++i)
    if (files.entries[i].compressed_len > largest->compressed_len) largest = &files.entries[i];
  kova::fw::AssetProvider provider(kova::generated::kUiAssetTable);
  std::string path(largest->path);
  std::size_t size = provider.get(path)->size();

  std::string out(size, '\0');
  const int runs = 60;
  double plain = median_us(runs, [&] {
    std::size_t n = out.size();
    BrotliDecoderDecompress(largest->compressed_len, largest->compressed, &n, reinterpret_cast<uint8_t*>(out.data()));
  });
  // Each request needs a buffer of its own, as the body goes to the webview: a plain decode per
  // request allocates one too, and the kernel's first touch of fresh pages is part of its cost.
  double fresh = median_us(runs, [&] {
    std::unique_ptr<uint8_t[]> buf(new uint8_t[size]);
    std::size_t n = size;
    BrotliDecoderDecompress(largest->compressed_len, largest->compressed, &n, buf.get());
  });
  double get = median_us(runs, [&] { (void)provider.get(path)->size(); });
  std::size_t served = 0;
  double serve = median_us(runs, [&] { served = kova::fw::serve_asset(provider, path).body.size(); });
  double lookup = median_us(runs, [&] { (void)files.find(path); }) * 1000.0;

  std::printf("largest asset: %s (%zu bytes, %zu compressed)\n", path.c_str(), served, largest->compressed_len);
  std::printf("plain brotli decode into a reused buffer (the decoder alone): %.0f us\n", plain);
  std::printf("plain brotli decode into a new buffer, as per request: %.0f us\n", fresh);
  std::printf("recorded decoded size %zu; decode through the asset table: %.0f us\n", largest->decoded_len, get);
  std::printf("serve through the application protocol: %.0f us\n", serve);
  std::printf("ratio serve / plain decode per request: %.2fx (goal <= 1.1x)\n", serve / fresh);
  std::printf("ratio serve / decoder alone: %.2fx (the rest is fresh memory)\n", serve / plain);
  std::printf("static map lookup: %.0f ns\n", lookup);
  return 0;
}
