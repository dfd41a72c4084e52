// The chat harness page, built once per process (see harness.tsx).
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { builtOnce } from '../store-harness/build.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const chatHarnessDir = () => builtOnce(here);

// One chat page at a time for a test file: each call closes the previous one. Session s1 is active.
// `options` go to openHarness (`clock`).
export function chatPages() {
  let open = null;
  return {
    async open(script = {}, options = {}) {
      await open?.close();
      const { openHarness } = await import('../store-harness/session.mjs');
      open = await openHarness({
        ...options,
        dir: chatHarnessDir,
        script: { sessions: [{ sessionId: 's1', cwd: '/work/project', agentType: 'claude', title: 'One' }], ...script },
        storage: { 'kova-active-session-id': 's1' },
      });
      await open.settled();
      return open;
    },
    close: () => open?.close(),
  };
}
