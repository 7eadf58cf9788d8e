// The source pane of the page that `osoba-lesson --serve` serves: the same
// two calls as source-pane.js (the build puts this module in its place), on
// an editor made for code, CodeMirror 6 with its C++ language: line numbers,
// highlighting, the usual keys, and undo, which keeps whatever text the page
// puts into it. The line about to run is highlighted and the one that has
// just run barred, as in the plain pane; g++'s diagnostics mark their lines.
// A program of several files has a tab for each, each file its own text and
// undo history; a stop shows its file's tab, as a debugger does.
import { cpp } from '@codemirror/lang-cpp';
import { indentWithTab, isolateHistory } from '@codemirror/commands';
import { syntaxHighlighting } from '@codemirror/language';
import { lintGutter, setDiagnostics } from '@codemirror/lint';
import { EditorState, Prec, StateEffect, StateField } from '@codemirror/state';
import { Decoration, EditorView, keymap } from '@codemirror/view';
import { classHighlighter } from '@lezer/highlight';
import { basicSetup } from 'codemirror';
import { EditorFiles } from './editor-files.js';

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
const extensions = [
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
];
const view = new EditorView({ parent: pane, extensions });

// A program of several files has a text, with its own undo history, for each; the view shows one.
const hidden = new Map(); // each file's state while another is shown
const files = new EditorFiles({
  swap(from, to) {
    hidden.set(from, view.state);
    view.setState(hidden.get(to) ?? EditorState.create({ doc: '', extensions }));
    hidden.delete(to);
  },
  mark: markShown,
  scroll: scrollTo,
});
// The files, the stop's lines and g++'s diagnostics in them, and the file shown (editor-files.js).
export const { setFiles, showLines, shownFile, openFile, markDiagnostics } = files.calls();
const stateOf = (name) => (files.isShown(name) ? view.state : hidden.get(files.nameOf(name)));

/** Shows a recorded run's source: the editor takes its text only while it holds none of the learner's;
 * `more`, where the run has several files, names each as its stops number them. */
export function showSource(text, changed, warnings, more = undefined) {
  files.recorded(more);
  if (!editorText()) setText(text);
}

/** Centres a line of the file shown. Only the editor scrolls, so the buttons and its column stay where
 * they were: once CodeMirror has measured its lines and its own height, which the page's layout may
 * still change as it is first shown. */
function scrollTo(line) {
  const { doc } = view.state;
  if (line > doc.lines) return;
  const scroller = view.scrollDOM;
  view.requestMeasure({
    read: () => ({ block: view.lineBlockAt(doc.line(line).from), height: scroller.clientHeight }),
    write: ({ block, height }) => {
      scroller.scrollTop = block.top - (height - block.height) / 2;
    },
  });
}

/** Marks the step's lines and g++'s diagnostics in the file shown: each diagnostic from its column to its line's end. */
function markShown({ line, ranLine, diagnostics }) {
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
  const marked = diagnostics
    .filter(({ line: at }) => at >= 1 && at <= doc.lines)
    .map(({ line: at, column, severity, text }) => {
      const whole = doc.line(at);
      const from = Math.min(whole.from + Math.max(column - 1, 0), whole.to);
      return { from, to: whole.to > from ? whole.to : from, severity: severity === 'warning' ? 'warning' : 'error', message: text };
    });
  view.dispatch(setDiagnostics(view.state, marked));
}

/** The learner's text of a file (by default the program's first). */
export function editorText(name = undefined) {
  return stateOf(name)?.doc.toString() ?? '';
}

/** Puts `text` into a file (by default the program's first) as one step that undo takes back. */
export function setText(text, name = undefined) {
  if (text === editorText(name)) return;
  const state = stateOf(name);
  const change = { changes: { from: 0, to: state?.doc.length ?? 0, insert: text }, annotations: isolateHistory.of('full') };
  if (state === view.state) view.dispatch(change);
  else hidden.set(files.nameOf(name), (state ?? EditorState.create({ doc: '', extensions })).update(change).state);
}

/** Shows a file (by default the first), puts the cursor on a line of it and the keyboard into the editor. */
export function goToLine(line, name = undefined) {
  files.open(files.nameOf(name));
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
