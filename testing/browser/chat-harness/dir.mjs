// The chat harness page, built once per process (see harness.tsx).
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildHarness } from '../store-harness/build.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
let built = null;
export function chatHarnessDir() {
  if (!built) {
    built = buildHarness(here);
    built.then((dir) => process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true })), () => {});
  }
  return built;
}

// One chat page at a time for a test file: each call closes the previous one. Session s1 is active.
export function chatPages() {
  let open = null;
  return {
    async open(script = {}) {
      await open?.close();
      const { openHarness } = await import('../store-harness/session.mjs');
      open = await openHarness({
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
