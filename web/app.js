// The page: steps through the run of osoba that GDB recorded, showing at each
// stop the line about to run, the call stack, the layers of the object a and
// what has been written; and runs the real program, compiled to WebAssembly,
// to hold its output against the recording. Everything it shows comes from
// the page itself, so that it works opened from disk as from any server.
import { addressOf, chooseLanguage, readAddress } from './address.js';
import { runCommand } from './wasi.js';
import { callsOf, fill, layerStates, narrationOf } from './trace.js';
import { words } from './words.js';

const languages = Object.keys(words);
let language = chooseLanguage(navigator.languages ?? [navigator.language], languages);
let say = words[language];

const page = {
  source: document.querySelector('#source code'),
  stack: document.querySelector('#stack'),
  output: document.querySelector('#output'),
  narration: document.querySelector('#narration'),
  position: document.querySelector('#position'),
  problem: document.querySelector('#problem'),
  provenance: document.querySelector('#provenance'),
  idOsoby: document.querySelector('#id-osoby'),
  back: document.querySelector('#back'),
  step: document.querySelector('#step'),
  run: document.querySelector('#run'),
  reset: document.querySelector('#reset'),
  language: document.querySelector('#language'),
  layers: [...document.querySelectorAll('.layer')],
};

let trace;
let sourceLines = [];
let index = 0;
let ran; // what the module did: its output and status

function showWords() {
  document.documentElement.lang = language;
  page.language.lang = languages.find((other) => other !== language);
  document.title = say.title;
  for (const element of document.querySelectorAll('[data-words]')) element.textContent = say[element.dataset.words];
  for (const element of document.querySelectorAll('[data-words-label]')) {
    element.setAttribute('aria-label', say[element.dataset.wordsLabel]);
  }
}

function showSource(text) {
  const lines = text.replace(/\n$/, '').split(/\r?\n/);
  sourceLines = lines.map((line, i) => {
    const span = document.createElement('span');
    span.className = 'line';
    span.dataset.line = String(i + 1);
    span.textContent = `${line}\n`;
    return span;
  });
  page.source.replaceChildren(...sourceLines);
}

function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

function showSourceMarks(stop, previous) {
  for (const line of sourceLines) {
    line.removeAttribute('aria-current');
    line.removeAttribute('data-ran');
  }
  if (previous) sourceLines[previous.line - 1]?.setAttribute('data-ran', '');
  const current = sourceLines[stop.line - 1];
  if (!current) return;
  current.setAttribute('aria-current', 'step');
  // Only the source pane scrolls, so the buttons stay where they were.
  const pane = page.source.parentElement;
  pane.scrollTop = current.offsetTop - (pane.clientHeight - current.offsetHeight) / 2;
}

function showStack(stop) {
  page.stack.replaceChildren(
    ...callsOf(stop).map(({ frame, role, addedBy }) => {
      const item = element('li', 'frame');
      item.dataset.role = role;
      const head = element('p');
      head.append(element('code', 'function', `${frame.function}()`), ' ', element('span', 'at', fill(say.atLine, frame)));
      item.append(head);
      if (frame.this) item.append(element('p', 'this', fill(say.thisLayer, frame.this)));
      if (role !== 'function') {
        const note = element('p', 'call', say[`call-${addedBy ?? 'declared'}`]);
        if (addedBy) item.dataset.addedByCompiler = '';
        item.append(note);
      }
      return item;
    }),
  );
}

function showObject(stop) {
  const states = layerStates(trace.stops, index);
  for (const layer of page.layers) {
    const state = states.get(layer.dataset.layer) ?? 'not-built';
    layer.dataset.state = state;
    layer.querySelector('.state').textContent = say[`state-${state}`];
  }
  page.idOsoby.textContent = stop.idOsoby === null ? say.notSet : String(stop.idOsoby);
  page.idOsoby.classList.toggle('unset', stop.idOsoby === null);
}

function showOutput(stop) {
  const buffered = element('span', 'buffered', stop.written.slice(stop.delivered));
  page.output.replaceChildren(stop.written.slice(0, stop.delivered), buffered);
}

function render() {
  const stop = trace.stops[index];
  const last = trace.stops.length - 1;
  showSourceMarks(stop, trace.stops[index - 1]);
  showStack(stop);
  showObject(stop);
  showOutput(stop);
  page.narration.textContent = narrationOf(trace, index)
    .map(({ key, values }) => fill(say[key], values))
    .join(' ');
  page.position.textContent = fill(say.position, { number: index + 1, count: last + 1 });

  // A button that is about to be disabled hands the keyboard focus on, to
  // one that has been enabled first.
  const disabled = new Map([
    [page.back, index === 0],
    [page.reset, index === 0],
    [page.step, index === last],
    [page.run, index === last],
  ]);
  for (const [button, off] of disabled) if (!off) button.disabled = false;
  if (disabled.get(document.activeElement)) (index === last ? page.back : page.step).focus();
  for (const [button, off] of disabled) if (off) button.disabled = true;

  // The address follows without a history entry for every step.
  history.replaceState(null, '', addressOf(index, language));
}

function showProvenance() {
  if (!ran) return;
  page.provenance.textContent = fill(say.provenance, {
    debugger: trace.recordedBy,
    compiler: trace.compiler,
    bytes: ran.stdout.length,
    status: ran.status,
  });
  if (ran.output !== trace.output || ran.status !== trace.status) {
    fail(fill(say.moduleDiffers, { output: JSON.stringify(ran.output).slice(1, -1), status: ran.status }));
  }
}

function speak(chosen) {
  language = chosen;
  say = words[language];
  showWords();
  render();
  showProvenance();
}

/** Goes to the stop, and speaks the language, that the address asks for. */
function follow() {
  const asked = readAddress(location.hash, trace.stops.length, languages);
  index = asked.stop ?? index;
  speak(asked.language ?? language);
}

function go(to) {
  index = Math.max(0, Math.min(to, trace.stops.length - 1));
  render();
}

function fail(text) {
  page.problem.textContent = text;
  page.problem.hidden = false;
}

function decodeBase64(text) {
  return Uint8Array.from(atob(text), (character) => character.charCodeAt(0));
}

async function start() {
  showWords();
  let module;
  try {
    const run = JSON.parse(document.querySelector('#osoba-run').textContent);
    showSource(run.source);
    trace = run.trace;
    module = await WebAssembly.compile(decodeBase64(run.module));
  } catch (error) {
    page.narration.textContent = '';
    fail(fill(say.loadFailed, { reason: error.message }));
    return;
  }

  page.back.addEventListener('click', () => go(index - 1));
  page.step.addEventListener('click', () => go(index + 1));
  page.run.addEventListener('click', () => go(trace.stops.length - 1));
  page.reset.addEventListener('click', () => go(0));
  page.language.addEventListener('click', () => speak(languages.find((other) => other !== language)));
  // An address typed or pasted into the page already open moves it too.
  window.addEventListener('hashchange', follow);
  follow();

  try {
    const result = await runCommand(module);
    ran = { ...result, output: new TextDecoder().decode(result.stdout) };
  } catch (error) {
    fail(fill(say.loadFailed, { reason: error.message }));
    return;
  }
  showProvenance();
}

start();
