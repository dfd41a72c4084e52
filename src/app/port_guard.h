#pragma once

namespace kova::app {

// Binds 0.0.0.0:19720, [::1]:19720 and [::]:19720 (where there is IPv6) and releases them at
// once; when one fails, tells the user and exits 1.
void ensure_port_free();
// True when the port could be bound (the test only).
bool port_is_free(int port);
[[noreturn]] void show_port_in_use_dialog();

}  // namespace kova::app
