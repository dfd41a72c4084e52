// As the reaper of the sidecar's orphans (see become_child_subreaper), the
// shell must reap each of them as it ends, or their zombies fill the process
// table. Children the shell waits for itself keep their exit status: the
// sidecar (recorded at its start) and whatever GLib or the webview spawned,
// which stay in the shell's own process group; the sidecar and everything
// below it never are in that group.
#pragma once

namespace kova::sidecar {

// Starts the thread that reaps those orphans; once per process.
void start_orphan_reaper();

// One pass: reaps every zombie child of ours outside our process group that
// spawn_tied_to_shell did not start. Returns how many went.
int reap_ended_orphans();

}  // namespace kova::sidecar
