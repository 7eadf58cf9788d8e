// The source pane of the page that `osoba-lesson --serve` serves: the same
// two calls as source-pane.js (the build puts this module in its place), on
// an editor made for code, CodeMirror 6 with its C++ language: line numbers,
// highlighting, the usual keys, and undo, which keeps whatever text the page
// puts into it. The line about to run is highlighted and the one that has
// just run barred, as in the plain pane; g++'s diagnostics mark their lines.
import { cpp } from '@codemirror/lang-cpp';
import { indentWithTab, isolateHistory } from '@codemirror/commands';
import { syntaxHighlighting } from '@codemirror/language';
import { lintGutter, setDiagnostics } from '@codemirror/lint';
import { Prec, StateEffect, StateField } from '@codemirror/state';
import { Decoration, EditorView, keymap } from '@codemirror/view';
import { classHighlighter } from '@lezer/highlight';
import { basicSetup } from 'codemirror';

const old = document.querySelector('#source');
const pane = document.createElement('div');
pane.id = 'source';
pane.className = 'editor';
old.replaceWith(pane);

// The style elements that the editor adds carry the nonce of the page's policy.
const policy = document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content ?? '';
const nonce = /'nonce-([^']+)'/.exec(policy)?.[1];

const markLines = StateEffect.define();
const stepLines = StateField.define({
  create: () => Decoration.none,
  update(marks, transaction) {
    let next = marks.map(transaction.changes);
    for (const effect of transaction.effects) if (effect.is(markLines)) next = effect.value;
    return next;
  },
  provide: (field) => EditorView.decorations.from(field),
});

const recordKeys = [];
const changeListeners = [];
const view = new EditorView({
  parent: pane,
  extensions: [
    basicSetup,
    ...(nonce ? [EditorView.cspNonce.of(nonce)] : []),
    cpp(),
    syntaxHighlighting(classHighlighter),
    lintGutter(),
    stepLines,
    // Ctrl+Enter records, before the editor's own meaning of it.
    Prec.highest(keymap.of([{ key: 'Mod-Enter', run: () => {
      for (const record of recordKeys) record();
      return true;
    } }])),
    keymap.of([indentWithTab]),
    EditorView.updateListener.of((update) => {
      if (update.docChanged) for (const listener of changeListeners) listener();
    }),
    // One stop for the keyboard, which also tells checkers that the scrolling pane has one.
    EditorView.contentAttributes.of({ 'aria-labelledby': 'source-title', tabindex: '0' }),
  ],
});

/** Shows a recorded source: the editor takes it only while it holds no text of the learner's. */
export function showSource(text) {
  if (view.state.doc.length === 0) setText(text);
}

/** Marks the line about to run and the one that has just run, and scrolls to the first: each only
 * where it is a line of the text in the editor, the program's first file, not of another (a header). */
export function showLines(shownLine, shownRanLine, file = 0, ranFile = file) {
  const line = file ? undefined : shownLine;
  const ranLine = ranFile ? undefined : shownRanLine;
  const { doc } = view.state;
  const marks = [];
  if (ranLine && ranLine <= doc.lines && ranLine !== line) {
    marks.push(Decoration.line({ attributes: { 'data-ran': '' } }).range(doc.line(ranLine).from));
  }
  if (line && line <= doc.lines) {
    marks.push(Decoration.line({ attributes: { 'aria-current': 'step', 'data-line': String(line) } }).range(doc.line(line).from));
  }
  marks.sort((a, b) => a.from - b.from);
  view.dispatch({ effects: markLines.of(Decoration.set(marks)) });
  if (!line || line > doc.lines) return;
  // Only the editor scrolls, so the buttons and its column stay where they were: once CodeMirror has
  // measured its lines and its own height, which the page's layout may still change as it is first shown.
  const scroller = view.scrollDOM;
  view.requestMeasure({
    read: () => ({ block: view.lineBlockAt(doc.line(line).from), height: scroller.clientHeight }),
    write: ({ block, height }) => {
      scroller.scrollTop = block.top - (height - block.height) / 2;
    },
  });
}

/** The learner's text. */
export function editorText() {
  return view.state.doc.toString();
}

/** Puts `text` into the editor as one step that undo takes back. */
export function setText(text) {
  if (text === editorText()) return;
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text }, annotations: isolateHistory.of('full') });
}

/** Marks g++'s diagnostics in the text: each from its column to its line's end. */
export function markDiagnostics(found) {
  const { doc } = view.state;
  const marked = found
    .filter(({ line }) => line >= 1 && line <= doc.lines)
    .map(({ line, column, severity, text }) => {
      const at = doc.line(line);
      const from = Math.min(at.from + Math.max(column - 1, 0), at.to);
      return { from, to: at.to > from ? at.to : from, severity: severity === 'warning' ? 'warning' : 'error', message: text };
    });
  view.dispatch(setDiagnostics(view.state, marked));
}

/** Puts the cursor on a line and the keyboard into the editor. */
export function goToLine(line) {
  const at = view.state.doc.line(Math.min(Math.max(line, 1), view.state.doc.lines));
  view.dispatch({ selection: { anchor: at.from }, effects: EditorView.scrollIntoView(at.from, { y: 'center' }) });
  view.focus();
}

export function onRecordKey(record) {
  recordKeys.push(record);
}

export function onEdit(listener) {
  changeListeners.push(listener);
}
