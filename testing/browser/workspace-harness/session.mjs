// A Chromium page on the workspace harness, against the test backend, with a real workspace folder.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { builtOnce } from '../store-harness/build.mjs';
import { openHarness } from '../store-harness/session.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const workspaceHarnessDir = () => builtOnce(here);

/** A temporary folder with the given files ({relative path: text or Buffer}). */
export function makeWorkspace(files = {}) {
  const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'kova-ws-')));
  for (const [rel, content] of Object.entries(files)) writeFile(root, rel, content);
  return { root, write: (rel, content) => writeFile(root, rel, content), remove: () => fs.rmSync(root, { recursive: true, force: true }) };
}

function writeFile(root, rel, content) {
  const file = path.join(root, rel);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, content);
}

export async function openWorkspace(opts = {}) {
  await workspaceHarnessDir(); // a failed build must not leave the backend holding its port
  const s = await openHarness({ ...opts, dir: workspaceHarnessDir });
  s.ws = (fn, arg) => s.page.evaluate(fn, arg);
  s.requests = (channel, since = 0) => s.backend.frames({ dir: 'in', kind: 'request', channel, since });
  s.setCwd = (cwd) => s.page.evaluate((c) => window.__ws.setCwd(c), cwd);
  return s;
}
