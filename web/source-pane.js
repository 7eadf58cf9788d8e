// The source pane: the lesson's whole source, its changed lines marked, g++'s
// warnings under their lines as g++ wrote them, the line about to run
// highlighted and the one that has just run barred. A program of several
// files has a tab for each; the pane shows the file of the line about to
// run, and a tab shows another until the next step.
import { selectTab, showTabs } from './file-tabs.js';

const pane = document.querySelector('#source');
const code = pane.querySelector('code');
let files = []; // each: its name and its lines' elements, warnings among them
let shown = -1;

/** Shows a lesson's source; `changed` holds the numbers of the lines it changed in main.cpp; `more`, where
 * the program has more files than one, each file's name and text, the first the lesson's. */
export function showSource(text, changed, warnings = [], more = undefined) {
  const texts = more ?? [{ source: text }];
  files = texts.map(({ name, source }, file) => ({ name, lines: linesOf(source, file ? [] : changed, warnings, file) }));
  showTabs(files.map(({ name }) => name), showFile);
  shown = -1;
  showFile(0);
}

function linesOf(text, changed, warnings, file) {
  const spans = text
    .replace(/\n$/, '')
    .split(/\r?\n/)
    .map((line, i) => {
      const span = document.createElement('span');
      span.className = 'line';
      span.dataset.line = String(i + 1);
      if (changed.includes(i + 1)) span.dataset.changed = '';
      span.textContent = `${line}\n`;
      return span;
    });
  return spans.flatMap((span, i) => [
    span,
    ...warnings
      .filter(({ line, file: warned = 0 }) => line === i + 1 && warned === file)
      .map(({ line, text: said }) => {
        const warning = document.createElement('span');
        warning.className = 'warning';
        warning.dataset.line = String(line);
        warning.textContent = `⚠ g++: warning: ${said}\n`;
        return warning;
      }),
  ]);
}

function showFile(file) {
  if (file === shown || !files[file]) return;
  shown = file;
  code.replaceChildren(...files[file].lines);
  selectTab(file);
}

/** Marks the line about to run and the one that has just run, each in its file, and shows the first's file. */
export function showLines(line, ranLine, file = 0, ranFile = file) {
  showFile(file);
  const lines = files[shown]?.lines.filter((each) => each.className === 'line') ?? [];
  for (const each of lines) {
    each.removeAttribute('aria-current');
    each.removeAttribute('data-ran');
  }
  if (ranLine && ranFile === file) lines[ranLine - 1]?.setAttribute('data-ran', '');
  const current = lines[line - 1];
  if (!current) return;
  current.setAttribute('aria-current', 'step');
  // Only the source pane scrolls, so the buttons stay where they were.
  pane.scrollTop = current.offsetTop - (pane.clientHeight - current.offsetHeight) / 2;
}
