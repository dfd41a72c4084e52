// Loads every area module beside this file (see README.md) into one handler table.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const dir = path.dirname(fileURLToPath(import.meta.url));
const modules = [];
for (const name of fs.readdirSync(dir).filter((f) => f.endsWith('.js') && f !== 'load.js').sort()) {
  modules.push(await import(pathToFileURL(path.join(dir, name)).href));
}

export const handlers = new Map();
for (const m of modules) {
  for (const [channel, fn] of Object.entries(m.handlers ?? {})) {
    if (handlers.has(channel)) throw new Error(`two area modules answer ${channel}`);
    handlers.set(channel, fn);
  }
}

export function initAreaState(state) {
  for (const m of modules) m.initState?.(state);
  return state;
}

export function applyAreaScripts(backend, script) {
  for (const m of modules) m.applyScript?.(backend, script);
}

// Lets an area stop what it started (processes) when the backend resets or closes.
export function closeAreas(backend) {
  for (const m of modules) m.closeArea?.(backend);
}

// What areas show of their state under GET /state (each module's `stateView`, merged).
export function areaStateView(state) {
  return Object.assign({}, ...modules.map((m) => m.stateView?.(state) ?? {}));
}
