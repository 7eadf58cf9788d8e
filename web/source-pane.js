// The source pane: the lesson's whole source, its changed lines marked, g++'s
// warnings under their lines as g++ wrote them, the line about to run
// highlighted and the one that has just run barred.
const pane = document.querySelector('#source');
const code = pane.querySelector('code');
let lines = [];

/** Shows a lesson's source; `changed` holds the numbers of the lines it changed in main.cpp. */
export function showSource(text, changed, warnings = []) {
  lines = text.replace(/\n$/, '').split(/\r?\n/).map((line, i) => {
    const span = document.createElement('span');
    span.className = 'line';
    span.dataset.line = String(i + 1);
    if (changed.includes(i + 1)) span.dataset.changed = '';
    span.textContent = `${line}\n`;
    return span;
  });
  code.replaceChildren(
    ...lines.flatMap((span, i) => [
      span,
      ...warnings
        .filter(({ line }) => line === i + 1)
        .map(({ line, text: said }) => {
          const warning = document.createElement('span');
          warning.className = 'warning';
          warning.dataset.line = String(line);
          warning.textContent = `⚠ g++: warning: ${said}\n`;
          return warning;
        }),
    ]),
  );
}

/** Marks the line about to run and the one that has just run. */
export function showLines(line, ranLine) {
  for (const each of lines) {
    each.removeAttribute('aria-current');
    each.removeAttribute('data-ran');
  }
  if (ranLine) lines[ranLine - 1]?.setAttribute('data-ran', '');
  const current = lines[line - 1];
  if (!current) return;
  current.setAttribute('aria-current', 'step');
  // Only the source pane scrolls, so the buttons stay where they were.
  pane.scrollTop = current.offsetTop - (pane.clientHeight - current.offsetHeight) / 2;
}
