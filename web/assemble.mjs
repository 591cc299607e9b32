// Puts the zip library, the module, the page's script and its style into
// the page, so that one HTML file holds everything: it works served and
// opened from disk. The module's WebAssembly goes in gzipped and in base64,
// which the page unpacks with the zip library: a third of the size of
// base64 alone.
//   node web/assemble.mjs TEMPLATE FFLATE_JS MODULE_JS MODULE_WASM PAGE_JS PAGE_CSS OUT
import { readFileSync, writeFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';

const [template, zipLibrary, module, wasm, script, style, out] = process.argv.slice(2);
const inline = (path) => readFileSync(path, 'utf8').replaceAll('</script', '<\\/script');
const packed = gzipSync(readFileSync(wasm), { level: 9 }).toString('base64');
// A function as replacement: no `$&` or `$'` in the inlined code is special.
const html = readFileSync(template, 'utf8')
  .replace('/*PAGE_CSS*/', () => readFileSync(style, 'utf8'))
  .replace('/*FFLATE_JS*/', () => inline(zipLibrary))
  .replace('/*MODULE_WASM*/', () => packed)
  .replace('/*MODULE_JS*/', () => inline(module))
  .replace('/*PAGE_JS*/', () => inline(script));
writeFileSync(out, html);
