// SIGUSR1 and SIGUSR2 from outside must not end the shell. Their default ends
// the process, and the JavaScript engine in this process takes SIGUSR1 for
// suspending its own threads: its handler crashes on a signal it did not send.
#pragma once

namespace kova::platform {

// Puts a filter on both signals where they have no handler or the engine's:
// a signal another process sends is dropped; one a thread of this process
// sends to another goes on to the engine's handler. Handlers of anyone else
// are left alone. Cheap and idempotent: call again once the engine may have
// set its handler.
void guard_user_signals();

}  // namespace kova::platform
