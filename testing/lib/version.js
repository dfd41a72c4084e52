// The product version, read where the build reads it (the project version in CMakeLists.txt).
import fs from 'node:fs';

const cmake = fs.readFileSync(new URL('../../CMakeLists.txt', import.meta.url), 'utf8');
export const productVersion = /project\(kovabox VERSION ([0-9.]+)/.exec(cmake)[1];
export const release = `kova@${productVersion}`;
