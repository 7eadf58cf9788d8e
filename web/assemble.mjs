// Puts the page together as one file that works wherever it is opened, from
// disk as from a server: the style, the script (the ES modules folded into
// one by esbuild), the icon, and the runs it shows (each lesson's source, the
// lines it changed in main.cpp and the stops GDB recorded in LESSONS/ID/, and
// the module, gzipped and in base64) all inside, under a Content Security Policy that
// allows exactly that script and that style. Beside it, the same page with
// nothing in its data block and no module: the template that osoba-lesson
// fills with the runs of the files it records.
//   node assemble.mjs PAGE MAIN_CPP LESSONS MODULE OUTPUT TEMPLATE
import { createHash } from 'node:crypto';
import { readFile, writeFile } from 'node:fs/promises';
import { gzipSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';

import { build } from 'esbuild';

import { lessonSource, lessons } from './lessons.js';

const [templatePath, mainPath, lessonsPath, modulePath, outputPath, lessonTemplatePath] = process.argv.slice(2);
const here = (file) => fileURLToPath(new URL(file, import.meta.url));

const [template, style, icon, main, module] = await Promise.all([
  readFile(templatePath, 'utf8'),
  readFile(here('style.css'), 'utf8'),
  readFile(here('favicon.svg')),
  readFile(mainPath, 'utf8'),
  readFile(modulePath),
]);
const recorded = await Promise.all(
  lessons.map(async (lesson) => {
    const [made, trace] = await Promise.all([
      readFile(`${lessonsPath}/${lesson.id}/main.cpp`, 'utf8'),
      readFile(`${lessonsPath}/${lesson.id}/trace.json`, 'utf8'),
    ]);
    const { source, changed } = lessonSource(main, lesson);
    if (made !== source) throw new Error(`lesson ${lesson.id}: ${lessonsPath} holds another source; build it again`);
    return { id: lesson.id, file: 'main.cpp', source, changed, trace: JSON.parse(trace) };
  }),
);
const bundled = await build({
  entryPoints: [here('app.js')],
  bundle: true,
  format: 'esm',
  target: 'es2022',
  charset: 'utf8',
  legalComments: 'none',
  // Without spaces the script is a tenth smaller; names stay.
  minifyWhitespace: true,
  minifySyntax: true,
  write: false,
});
const script = bundled.outputFiles[0].text;
if (/<\/script/i.test(script)) throw new Error('the script would end its own element');

// "<" never appears as such, so nothing inside can close the element.
// The module would be most of the page; gzipped, it is a third of itself
// whether or not wasm-opt has shrunk it, and the browser unpacks it.
const moduleGzip = gzipSync(module, { level: 9 }).toString('base64');
const run = JSON.stringify({ lessons: recorded, moduleGzip }).replace(
  /</g,
  '\\u003c',
);
const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
// Only osoba's own page compiles a module.
const policy = (module) =>
  [
    "default-src 'none'",
    `script-src ${hash(script)}${module ? " 'wasm-unsafe-eval'" : ''}`,
    `style-src ${hash(style)}`,
    'img-src data:',
    "base-uri 'none'",
    "form-action 'none'",
  ].join('; ');

function pageWith(data, module) {
  let page = template;
  for (const [from, to] of [
    [/<meta http-equiv="Content-Security-Policy" content="[^"]*">/, `<meta http-equiv="Content-Security-Policy" content="${policy(module)}">`],
    [/<link rel="icon" href="favicon.svg" type="image\/svg\+xml">/, `<link rel="icon" href="data:image/svg+xml;base64,${icon.toString('base64')}">`],
    [/<link rel="stylesheet" href="style.css">/, `<style>${style}</style>`],
    [/<script type="module" src="app.js"><\/script>/, `<script type="module">${script}</script>`],
    [/<script type="application\/json" id="osoba-run"><\/script>/, `<script type="application/json" id="osoba-run">${data}</script>`],
  ]) {
    if (!from.test(page)) throw new Error(`${templatePath} has nothing that matches ${from}`);
    page = page.replace(from, () => to);
  }
  return page;
}
await writeFile(outputPath, pageWith(run, true));
await writeFile(lessonTemplatePath, pageWith('', false));
