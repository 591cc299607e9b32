// Applies one-line mutations of web/page.js, one at a time, to a copy in
// build-web/mutants (never to the working tree), runs the Node test on
// each copy, and prints those it does not catch, then "N caught, M
// survived". A tool for developers: node web/test/mutants.mjs
import { mkdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { root } from './harness.mjs';

const mutants = [
  ['the file table\'s Start with its bytes swapped', 'file.start = s[33] | s[34] << 8', 'file.start = s[34] | s[33] << 8'],
  ['BIN spaced as the keywords after it', 'code >= 197 ||', 'code >= 196 ||'],
  ['files of the last run not cleared',
    "for (const f of corvella.FS.readdir('.')) if (f !== '.' && f !== '..') corvella.FS.unlink(f);", ''],
  ['an incomplete catalogue listed', 'return info && info.complete ? listProgram', 'return info ? listProgram'],
  ['a file with a damaged record taken as whole', 'file.complete = gapless && !file.damaged &&', 'file.complete = gapless &&'],
  ['the data checksum not looked at', "if (s[542] !== checksum(s.subarray(30, 542))) return 'bad data checksum';", ''],
  ['a picture taken for a tape', 'if (survey && !survey.looksLikeTape && result.tapeBytes > 0) {', 'if (false) {'],
  ['every file but the last counted', "if (!complete.has(name)) return", "if (complete.has(name)) return"],
];

const original = readFileSync(join(root, 'web', 'page.js'), 'utf8');
const scratch = join(root, 'build-web', 'mutants');
rmSync(scratch, { recursive: true, force: true });
mkdirSync(scratch, { recursive: true });
symlinkSync(join(root, 'web', 'node_modules'), join(scratch, 'node_modules'));
let caught = 0;
let survived = 0;
for (const [label, from, to] of mutants) {
  if (!original.includes(from)) {
    console.log(`not applied (the line has changed): ${label}`);
    survived++;
    continue;
  }
  writeFileSync(join(scratch, 'page.js'), original.replace(from, to));
  const run = spawnSync('node', [join(root, 'web', 'test', 'node_test.mjs')],
    { env: { ...process.env, CORVELLA_PAGE_JS: join(scratch, 'page.js') }, encoding: 'utf8' });
  if (run.status === 0) {
    console.log(`survived: ${label}`);
    survived++;
  } else {
    caught++;
  }
}
rmSync(scratch, { recursive: true, force: true });
console.log(`${caught} caught, ${survived} survived`);
process.exit(survived === 0 ? 0 : 1);
