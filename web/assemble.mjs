// Puts the page together as one file that works wherever it is opened, from
// disk as from a server: the style, the script (the ES modules folded into
// one by esbuild), the icon, and the run it shows (main.cpp, the stops GDB
// recorded and the module, as base64) all inside, under a Content Security
// Policy that allows exactly that script and that style.
//   node assemble.mjs PAGE MAIN_CPP TRACE_JSON MODULE OUTPUT
import { createHash } from 'node:crypto';
import { readFile, writeFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';

import { build } from 'esbuild';

const [templatePath, sourcePath, tracePath, modulePath, outputPath] = process.argv.slice(2);
const here = (file) => fileURLToPath(new URL(file, import.meta.url));

const [template, style, icon, source, trace, module] = await Promise.all([
  readFile(templatePath, 'utf8'),
  readFile(here('style.css'), 'utf8'),
  readFile(here('favicon.svg')),
  readFile(sourcePath, 'utf8'),
  readFile(tracePath, 'utf8'),
  readFile(modulePath),
]);
const bundled = await build({
  entryPoints: [here('app.js')],
  bundle: true,
  format: 'esm',
  target: 'es2022',
  charset: 'utf8',
  legalComments: 'none',
  // The module is most of the page; without spaces the page stays within its
  // 320 KiB even where wasm-opt does not shrink the module. Names stay.
  minifyWhitespace: true,
  minifySyntax: true,
  write: false,
});
const script = bundled.outputFiles[0].text;
if (/<\/script/i.test(script)) throw new Error('the script would end its own element');

// "<" never appears as such, so nothing inside can close the element.
const run = JSON.stringify({ source, trace: JSON.parse(trace), module: module.toString('base64') }).replace(
  /</g,
  '\\u003c',
);
const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
const policy = [
  "default-src 'none'",
  `script-src ${hash(script)} 'wasm-unsafe-eval'`,
  `style-src ${hash(style)}`,
  'img-src data:',
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');

let page = template;
for (const [from, to] of [
  [/<meta http-equiv="Content-Security-Policy" content="[^"]*">/, `<meta http-equiv="Content-Security-Policy" content="${policy}">`],
  [/<link rel="icon" href="favicon.svg" type="image\/svg\+xml">/, `<link rel="icon" href="data:image/svg+xml;base64,${icon.toString('base64')}">`],
  [/<link rel="stylesheet" href="style.css">/, `<style>${style}</style>`],
  [/<script type="module" src="app.js"><\/script>/, `<script type="module">${script}</script>`],
  [/<script type="application\/json" id="osoba-run"><\/script>/, `<script type="application/json" id="osoba-run">${run}</script>`],
]) {
  if (!from.test(page)) throw new Error(`${templatePath} has nothing that matches ${from}`);
  page = page.replace(from, () => to);
}
await writeFile(outputPath, page);
