// The served page's source pane where CodeMirror was not built in (Debian
// has no CodeMirror 6): a <textarea> with the same calls as editor-pane.js.
// Line numbers stand beside it, and a layer behind its text marks the line
// about to run, the one that has just run and g++'s diagnostics; Tab
// indents (Escape, then Tab, leaves), Ctrl+Enter records. Text put in by
// the page is one step that the browser's undo takes back.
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

/** Shows a recorded source: the editor takes it only while it holds no text of the learner's. */
export function showSource(text) {
  if (area.value === '') {
    area.value = text;
    drawLines();
  }
}

/** Marks the line about to run and the one that has just run, and scrolls to the first. */
export function showLines(shownLine, shownRanLine, file = 0, ranFile = file) {
  // Only a line of the text in the editor, the program's first file, not of another (a header).
  const line = file ? undefined : shownLine;
  const ranLine = ranFile ? undefined : shownRanLine;
  marks = { ...marks, line, ranLine };
  drawLines();
  if (line && line <= lineCount()) center(line);
}

/** The learner's text. */
export function editorText() {
  return area.value;
}

/** Puts `text` into the editor as one step that undo takes back. */
export function setText(text) {
  if (text === area.value) return;
  const focused = document.activeElement;
  area.focus({ preventScroll: true });
  area.select();
  insert(text);
  if (area.value !== text) area.value = text;
  if (focused && focused !== area) focused.focus({ preventScroll: true });
  drawLines();
}

/** Marks the lines of g++'s diagnostics, an error over a warning. */
export function markDiagnostics(found) {
  const diagnostics = new Map();
  for (const { line, severity } of found) {
    if (diagnostics.get(line) !== 'error') diagnostics.set(line, severity === 'warning' ? 'warning' : 'error');
  }
  marks = { ...marks, diagnostics };
  drawLines();
}

/** Puts the cursor on a line and the keyboard into the editor. */
export function goToLine(line) {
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
