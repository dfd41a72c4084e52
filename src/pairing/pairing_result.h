// Outcome types of the pairing store: a value or an error text.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace kova {

template <class T>
struct StoreResult {
  std::optional<T> value;
  std::string error;
  bool ok() const { return value.has_value(); }
  static StoreResult of(T v) { return StoreResult{std::move(v), {}}; }
  static StoreResult fail(std::string e) { return StoreResult{std::nullopt, std::move(e)}; }
};

// Result of a pairing command body: a JSON value to resolve with, or the
// error text to reject with.
struct PairingResult {
  bool ok = true;
  nlohmann::ordered_json value;
  std::string error;
  static PairingResult success(nlohmann::ordered_json v = nullptr) { return {true, std::move(v), {}}; }
  static PairingResult failure(std::string e) { return {false, nullptr, std::move(e)}; }
};

// Where ~/.kova is; computed afresh on every call. Empty function: the real
// one (kova_home_dir). Tests pass their own.
using KovaDirFn = std::function<std::optional<std::filesystem::path>()>;

std::optional<std::filesystem::path> resolve_kova_dir(const KovaDirFn& kova_dir);

}  // namespace kova
