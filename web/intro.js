// The introduction: open when the page is opened at its start, folded away
// at the first step, so that a learner reads it once and then has the
// screen for the run; the button in the header opens it again.
const button = document.querySelector('#about');
const intro = document.querySelector('#intro');
let folded = false;

function show(open) {
  intro.hidden = !open;
  button.setAttribute('aria-expanded', String(open));
}

button.addEventListener('click', () => {
  folded = true;
  show(intro.hidden);
});

/** Opens the introduction if the page was opened at its first stop, with no stop in its address. */
export function openIntro(atStart) {
  show(atStart);
  folded = !atStart;
}

/** Folds the introduction away once the learner has moved on, the first time only. */
export function movedOn() {
  if (folded) return;
  folded = true;
  show(false);
}
