#pragma once
// The message between the shell and its module in the web process; the reply's parameters are
// "(bd)": whether the engine's full release ran, and the milliseconds it took.

namespace kova::platform {

inline constexpr const char* kReleaseMemoryMessage = "release-memory";

}  // namespace kova::platform
