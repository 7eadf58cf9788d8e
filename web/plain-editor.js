// The served page's source pane where CodeMirror was not built in (Debian
// has no CodeMirror 6): a <textarea> with the same calls as editor-pane.js.
// Line numbers stand beside it, and a layer behind its text marks the line
// about to run, the one that has just run and g++'s diagnostics; Tab
// indents (Escape, then Tab, leaves), Ctrl+Enter records. Text put in by
// the page is one step that the browser's undo takes back. A program of
// several files has a tab for each.
import { EditorFiles } from './editor-files.js';

const INDENT = '    ';

const old = document.querySelector('#source');
const pane = document.createElement('div');
pane.id = 'source';
pane.className = 'editor plain-editor';
const gutter = document.createElement('div');
gutter.className = 'gutter';
gutter.setAttribute('aria-hidden', 'true');
const backdrop = document.createElement('div');
backdrop.className = 'backdrop';
backdrop.setAttribute('aria-hidden', 'true');
const area = document.createElement('textarea');
area.setAttribute('aria-labelledby', 'source-title');
area.spellcheck = false;
area.wrap = 'off';
area.autocapitalize = 'off';
area.setAttribute('autocomplete', 'off');
const stack = document.createElement('div');
stack.className = 'stack';
stack.append(backdrop, area);
pane.append(gutter, stack);
old.replaceWith(pane);

const recordKeys = [];
const changeListeners = [];
let marks = { line: 0, ranLine: 0, diagnostics: new Map() };
let leaving = false;

function lineCount() {
  return area.value.split('\n').length;
}

/** The numbers and the layer behind the text, one element per line. */
function drawLines() {
  const count = lineCount();
  const numbers = [];
  const behind = [];
  for (let i = 1; i <= count; i += 1) {
    const number = document.createElement('div');
    number.textContent = String(i);
    const line = document.createElement('div');
    line.dataset.line = String(i);
    line.textContent = ' ';
    if (i === marks.line) line.setAttribute('aria-current', 'step');
    else if (i === marks.ranLine) line.dataset.ran = '';
    const severity = marks.diagnostics.get(i);
    if (severity) {
      line.dataset.severity = severity;
      number.dataset.severity = severity;
    }
    numbers.push(number);
    behind.push(line);
  }
  gutter.replaceChildren(...numbers);
  backdrop.replaceChildren(...behind);
  follow();
}

function follow() {
  const shift = `translateY(${-area.scrollTop}px)`;
  gutter.style.transform = shift;
  backdrop.style.transform = shift;
}

function lineHeight() {
  return backdrop.firstElementChild?.getBoundingClientRect().height || 20;
}

function center(line) {
  area.scrollTop = (line - 1) * lineHeight() - (area.clientHeight - lineHeight()) / 2;
  follow();
}

/** Replaces the selection as typing would, so that undo takes it back; plainly where the browser cannot. */
function insert(text) {
  if (!document.execCommand('insertText', false, text)) area.setRangeText(text, area.selectionStart, area.selectionEnd, 'end');
}

area.addEventListener('scroll', follow);
area.addEventListener('input', () => {
  drawLines();
  for (const listener of changeListeners) listener();
});
area.addEventListener('keydown', (event) => {
  if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
    event.preventDefault();
    for (const record of recordKeys) record();
    return;
  }
  if (event.key === 'Escape') {
    leaving = true;
    return;
  }
  if (event.key === 'Tab' && !leaving && !event.shiftKey && !event.ctrlKey && !event.altKey) {
    event.preventDefault();
    insert(INDENT);
  }
  leaving = false;
});

// A program of several files has a text for each; the area shows one (the browser's undo stays with it while it is shown).
const hidden = new Map(); // each file's text while another is shown
const files = new EditorFiles({
  swap(from, to) {
    hidden.set(from, area.value);
    area.value = hidden.get(to) ?? '';
    hidden.delete(to);
    area.scrollTop = 0;
  },
  mark: markShown,
  scroll: (line) => line <= lineCount() && center(line),
});

// The files, the stop's lines and g++'s diagnostics in them, and the file shown (editor-files.js).
export const { setFiles, showLines, shownFile, openFile, markDiagnostics } = files.calls();

/** Shows a recorded run's source: the editor takes its text only while it holds none of the learner's;
 * `more`, where the run has several files, names each as its stops number them. */
export function showSource(text, changed, warnings, more = undefined) {
  files.recorded(more);
  if (!editorText()) setText(text);
}

/** Marks the step's lines and those of g++'s diagnostics (an error over a warning) in the file shown. */
function markShown({ line, ranLine, diagnostics: found }) {
  const diagnostics = new Map();
  for (const { line: at, severity } of found) {
    if (diagnostics.get(at) !== 'error') diagnostics.set(at, severity === 'warning' ? 'warning' : 'error');
  }
  marks = { line, ranLine, diagnostics };
  drawLines();
}

/** The learner's text of a file (by default the program's first). */
export function editorText(name = undefined) {
  return files.isShown(name) ? area.value : hidden.get(files.nameOf(name)) ?? '';
}

/** Puts `text` into a file (by default the program's first), where it is shown as one step that undo takes back. */
export function setText(text, name = undefined) {
  if (text === editorText(name)) return;
  if (!files.isShown(name)) {
    hidden.set(files.nameOf(name), text);
    return;
  }
  const focused = document.activeElement;
  area.focus({ preventScroll: true });
  area.select();
  insert(text);
  if (area.value !== text) area.value = text;
  if (focused && focused !== area) focused.focus({ preventScroll: true });
  drawLines();
}

/** Shows a file (by default the first), puts the cursor on a line of it and the keyboard into the editor. */
export function goToLine(line, name = undefined) {
  files.open(files.nameOf(name));
  const lines = area.value.split('\n');
  const at = Math.min(Math.max(line, 1), lines.length);
  const offset = lines.slice(0, at - 1).reduce((sum, each) => sum + each.length + 1, 0);
  area.focus({ preventScroll: true });
  area.setSelectionRange(offset, offset);
  center(at);
}

export function onRecordKey(record) {
  recordKeys.push(record);
}

export function onEdit(listener) {
  changeListeners.push(listener);
}

drawLines();
