// Puts the module, the page's script and its style into the page, so that
// one HTML file holds everything: it works served and opened from disk.
//   node web/assemble.mjs TEMPLATE MODULE_JS PAGE_JS PAGE_CSS OUT
import { readFileSync, writeFileSync } from 'node:fs';

const [template, module, script, style, out] = process.argv.slice(2);
// A function as replacement: no `$&` or `$'` in the inlined code is special.
const html = readFileSync(template, 'utf8')
  .replace('/*PAGE_CSS*/', () => readFileSync(style, 'utf8'))
  .replace('/*MODULE_JS*/', () => readFileSync(module, 'utf8').replaceAll('</script', '<\\/script'))
  .replace('/*PAGE_JS*/', () => readFileSync(script, 'utf8'));
writeFileSync(out, html);
