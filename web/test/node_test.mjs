// The page's module against the native binary: on every tape, the same
// status, the same line and the same image bytes.
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { check, corpus, root, runNative, summary } from './harness.mjs';

const require = createRequire(import.meta.url);
const createCorvella = require(join(root, 'build-web', 'corvella_web.js'));
const output = [];
const corvella = await createCorvella({ print: (s) => output.push(s), printErr: () => {} });
corvella.FS.mkdir('/tapes');
corvella.FS.chdir('/tapes');

for (const { name, bytes } of corpus()) {
  for (const f of corvella.FS.readdir('.')) if (f !== '.' && f !== '..') corvella.FS.unlink(f);
  output.length = 0;
  corvella.FS.writeFile(name, bytes);
  const status = corvella.callMain([name]);
  const imageName = name.slice(0, -3) + 'mdr';
  const image = corvella.FS.readdir('.').includes(imageName) ? corvella.FS.readFile(imageName) : null;
  const expected = runNative(name, bytes);
  check(`${name}: status`, status === expected.status, `${status} against ${expected.status}`);
  check(`${name}: line`, output.join('\n') === expected.line, `${output.join('|')} against ${expected.line}`);
  check(`${name}: image`, (image === null && expected.image === null) ||
    (image !== null && expected.image !== null && Buffer.compare(Buffer.from(image), expected.image) === 0));
}
process.exit(summary());
