// The voice harness page, built once per process (see harness.tsx).
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { builtOnce } from '../store-harness/build.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const voiceHarnessDir = () => builtOnce(here);
