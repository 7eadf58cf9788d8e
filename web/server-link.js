// What the page served by `osoba-lesson --serve` adds: Record (the button
// and Ctrl+Enter) sends the editor's text to the server, which writes it to
// the file, compiles it and records it; the new run then starts from its
// first stop, or g++'s diagnostics are listed with their lines while the
// last good run stays, greyed. A text saved to the file by another editor
// is recorded by the server too: the page follows it, and where the editor
// holds edits of its own it asks which text to keep, losing neither (the
// one left goes into the editor's undo history). Save page downloads the
// one-file page of the run shown, Save source the editor's text. The limits
// of every run are said. Under the editor, the standard input and the
// arguments that the next Record gives the program.
//
// The editor opens on the newest text: the file's (which a Record that g++
// refused wrote too), or a draft not yet recorded, kept in this browser;
// where both changed since, it asks which to keep.
//
// In a class (`--class`) the server keeps no file: the learner's text lives
// in this browser, per program, and survives a reload; a busy server is
// asked again when it says, and the page says how many wait ahead.
//
// A program of several files has a tab for each in the editor: Record sends
// them all, each of g++'s messages names its file and opens its tab, and
// the drafts, the question and the class's texts hold every file.
import { joinArguments, splitArguments } from './arguments.js';
import { element } from './dom.js';
import { editorText, goToLine, markDiagnostics, onEdit, onRecordKey, openFile, setFiles, setText, shownFile } from './source-pane.js';
import { fill } from './trace.js';
import { servedWords } from './served-words.js';

const POLL_MS = 1000;

const recorded = JSON.parse(document.querySelector('#osoba-run').textContent);
const { served } = recorded;
const inClass = served.mode === 'class';
const storageKey = `osoba-lesson:${served.classId ?? 'serve'}:${served.file}`;
// The program's files, by name, the one with main() first: its texts are kept by these names.
const names = served.files?.map(({ name }) => name) ?? [served.file];
const several = names.length > 1;
const programName = several ? served.program ?? served.file : served.file;
/** A run's texts, by file name. */
const textsOf = (run) => Object.fromEntries(run.files?.map(({ name, source }) => [name, source]) ?? [[names[0], run.source]]);
const editorTexts = () => Object.fromEntries(names.map((name) => [name, editorText(name)]));
const sameTexts = (one, other) => names.every((name) => one?.[name] === other?.[name]);
function setTexts(texts) {
  for (const name of names) if (typeof texts[name] === 'string') setText(texts[name], name);
}
let version = served.version;
let base = textsOf(served); // the texts of the version shown; the editor differs from them where the learner has edited
let latestRequest = 0;
let asking = null; // the newer run from the disk that a question waits on, and the texts that the learner's edits were written over

const say = () => servedWords[document.documentElement.lang] ?? servedWords.en;
const labelled = [];
const withWords = (tag, key, className) => {
  const made = element(tag, className, say()[key]);
  labelled.push([made, key]);
  return made;
};

// The controls go above the source; the question, the diagnostics and the
// protections under it.
const bar = element('div', 'server-bar');
const record = withWords('button', 'record', 'record');
record.id = 'record';
record.type = 'button';
record.setAttribute('aria-keyshortcuts', 'Control+Enter');
const savePage = withWords('a', 'savePage', 'save-page');
savePage.id = 'save-page';
savePage.href = '/page.html';
savePage.download = '';
const saveSource = withWords('a', 'saveSource', 'save-page');
saveSource.id = 'save-source';
saveSource.href = '#';
saveSource.download = served.file;
const state = element('span', 'record-state');
state.id = 'record-state';
state.setAttribute('role', 'status');
bar.append(record, savePage, saveSource, state);
if (inClass) {
  const programs = withWords('a', 'allPrograms', 'save-page');
  programs.id = 'class-programs';
  programs.href = '/';
  bar.prepend(programs);
}

const question = element('div', 'conflict');
question.id = 'conflict';
question.setAttribute('role', 'alertdialog');
question.setAttribute('aria-labelledby', 'conflict-text');
question.hidden = true;
const questionText = element('p');
questionText.id = 'conflict-text';
const takeFile = withWords('button', several ? 'takeFiles' : 'takeFile');
takeFile.type = 'button';
takeFile.id = 'take-file';
const keepMine = withWords('button', 'keepMine');
keepMine.type = 'button';
keepMine.id = 'keep-mine';
question.append(questionText, takeFile, keepMine);

const diagnostics = element('ul', 'diagnostics');
diagnostics.id = 'diagnostics';
diagnostics.setAttribute('aria-label', say().diagnosticsLabel);
diagnostics.hidden = true;
const said = element('pre', 'compiler-said');
said.hidden = true;
const protections = element('p', 'note protections');
protections.id = 'protections';

// What the next Record gives the program: its standard input and its arguments, kept in this browser beside its text.
const runInputs = element('div', 'run-inputs');
const stdinLabel = withWords('label', 'stdinLabel');
stdinLabel.htmlFor = 'stdin';
const stdinBox = element('textarea');
stdinBox.id = 'stdin';
stdinBox.rows = 3;
stdinBox.spellcheck = false;
const argsLabel = withWords('label', 'argsLabel');
argsLabel.htmlFor = 'args';
const argsBox = element('input');
argsBox.id = 'args';
argsBox.type = 'text';
argsBox.spellcheck = false;
argsBox.autocomplete = 'off';
runInputs.append(stdinLabel, stdinBox, argsLabel, argsBox);

const section = document.querySelector('.source');
section.querySelector('#source-title').after(bar, question);
section.querySelector('#source').after(diagnostics, said, runInputs);
section.append(protections);
const main = document.querySelector('main');

function describeProtections() {
  const { limits } = served;
  const text = fill(say().protections, {
    cpu: limits.cpu_seconds,
    wall: limits.wall_seconds,
    memory: limits.memory / 2 ** 30,
    files: limits.file_size / 2 ** 20,
    processes: limits.processes,
  });
  protections.textContent = [text, limits.isolated ? say().isolated : say().notIsolated, ...(limits.cgroups ? [say().cgroups] : [])].join(' ');
  protections.dataset.isolated = String(limits.isolated);
  protections.dataset.cgroups = String(Boolean(limits.cgroups));
}

let stateValues = {};
function showState(key, values = {}) {
  state.dataset.state = key;
  stateValues = { file: programName, ...values };
  state.textContent = fill(say()[key], stateValues);
}

/** Shows what the server says of the newest text: its run, or why it has none. */
function show(run) {
  version = run.version;
  base = textsOf(run);
  if (!inClass) keep(editorTexts());
  showFailure(run);
  if (run.failed) {
    // Where no run has been shown, the narration says why there is none: g++'s refusal, or (GDB's failure) nothing beyond the state.
    if (!lessonShown) tellNoRun(run.failed.diagnostics ? nothingRecorded : null);
    return;
  }
  showState('recorded', { stops: run.lesson.trace.stops.length });
  lessonShown = true;
  shownTexts = textsOf(run);
  document.dispatchEvent(new CustomEvent('osoba-recorded', { detail: run.lesson }));
}

/** g++'s diagnostics, or why the server has no run of the text; the last good run greyed. */
function showFailure(run) {
  const { failed } = run;
  main.classList.toggle('stale', Boolean(failed));
  // A run that compiled shows g++'s warnings; one that did not, all it said. Each names its file:
  // a failure's by the program's files, a run's by the files that it read.
  const fileNames = failed ? names : run.lesson?.trace?.files ?? names;
  const listed = (failed ? failed.diagnostics ?? [] : run.lesson?.trace?.warnings ?? [])
    .map((found) => ({ ...found, name: fileNames[found.file ?? 0] ?? names[0] }));
  diagnostics.replaceChildren(...listed.map((found) => {
    const item = element('li', found.severity === 'warning' ? 'warning' : 'error');
    item.dataset.line = String(found.line);
    item.dataset.file = found.name;
    const go = element('button', 'line-link', placeOf(found));
    go.type = 'button';
    go.addEventListener('click', () => goToLine(found.line, found.name));
    item.append(go, ` ${found.severity}: ${found.text}`);
    return item;
  }));
  diagnostics.hidden = !listed.length;
  said.textContent = failed && !failed.diagnostics?.length ? failed.said : '';
  said.hidden = !said.textContent;
  markDiagnostics(listed);
  // A class's server answers a failure alone: the run kept is the one this page shows.
  const kept = Boolean(run.lesson) || (inClass && lessonShown);
  savePage.hidden = !kept;
  if (failed?.recording) showState(kept ? 'recordingFailedKept' : 'recordingFailed');
  else if (failed) showState(kept ? 'notCompiledKept' : 'notCompiled');
  // The first of g++'s errors (or what it said) comes into view where its column scrolls, once all above it
  // has its height: the learner need not look for it.
  const first = diagnostics.querySelector('.error') ?? diagnostics.firstElementChild ?? said;
  if (failed && first.dataset.file) openFile(first.dataset.file);
  if (failed) requestAnimationFrame(() => first.scrollIntoView({ block: 'nearest' }));
}

/** Where a message of g++'s is: its line, and where the program has several files, its file. */
function placeOf({ name, line }) {
  return fill(say()[several ? 'diagnosticFileLine' : 'diagnosticLine'], { file: name, line });
}

/** What a request gives the server of the program's texts: its first file's, and each other's. */
function textsSent(texts) {
  return { file: served.file, source: texts[names[0]], ...(several ? { others: Object.fromEntries(names.slice(1).map((name) => [name, texts[name]])) } : {}) };
}

/** Asks the server, as JSON; a refusal's text, or how long to wait, where it answers no JSON. */
async function post(path, body) {
  const response = await fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  if (response.headers.get('Content-Type')?.startsWith('application/json')) return response.json();
  const retryAfter = Number(response.headers.get('Retry-After'));
  return response.status === 429 && retryAfter ? { busy: true, retryAfter } : { refused: await response.text() };
}

let retrying = null;
async function sendRecording(texts = editorTexts()) {
  const request = ++latestRequest;
  clearInterval(retrying);
  showState('recording');
  record.setAttribute('aria-busy', 'true');
  let answer;
  try {
    answer = await post('/record', { ...textsSent(texts), version, stdin: stdinBox.value, args: splitArguments(argsBox.value) });
  } catch (error) {
    answer = { refused: error.message };
  }
  if (request !== latestRequest) return; // a newer Record has ended this one
  if (answer.busy) {
    waitAndRetry(request, texts, answer);
    return;
  }
  record.removeAttribute('aria-busy');
  if (answer.superseded) return;
  if (answer.refused !== undefined) showState('serverRefused', { reason: answer.refused.trim() });
  else if (answer.conflict) ask(answer);
  else show(answer);
}

/** A busy server said when to ask again: the page counts down, and asks, unless a newer Record came first. */
function waitAndRetry(request, texts, { ahead, retryAfter }) {
  let left = retryAfter;
  const tell = () => showState(ahead === undefined ? 'busy' : 'busyAhead', { ahead, seconds: left });
  tell();
  retrying = setInterval(() => {
    left -= 1;
    if (request !== latestRequest) clearInterval(retrying);
    else if (left > 0) tell();
    else sendRecording(texts);
  }, 1000);
}

/** A newer run from the disk while the editor holds the learner's own edits, written over `since`: which text stays? */
function ask(run, since = base) {
  asking = { run, since };
  tellConflict();
  question.hidden = false;
  takeFile.focus();
}

/** The question names the files that changed on the disk. */
function tellConflict() {
  const theirs = textsOf(asking.run);
  const changed = names.filter((name) => theirs[name] !== asking.since[name]);
  questionText.textContent = fill(say()[changed.length > 1 ? 'conflictFiles' : 'conflict'], { file: changed.join(', ') || names[0] });
}

function answered(takeTheFile) {
  const { run, since } = asking;
  asking = null;
  question.hidden = true;
  const mine = editorTexts();
  const theirs = textsOf(run);
  if (takeTheFile) {
    setTexts(theirs); // the learner's text one undo away
    show(run);
  } else {
    // The file's text goes into the undo history, one step behind the learner's; a file that the
    // learner has not edited takes the file's text.
    setTexts(theirs);
    setTexts(Object.fromEntries(names.map((name) => [name, mine[name] === since[name] ? theirs[name] : mine[name]])));
    version = run.version;
    base = theirs;
    showState('keptMine');
  }
  record.focus();
}

takeFile.addEventListener('click', () => answered(true));
keepMine.addEventListener('click', () => answered(false));
record.addEventListener('click', () => sendRecording());
onRecordKey(() => sendRecording());
document.addEventListener('keydown', (event) => {
  if (event.key === 'Enter' && (event.ctrlKey || event.metaKey) && !event.defaultPrevented) {
    event.preventDefault();
    sendRecording();
  }
});
// Read before the editor takes any text: each change of it keeps the text anew.
const keptBefore = kept();
// The input and the arguments typed last, else the ones the server ran with.
stdinBox.value = keptField('stdin') ?? served.stdin ?? '';
argsBox.value = keptField('args') ?? joinArguments(served.args ?? []);
for (const [box, field] of [[stdinBox, 'stdin'], [argsBox, 'args']]) {
  box.addEventListener('input', () => {
    try {
      localStorage.setItem(`${storageKey}:${field}`, box.value);
    } catch {
      // kept for this page only
    }
  });
}
let draftKept = true;
onEdit(() => {
  if (state.dataset.state === 'recorded' || state.dataset.state === 'followed') showState('edited');
  draftKept = keep(editorTexts());
});
// Edits not yet recorded that this browser could not keep are in the editor alone: leaving asks first.
window.addEventListener('beforeunload', (event) => {
  if (!inClass && !draftKept && !sameTexts(editorTexts(), base)) event.preventDefault();
});

/** Keeps the learner's texts in this browser, and says whether it could: in a class, the texts of
 * this program where they differ from the teacher's (one file's as it is, several as JSON); else a
 * draft, with the texts of the version it was written over, where they differ from those. */
function keep(texts) {
  try {
    const own = inClass ? textsOf(served) : base;
    if (sameTexts(texts, own)) localStorage.removeItem(storageKey);
    else localStorage.setItem(storageKey, inClass ? (several ? JSON.stringify(texts) : texts[names[0]]) : JSON.stringify({ texts, base }));
    return true;
  } catch {
    return false; // a browser that keeps nothing (a private window that is full, say) still records
  }
}

function keptField(field) {
  try {
    return localStorage.getItem(`${storageKey}:${field}`);
  } catch {
    return null;
  }
}

/** What keep() kept: a class's texts, or a draft ({texts, base}), each file's by its name; null where
 * there is none. A draft of one file kept as {text, base} is read too. */
function kept() {
  try {
    const text = localStorage.getItem(storageKey);
    if (text === null) return null;
    if (inClass) return several ? JSON.parse(text) : { [names[0]]: text };
    const draft = JSON.parse(text);
    const one = (kept) => (typeof kept === 'string' ? { [names[0]]: kept } : kept);
    return draft.texts ? draft : { texts: one(draft.text), base: one(draft.base) };
  } catch {
    return null;
  }
}

// The file shown, under its own name.
saveSource.addEventListener('click', () => {
  URL.revokeObjectURL(saveSource.href);
  const name = shownFile() ?? names[0];
  saveSource.download = name;
  saveSource.href = URL.createObjectURL(new Blob([editorText(name)], { type: 'text/x-c++src' }));
});

// A class's server keeps no run to download: it is asked for the page of the text shown.
if (inClass) {
  savePage.addEventListener('click', async (event) => {
    if (savePage.dataset.ready) {
      delete savePage.dataset.ready;
      return;
    }
    event.preventDefault();
    const response = await fetch('/page.html', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(textsSent(shownTexts)) });
    if (!response.ok) {
      showState('serverRefused', { reason: (await response.text()).trim() });
      return;
    }
    URL.revokeObjectURL(savePage.href);
    savePage.href = URL.createObjectURL(await response.blob());
    savePage.download = `${served.file.replace(/\.cpp$/, '')}.html`;
    savePage.dataset.ready = '';
    savePage.click();
  });
}

async function poll() {
  try {
    const response = await fetch(`/run?since=${version}`);
    const run = await response.json();
    if (run.version > version && !asking && !record.hasAttribute('aria-busy')) {
      if (sameTexts(editorTexts(), base)) {
        setTexts(textsOf(run));
        show(run);
        if (!run.failed) showState('followed');
      } else {
        ask(run);
      }
    }
  } catch {
    showState('serverGone');
  }
  setTimeout(poll, POLL_MS);
}

// The words follow the page's language.
new MutationObserver(() => {
  for (const [made, key] of labelled) made.textContent = say()[key];
  diagnostics.setAttribute('aria-label', say().diagnosticsLabel);
  if (!lessonShown) tellNoRun(noRunKey);
  describeProtections();
  if (state.dataset.state) showState(state.dataset.state, stateValues);
  if (asking) tellConflict();
  for (const item of diagnostics.querySelectorAll('.line-link')) {
    const { file, line } = item.parentElement.dataset;
    item.textContent = placeOf({ name: file, line });
  }
}).observe(document.documentElement, { attributes: true, attributeFilter: ['lang'] });

describeProtections();
const nothingRecorded = several ? 'nothingRecordedProgram' : 'nothingRecorded';
const [shown] = recorded.lessons;
let lessonShown = Boolean(shown);
let shownTexts = textsOf(served); // the texts of the run shown, which Save page asks a class's server for
setFiles(names);
showFailure({ ...served, lesson: shown });
if (shown && !served.failed) showState('recorded', { stops: shown.trace.stops.length });
// A file that has never compiled has no run to show yet; in a class, one that has no run yet is recorded now.
const narration = document.querySelector('#narration');
const waiting = inClass && !shown && !served.failed;
let noRunKey = null;
function tellNoRun(key) {
  noRunKey = key;
  narration.textContent = key ? say()[key] : '';
}
if (!shown) {
  tellNoRun(waiting ? 'recording' : served.failed?.diagnostics ? nothingRecorded : null);
  if (!several) document.querySelector('#source-title').textContent = served.file;
}
// The files' texts, not the last that compiled, which the run shown has.
setTexts(textsOf(served));
if (inClass) {
  // A file that the teacher has added since keeps the teacher's text.
  const mine = keptBefore && { ...textsOf(served), ...keptBefore };
  if (mine && !sameTexts(mine, textsOf(served))) {
    setTexts(mine);
    sendRecording(editorTexts());
  } else if (waiting) {
    sendRecording(textsOf(served));
  }
} else {
  const draft = keptBefore;
  if (draft?.texts && !sameTexts({ ...textsOf(served), ...draft.texts }, textsOf(served))) {
    setTexts(draft.texts);
    // Only the draft changed since it was written: it stays. The file changed too: the learner chooses.
    const since = { ...textsOf(served), ...draft.base };
    if (sameTexts(since, textsOf(served))) showState('edited');
    else ask({ ...served, lesson: shown }, since);
  }
  setTimeout(poll, POLL_MS);
}
