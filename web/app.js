// The page: runs osoba's module once, then reveals what it wrote a message at
// a time, with the line of main.cpp that wrote each one and the state of the
// object's layers.
import { runCommand } from './wasi.js';
import { eventOf, layersAfter, messagesOf, sourceLineOf } from './lifecycle.js';

const STATE_WORDS = { built: 'built', gone: 'torn down' };

const page = {
  source: document.querySelector('#source code'),
  output: document.querySelector('#output'),
  status: document.querySelector('#status'),
  problem: document.querySelector('#problem'),
  step: document.querySelector('#step'),
  run: document.querySelector('#run'),
  reset: document.querySelector('#reset'),
  layers: [...document.querySelectorAll('.layer')],
};

let messages = [];
let sourceLines = [];
let lineOfMessage = [];
let ending = '';
let shown = 0;

async function fetchOk(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
  return response;
}

function showSource(text) {
  const lines = text.replace(/\n$/, '').split(/\r?\n/);
  sourceLines = lines.map((line) => {
    const span = document.createElement('span');
    span.className = 'line';
    span.textContent = `${line}\n`;
    return span;
  });
  page.source.replaceChildren(...sourceLines);
}

function describe(message) {
  const event = eventOf(message);
  if (!event) return `It wrote ${JSON.stringify(message)}.`;
  return event.built
    ? `${event.layer}() has run: the ${event.layer} layer is built, on top of every layer beneath it.`
    : `~${event.layer}() has run: the ${event.layer} layer is torn down, before the layers beneath it.`;
}

function render() {
  const done = shown === messages.length;
  for (const line of sourceLines) line.removeAttribute('aria-current');
  const current = shown > 0 ? sourceLines[lineOfMessage[shown - 1] - 1] : undefined;
  if (current) {
    current.setAttribute('aria-current', 'step');
    // Only the source pane scrolls, so the buttons stay where they were.
    const pane = page.source.parentElement;
    pane.scrollTop = current.offsetTop - (pane.clientHeight - current.offsetHeight) / 2;
  }

  const states = layersAfter(messages, shown);
  const latest = shown > 0 ? eventOf(messages[shown - 1])?.layer : undefined;
  for (const layer of page.layers) {
    const state = states.get(layer.dataset.layer);
    if (state) layer.dataset.state = state;
    else delete layer.dataset.state;
    const isLatest = layer.dataset.layer === latest;
    layer.toggleAttribute('data-latest', isLatest);
    const words = STATE_WORDS[state] ?? 'not built';
    layer.querySelector('.state').textContent = isLatest ? `just ${words}` : words;
  }

  if (shown === 0) {
    page.status.textContent = `main() is about to build its one Absolwent, a. ${messages.length} messages to come.`;
  } else {
    page.status.textContent = `${shown} of ${messages.length}: ${describe(messages[shown - 1])}${done ? ` ${ending}` : ''}`;
  }

  // A button that is about to be disabled hands the keyboard focus on.
  if (done && (document.activeElement === page.step || document.activeElement === page.run)) {
    page.reset.focus();
  }
  page.step.disabled = done;
  page.run.disabled = done;
  page.reset.disabled = shown === 0;
  if (shown === 0 && document.activeElement === page.reset) page.step.focus();
}

function reveal(count) {
  page.output.append(messages.slice(shown, count).join(''));
  shown = count;
  render();
}

function fail(words) {
  page.problem.textContent = words;
  page.problem.hidden = false;
}

async function start() {
  let source;
  let result;
  try {
    const [sourceResponse, moduleResponse] = await Promise.all([fetchOk('main.cpp'), fetchOk('osoba.wasm')]);
    source = await sourceResponse.text();
    showSource(source);
    result = await runCommand(await WebAssembly.compile(await moduleResponse.arrayBuffer()));
  } catch (error) {
    page.status.textContent = '';
    fail(`The program could not be loaded or run: ${error.message}`);
    return;
  }

  const text = new TextDecoder().decode(result.stdout);
  messages = messagesOf(text);
  lineOfMessage = messages.map((message) => sourceLineOf(source, message));
  ending = `a is gone; the program ended with status ${result.status}.`;
  page.step.addEventListener('click', () => reveal(shown + 1));
  page.run.addEventListener('click', () => reveal(messages.length));
  page.reset.addEventListener('click', () => {
    page.output.textContent = '';
    shown = 0;
    render();
  });
  render();

  if (result.status !== 0) {
    const said = new TextDecoder().decode(result.stderr).trim();
    fail(`The program failed: it ended with status ${result.status}${said ? `, saying “${said}”` : ''}.`);
  }
}

start();
