// Cost of reading a schedule phrase with long runs of white space, per character, against the same
// phrase with runs a tenth as long (the baseline) in the same run. A parse in linear time keeps the
// ratio near 1; one that retries each split of a run gives about 10.
//   node bench/schedule_parse_bench.mjs [spaces=20000]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const ui = path.join(root, 'ui');
const requireUi = createRequire(path.join(ui, 'package.json'));
const SPACES = Number(process.argv[2] ?? 20000);

// The parser is TypeScript: bundle it for Node with the UI's Vite.
async function loadParser() {
  const { build } = await import(pathToFileURL(requireUi.resolve('vite')).href);
  const outDir = fs.mkdtempSync(path.join(os.tmpdir(), 'kova-schedule-bench-'));
  await build({
    configFile: false,
    root: ui,
    logLevel: 'error',
    ssr: { noExternal: true },
    build: {
      outDir,
      ssr: true,
      minify: false,
      rollupOptions: {
        input: { schedule: path.join(ui, 'src/features/settings/triggers/schedule.ts') },
        output: { format: 'es', entryFileNames: '[name].mjs' },
      },
    },
  });
  try {
    return await import(pathToFileURL(path.join(outDir, 'schedule.mjs')).href);
  } finally {
    fs.rmSync(outDir, { recursive: true, force: true });
  }
}

const { parseSchedule } = await loadParser();

// Nanoseconds per character of `text`, the best of a few rounds of at least `minMs` each.
function nsPerChar(text, minMs = 200) {
  let best = Infinity;
  for (let round = 0; round < 3; round++) {
    let n = 0;
    const t0 = process.hrtime.bigint();
    let t1 = t0;
    do {
      parseSchedule(text);
      n++;
      t1 = process.hrtime.bigint();
    } while (Number(t1 - t0) < minMs * 1e6);
    best = Math.min(best, Number(t1 - t0) / n / text.length);
  }
  return best;
}

const PHRASES = [
  ['每天 x', (s) => `每天${s}x`],
  ['每周一9 x', (s) => `每周一9${s}x`],
  ['每天 下午 3 点', (s) => `每天${s}下午${s}3${s}点`],
  ['every day at 9pm', (s) => `every${s}day${s}at${s}9pm`],
];

const short = Math.max(1, Math.round(SPACES / 10));
console.log(`ns per character: runs of ${SPACES} spaces against runs of ${short}`);
for (const [name, make] of PHRASES) {
  const base = nsPerChar(make(' '.repeat(short)));
  const long = nsPerChar(make(' '.repeat(SPACES)));
  console.log(`${name.padEnd(18)} ${String(short).padStart(6)}: ${base.toFixed(2).padStart(9)}  ${SPACES}: ${long.toFixed(2).padStart(9)}  ratio ${(long / base).toFixed(2)}`);
}
