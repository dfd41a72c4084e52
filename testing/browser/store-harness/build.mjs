// Builds the harness page with the UI's own Vite, React and Tailwind into a temporary folder.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const UI_DIR = path.resolve(here, '../../../ui');
const uiRequire = createRequire(path.join(UI_DIR, 'package.json'));
const load = (name) => import(pathToFileURL(uiRequire.resolve(name)).href);

// Every harness uses the one page in testing/browser, as if it stood in the harness's own folder
// (its script is that folder's harness.tsx).
const PAGE = path.resolve(here, '../harness.html');
function sharedPage(root) {
  const id = path.join(root, 'index.html');
  return {
    name: 'kova-harness-page',
    enforce: 'pre',
    resolveId: (source) => (source === id ? id : null),
    load: (file) => (file === id ? fs.readFileSync(PAGE, 'utf8') : null),
  };
}

// `root` is the folder of the harness entry (harness.tsx), this one by default.
export async function buildHarness(root = here) {
  const outDir = fs.mkdtempSync(path.join(os.tmpdir(), 'kova-store-harness-'));
  const { build } = await load('vite');
  const react = (await load('@vitejs/plugin-react')).default;
  const tailwind = (await load('@tailwindcss/vite')).default;
  const modules = path.join(UI_DIR, 'node_modules');
  await build({
    configFile: false,
    root,
    base: './',
    logLevel: 'warn',
    plugins: [sharedPage(root), react(), tailwind()],
    resolve: {
      alias: [
        { find: /^react$/, replacement: path.join(modules, 'react') },
        { find: /^react\/(.*)$/, replacement: path.join(modules, 'react/$1') },
        { find: /^react-dom$/, replacement: path.join(modules, 'react-dom') },
        { find: /^react-dom\/(.*)$/, replacement: path.join(modules, 'react-dom/$1') },
        { find: /^sonner$/, replacement: path.join(modules, 'sonner') },
      ],
    },
    build: { outDir, emptyOutDir: true, minify: false, sourcemap: false, rollupOptions: { input: path.join(root, 'index.html') } },
  });
  return outDir;
}

// One build per harness folder and process, removed when the process exits.
const builds = new Map();
export function builtOnce(root = here) {
  let built = builds.get(root);
  if (!built) {
    built = buildHarness(root);
    built.then((dir) => process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true })), () => {});
    builds.set(root, built);
  }
  return built;
}
