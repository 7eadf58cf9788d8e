// The page: steps through the runs of osoba and of its lessons, or of the
// files given to osoba-lesson, as GDB recorded them, showing at each stop
// the line about to run, the call stack, the objects with their layers and
// members, and what has been written; and, in osoba's own page, runs the
// real program, compiled to WebAssembly, to hold its output against the
// recording of the program itself. Everything it shows comes from the page itself, so
// that it works opened from disk as from any server. This module only wires
// the panels to the buttons, the address and the language.
import { addressOf, chooseLanguage, readAddress } from './address.js';
import { drawArrows, followArrows } from './arrows.js';
import { movedOn, openIntro } from './intro.js';
import { onLessonChosen, showLessons } from './lesson-choice.js';
import { nextEvent, previousEvent, stepOver } from './navigation.js';
import { choicesAt } from './predict.js';
import { firstChoice, showPrediction } from './predict-pane.js';
import { showObjects } from './objects-pane.js';
import { showOutput } from './output-pane.js';
import { showLines, showSource } from './source-pane.js';
import { showInput } from './input-pane.js';
import { showInnermost, showStack } from './stack-pane.js';
import { expandStops } from './stops.js';
import { onTimeline, showTimeline } from './timeline.js';
import { showMistakes } from './mistakes-pane.js';
import { narrationOf } from './narration.js';
import { fill } from './trace.js';
import { runCommand } from './wasi.js';
import { words } from './words.js';

// The page has started: the warning that it could not stays hidden.
document.documentElement.classList.add('started');

const languages = Object.keys(words);
let language = chooseLanguage(navigator.languages ?? [navigator.language], languages);
let say = words[language];

const page = {
  sourceTitle: document.querySelector('#source-title'),
  intro: document.querySelector('#intro'),
  changedNote: document.querySelector('#changed-note'),
  narration: document.querySelector('#narration'),
  position: document.querySelector('#position'),
  problem: document.querySelector('#problem'),
  provenance: document.querySelector('#provenance'),
  back: document.querySelector('#back'),
  step: document.querySelector('#step'),
  stepOver: document.querySelector('#step-over'),
  prevEvent: document.querySelector('#prev-event'),
  nextEvent: document.querySelector('#next-event'),
  run: document.querySelector('#run'),
  reset: document.querySelector('#reset'),
  language: document.querySelector('#language'),
  predict: document.querySelector('#predict'),
};

let lessons; // each: id, source, changed lines, trace
let lesson;
let index = 0;
let ran; // what the module did: its output and status
// Predict mode: each question answered, by stop (the choices offered and the
// one taken), and the stops at which a question was shown. Nothing of it is
// kept beyond the page, and Reset or another lesson starts it again.
let predicting = false;
let answers = new Map();
let asked = new Set();

function showWords() {
  document.documentElement.lang = language;
  page.language.lang = languages.find((other) => other !== language);
  document.title = say.title;
  for (const element of document.querySelectorAll('[data-words]')) element.textContent = say[element.dataset.words];
  for (const element of document.querySelectorAll('[data-words-label]')) {
    element.setAttribute('aria-label', say[element.dataset.wordsLabel]);
  }
  if (lesson) showLessons(lessons, lesson.id, say);
  if (lesson) page.sourceTitle.textContent = lesson.changed.length ? fill(say.lessonFile, lesson) : lesson.file;
}

function render() {
  const { trace } = lesson;
  const stop = trace.stops[index];
  const last = trace.stops.length - 1;
  // A question not yet answered keeps back what the narration would give away.
  const asking = showQuestion();
  page.narration.textContent = narrationOf(trace, index)
    .filter(({ ahead }) => !asking || !ahead)
    .map(({ key, values }) => fill(say[key], values, say.and, say))
    .join(' ');
  // The panes scroll to what the stop is about once the text above them,
  // which decides their heights, is in place.
  showOutput(trace, index, say);
  showInput(trace, index, say);
  const before = trace.stops[index - 1];
  showLines(stop.line, before?.line, stop.file, before?.file);
  showStack(trace, index, say, asking);
  showObjects(trace, index, say);
  showInnermost();
  page.position.textContent = fill(say.position, { number: index + 1, count: last + 1 });
  showTimeline(trace, index, say);
  showMistakes(lesson, language, predicting, say);
  // Once all that decides where the panes lie is in place.
  drawArrows();

  // A button that is about to be disabled hands the keyboard focus on, to
  // one that has been enabled first.
  const disabled = new Map([
    [page.back, index === 0],
    [page.reset, index === 0],
    [page.step, index === last],
    [page.stepOver, index === last],
    [page.prevEvent, index === 0],
    [page.nextEvent, index === last],
    [page.run, index === last],
  ]);
  for (const [button, off] of disabled) if (!off) button.disabled = false;
  if (disabled.get(document.activeElement)) (index === last ? page.back : page.step).focus();
  for (const [button, off] of disabled) if (off) button.disabled = true;

  // The address follows without a history entry for every step.
  writeAddress(addressOf(lesson.id, index, language, predicting));
}

// WebKit refuses more than a hundred changes of the address within seconds
// (a learner holding Enter on Step gets there): the latest address is
// written once it lets the page again.
let addressWaiting = null;
function writeAddress(address) {
  const waited = addressWaiting !== null;
  addressWaiting = address;
  if (waited) return;
  try {
    history.replaceState(null, '', address);
    addressWaiting = null;
  } catch (error) {
    if (error.name !== 'SecurityError') throw error;
    const retry = () => {
      try {
        history.replaceState(null, '', addressWaiting);
        addressWaiting = null;
      } catch {
        setTimeout(retry, 1000);
      }
    };
    setTimeout(retry, 1000);
  }
}

function showQuestion() {
  const offered = predicting ? choicesAt(lesson.trace, lesson.id, index) : null;
  if (offered) asked.add(index);
  const answer = answers.get(index);
  const right = [...answers.values()].filter(({ offered: choices, chosen }) => choices[chosen].right).length;
  showPrediction({
    on: predicting,
    trace: lesson.trace,
    offered: answer?.offered ?? offered,
    answer,
    latest: answer ?? answers.get(index - 1),
    count: { right, asked: asked.size },
    last: index === lesson.trace.stops.length - 1,
    say,
    choose: (chosen) => {
      answers.set(index, { offered, chosen });
      go(index + 1);
      (firstChoice() ?? (index === lesson.trace.stops.length - 1 ? page.back : page.step)).focus();
    },
  });
  return Boolean(offered) && !answer;
}

function startAgain() {
  answers = new Map();
  asked = new Set();
}

function showProvenance() {
  if (!module) {
    page.provenance.textContent = fill(say.provenanceRecorded, { debugger: lesson.trace.recordedBy, compiler: lesson.trace.compiler });
    return;
  }
  if (!ran) return;
  page.provenance.textContent = fill(say.provenance, {
    debugger: lesson.trace.recordedBy,
    compiler: lesson.trace.compiler,
    bytes: ran.stdout.length,
    status: ran.status,
  });
  // The module is main.cpp itself, so it is held against the program's run.
  const { trace } = lessons[0];
  if (ran.output !== trace.output || ran.status !== trace.status) {
    fail(fill(say.moduleDiffers, { output: JSON.stringify(ran.output).slice(1, -1), status: ran.status }));
  }
}

function choose(id) {
  lesson = lessons.find((known) => known.id === id);
  startAgain();
  showSource(lesson.source, lesson.changed, lesson.trace.warnings, lesson.files);
  page.changedNote.hidden = lesson.changed.length === 0;
}

function speak(chosen) {
  language = chosen;
  say = words[language];
  showWords();
  render();
  showProvenance();
}

/** Goes to the lesson and stop, and speaks the language, that the address asks for. */
function follow() {
  const stopCounts = Object.fromEntries(lessons.map(({ id, trace }) => [id, trace.stops.length]));
  const wanted = readAddress(location.hash, stopCounts, languages);
  const id = wanted.lesson ?? lessons[0].id;
  if (id !== lesson?.id) {
    choose(id);
    index = 0;
  }
  index = wanted.stop ?? index;
  predicting = wanted.predict ?? predicting;
  page.predict.checked = predicting;
  speak(wanted.language ?? language);
}

function go(to) {
  index = Math.max(0, Math.min(to, lesson.trace.stops.length - 1));
  if (index > 0) movedOn();
  render();
}

function fail(text) {
  page.problem.textContent = text;
  page.problem.hidden = false;
}

async function gunzipBase64(text) {
  const bytes = Uint8Array.from(atob(text), (character) => character.charCodeAt(0));
  return new Response(new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'))).arrayBuffer();
}

let module; // osoba itself, compiled to WebAssembly, in osoba's own page only
let served = false; // a page with an editor, whose learner came to write: its introduction starts folded

async function start() {
  showWords();
  try {
    const run = JSON.parse(document.querySelector('#osoba-run').textContent);
    lessons = run.lessons;
    for (const { trace } of lessons) expandStops(trace);
    if (run.moduleGzip) module = await WebAssembly.compile(await gunzipBase64(run.moduleGzip));
    // A page of osoba-lesson speaks of the program that it recorded, not of osoba's classes.
    served = Boolean(run.served);
    if (!run.moduleGzip) page.intro.dataset.words = served ? 'introServed' : 'introRecorded';
    showWords();
  } catch (error) {
    page.narration.textContent = '';
    fail(fill(say.loadFailed, { reason: error.message }));
    return;
  }

  page.back.addEventListener('click', () => go(index - 1));
  page.step.addEventListener('click', () => go(index + 1));
  page.stepOver.addEventListener('click', () => go(stepOver(lesson.trace, index)));
  page.prevEvent.addEventListener('click', () => go(previousEvent(lesson.trace, index)));
  page.nextEvent.addEventListener('click', () => go(nextEvent(lesson.trace, index)));
  onTimeline(go);
  followArrows();
  // Each of them has a key too, where the keyboard is not typing text.
  const keys = { o: page.stepOver, p: page.prevEvent, n: page.nextEvent };
  document.addEventListener('keydown', (event) => {
    const button = keys[event.key.toLowerCase()];
    const typing = event.target.closest?.('input:not([type=checkbox]):not([type=range]), textarea, select, [contenteditable]');
    if (!button || typing || event.ctrlKey || event.metaKey || event.altKey || event.defaultPrevented || button.disabled) return;
    event.preventDefault();
    button.click();
  });
  page.run.addEventListener('click', () => go(lesson.trace.stops.length - 1));
  page.reset.addEventListener('click', () => {
    startAgain();
    go(0);
  });
  page.predict.addEventListener('change', () => {
    predicting = page.predict.checked;
    render();
  });
  page.language.addEventListener('click', () => speak(languages.find((other) => other !== language)));
  onLessonChosen((id) => {
    choose(id);
    index = 0;
    speak(language);
  });
  // An address typed or pasted into the page already open moves it too.
  window.addEventListener('hashchange', follow);
  // The served page's newest recording, shown from its first stop.
  document.addEventListener('osoba-recorded', ({ detail }) => {
    expandStops(detail.trace);
    lessons = [detail];
    choose(detail.id);
    index = 0;
    speak(language);
  });
  // A served file that has never compiled has nothing to step through yet.
  if (!lessons.length) return;
  follow();
  openIntro(index === 0 && !served);

  if (!module) return;
  try {
    const result = await runCommand(module);
    ran = { ...result, output: new TextDecoder().decode(result.stdout) };
  } catch (error) {
    fail(fill(say.loadFailed, { reason: error.message }));
    return;
  }
  showProvenance();
}

// Whatever goes wrong from here on is said in words, never left in the console alone.
window.addEventListener('error', (event) => stopped(event.error ?? event.message));
window.addEventListener('unhandledrejection', (event) => stopped(event.reason));

function stopped(reason) {
  if (page.narration.textContent === say.loading) page.narration.textContent = ''; // else "Loading" for ever
  fail(fill(say.stopped, { reason: reason?.message ?? String(reason) }));
}

start();
