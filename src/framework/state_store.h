#pragma once
// Managed state keyed by type. Fetching a type that was never managed is a programming error.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "src/lib/fatal.h"

namespace kova::fw {

class StateStore {
 public:
  // Returns false when the type is already managed (the store keeps the first value).
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard<std::mutex> lock(mu_);
    return items_.emplace(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value))).second;
  }

  template <typename T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = items_.find(std::type_index(typeid(T)));
    if (it == items_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  template <typename T>
  std::shared_ptr<T> get() const {
    auto v = try_get<T>();
    if (!v) {
      // A programming error: the fatal path, which still stops the sidecar.
      fatal_exit(std::string("state not managed for the given type: ") + typeid(T).name());
    }
    return v;
  }

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> items_;
};

}  // namespace kova::fw
