#pragma once
// An owning reference to a GObject that outlives one scope (a class member):
// the reference is dropped when its holder goes. Within one scope g_autoptr
// does the same job.
#include <glib-object.h>

#include <memory>

namespace kova::platform {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller owns (a *_new or a transfer-full result).
template <class T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}

}  // namespace kova::platform
