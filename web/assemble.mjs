// Puts the page together as one file that works wherever it is opened, from
// disk as from a server: the style, the script (the ES modules folded into
// one by esbuild), the icon, and the runs it shows (each lesson's source, the
// lines it changed in main.cpp and the stops GDB recorded in LESSONS/ID/, and
// the module, gzipped and in base64) all inside, under a Content Security Policy that
// allows exactly that script and that style. Beside it, the same page with
// nothing in its data block and no module: the template that osoba-lesson
// fills with the runs of the files it records; or that template alone. With
// SERVED, also the page that `osoba-lesson --serve` and `--class` serve: an
// editor in the source pane's place, the link to its server, and a policy
// that lets it reach its server. The editor is CodeMirror where npm brought
// it, and else (or with --plain-editor) a plain <textarea>.
//   node assemble.mjs PAGE MAIN_CPP LESSONS MODULE OUTPUT TEMPLATE [SERVED]
//   node assemble.mjs --template PAGE TEMPLATE [SERVED] [--plain-editor]
// The modules are folded by esbuild's package where npm installed it, and
// else by the esbuild program (Debian's package has no Node.js module).
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync } from 'node:fs';
import { copyFile, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';

import { lessonSource, lessons } from './lessons.js';

const plainAsked = process.argv.includes('--plain-editor');
const argv = process.argv.filter((argument) => argument !== '--plain-editor');
const onlyTemplate = argv[2] === '--template';
const [templatePath, mainPath, lessonsPath, modulePath, outputPath, lessonTemplatePath, servedPath] = onlyTemplate
  ? [argv[3], null, null, null, null, argv[4], argv[5]]
  : argv.slice(2);
const here = (file) => fileURLToPath(new URL(file, import.meta.url));
const editor = plainAsked || !existsSync(here('node_modules/codemirror/package.json')) ? 'plain-editor.js' : 'editor-pane.js';

const [template, plainStyle, servedStyle, icon] = await Promise.all([
  readFile(templatePath, 'utf8'),
  readFile(here('style.css'), 'utf8'),
  readFile(here('served.css'), 'utf8'),
  readFile(here('favicon.svg')),
]);
const styleOf = ({ served }) => (served ? `${plainStyle}\n${servedStyle}` : plainStyle);

// The served page's modules take the editor where the others take the plain source pane.
const editorInPlace = {
  name: 'editor-in-place',
  setup(build) {
    build.onResolve({ filter: /^\.\/source-pane\.js$/ }, () => ({ path: here(editor) }));
  },
};

// Without spaces the script is a tenth smaller; names stay.
async function fold(served) {
  const script = await bundle(served);
  if (/<\/script/i.test(script)) throw new Error('the script would end its own element');
  return script;
}

async function bundle(served) {
  const options = { bundle: true, format: 'esm', target: 'es2022', charset: 'utf8', legalComments: 'none', minifyWhitespace: true, minifySyntax: true };
  let esbuild;
  try {
    esbuild = await import('esbuild');
  } catch (error) {
    if (error.code !== 'ERR_MODULE_NOT_FOUND') throw error;
    return served ? withProgram(bundleByProgram) : bundleByProgram(here('app.js'));
  }
  const bundled = await esbuild.build({
    entryPoints: [here(served ? 'served.js' : 'app.js')],
    ...options,
    // The editor is most of the served page; its names go too.
    ...(served ? { plugins: [editorInPlace], minifyIdentifiers: true } : {}),
    write: false,
  });
  return bundled.outputFiles[0].text;
}

function bundleByProgram(entry) {
  return execFileSync('esbuild', [entry, '--bundle', '--format=esm', '--target=es2022', '--charset=utf8',
    '--legal-comments=none', '--minify-whitespace', '--minify-syntax', '--log-level=warning'], { encoding: 'utf8' });
}

/** The program takes no plugin: the served page is folded from a copy of the modules, the editor in the pane's place. */
async function withProgram(fold) {
  const copy = await mkdtemp(join(tmpdir(), 'osoba-page-'));
  try {
    const modules = (await readdir(here('.'))).filter((name) => name.endsWith('.js'));
    await Promise.all(modules.map((name) => copyFile(here(name), join(copy, name))));
    await copyFile(here(editor), join(copy, 'source-pane.js'));
    return fold(join(copy, 'served.js'));
  } finally {
    await rm(copy, { recursive: true, force: true });
  }
}

const main = onlyTemplate ? null : await readFile(mainPath, 'utf8');
const recorded = onlyTemplate ? [] : await Promise.all(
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

// "<" never appears as such, so nothing inside can close the element.
// The module would be most of the page; gzipped, it is a third of itself
// whether or not wasm-opt has shrunk it, and the browser unpacks it.
const moduleGzip = onlyTemplate ? null : gzipSync(await readFile(modulePath), { level: 9 }).toString('base64');
const run = JSON.stringify({ lessons: recorded, moduleGzip }).replace(
  /</g,
  '\\u003c',
);
const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
// Only osoba's own page compiles a module; only the served page reaches its server.
const policy = (script, { module, served }) =>
  [
    "default-src 'none'",
    `script-src ${hash(script)}${module ? " 'wasm-unsafe-eval'" : ''}`,
    // The editor adds style elements of its own, under a nonce that the server
    // makes afresh for each answer; and the browser's own editing of its text
    // (a paste, say) writes style attributes there.
    `style-src ${hash(styleOf({ served }))}${served ? " 'nonce-osoba-lesson-nonce'" : ''}`,
    ...(served ? ["style-src-attr 'unsafe-inline'", "connect-src 'self'"] : []),
    'img-src data:',
    "base-uri 'none'",
    "form-action 'none'",
  ].join('; ');

function pageWith(data, script, kind) {
  let page = template;
  for (const [from, to] of [
    [/<meta http-equiv="Content-Security-Policy" content="[^"]*">/, `<meta http-equiv="Content-Security-Policy" content="${policy(script, kind)}">`],
    [/<link rel="icon" href="favicon.svg" type="image\/svg\+xml">/, `<link rel="icon" href="data:image/svg+xml;base64,${icon.toString('base64')}">`],
    [/<link rel="stylesheet" href="style.css">/, `<style>${styleOf(kind)}</style>`],
    [/<script type="module" src="app.js"><\/script>/, `<script type="module">${script}</script>`],
    [/<script type="application\/json" id="osoba-run"><\/script>/, `<script type="application/json" id="osoba-run">${data}</script>`],
  ]) {
    if (!from.test(page)) throw new Error(`${templatePath} has nothing that matches ${from}`);
    page = page.replace(from, () => to);
  }
  return page;
}
const script = await fold(false);
if (!onlyTemplate) await writeFile(outputPath, pageWith(run, script, { module: true }));
await writeFile(lessonTemplatePath, pageWith('', script, {}));
if (servedPath) await writeFile(servedPath, pageWith('', await fold(true), { served: true }));
