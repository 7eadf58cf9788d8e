// The files of the served page's editor, whichever editor it is: their
// names (a tab for each where there are several), which one is shown, and
// what the stop and g++'s messages mark in which. The run shown numbers its
// files its own way (its sources, then the headers in the order g++ read
// them); a stop is matched to the editor's file by name. The editor keeps
// each file's text in its own way, and is told to:
// - `swap(from, to)`: keep the text shown as `from`'s, and show `to`'s;
// - `mark({ line, ranLine, diagnostics })`: mark these in the file shown;
// - `scroll(line)`: bring the line about to run into view.
import { selectTab, showTabs } from './file-tabs.js';

export class EditorFiles {
  constructor({ swap, mark, scroll }) {
    Object.assign(this, { swap, mark, scroll });
    this.names = []; // the program's first file first
    this.shown = 0;
    this.recordedNames = []; // the run's files, as its stops number them
    this.step = {}; // the line about to run and the one that has just run, each with its file's number in the run
    this.diagnostics = new Map(); // g++'s, by file
  }

  /** What both editors export as their own: the calls that concern which file is shown and what it marks. */
  calls() {
    return {
      setFiles: (names) => this.setFiles(names),
      showLines: (line, ranLine, file = 0, ranFile = file) => this.showLines(line, ranLine, file, ranFile),
      shownFile: () => this.shownName(),
      openFile: (name) => this.open(name),
      markDiagnostics: (found) => this.markDiagnostics(found),
    };
  }

  /** A file's name: the program's first where none is given. */
  nameOf(name) {
    return name ?? this.names[0];
  }

  isShown(name) {
    return this.nameOf(name) === this.shownName() || !this.names.length;
  }

  shownName() {
    return this.names[this.shown];
  }

  /** The program's files, by name. The text that the editor held before it had files is the first file's. */
  setFiles(files) {
    const current = this.shownName();
    this.names = [...files];
    const index = Math.max(this.names.indexOf(current), 0);
    if (current !== undefined && current !== this.names[index]) this.swap(current, this.names[index]);
    this.shown = index;
    showTabs(this.names, (file) => this.show(file));
    selectTab(index);
    this.followStep();
  }

  show(index) {
    if (index === this.shown || !this.names[index]) return;
    this.swap(this.shownName(), this.names[index]);
    this.shown = index;
    selectTab(index);
    this.markShown();
  }

  /** Shows a file by its name, where it is one of the program's. */
  open(name) {
    if (this.names.includes(name)) this.show(this.names.indexOf(name));
  }

  /** The run shown: `more`, where it has several files, names each as its stops number them. */
  recorded(more) {
    this.recordedNames = more?.map(({ name }) => name) ?? [];
  }

  recordedName(file) {
    return this.recordedNames[file] ?? (file ? undefined : this.names[0]);
  }

  /** The stop's lines, by the run's numbers of their files: the first's file is shown, and its line brought into view. */
  showLines(line, ranLine, file, ranFile) {
    this.step = { file, line, ranFile, ranLine };
    this.followStep();
  }

  followStep() {
    const index = this.names.indexOf(this.recordedName(this.step.file));
    if (index >= 0) this.show(index);
    this.markShown();
    if (this.step.line && this.recordedName(this.step.file) === this.shownName()) this.scroll(this.step.line);
  }

  /** g++'s messages, each in its file (by `name`, else the first). */
  markDiagnostics(found) {
    this.diagnostics.clear();
    for (const each of found) {
      const name = this.nameOf(each.name);
      this.diagnostics.set(name, [...(this.diagnostics.get(name) ?? []), each]);
    }
    this.markShown();
  }

  markShown() {
    const name = this.shownName();
    const { step } = this;
    this.mark({
      line: this.recordedName(step.file) === name ? step.line : undefined,
      ranLine: this.recordedName(step.ranFile) === name ? step.ranLine : undefined,
      diagnostics: this.diagnostics.get(name) ?? [],
    });
  }
}
