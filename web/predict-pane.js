// Predict mode: at every stop where something happens next, "what happens
// next?" with the choices made from the recording; choosing one answers it and goes on, the
// verdict said in words; at the last stop, the tally of the lesson.
import { element } from './dom.js';
import { sayEvent } from './predict.js';
import { fill } from './trace.js';

const panel = document.querySelector('#predict-panel');
const question = document.querySelector('#question');
const choices = document.querySelector('#choices');
const verdict = document.querySelector('#verdict');
const tally = document.querySelector('#tally');

/**
 * Shows the question at a stop (null at the last stop), its answer if it
 * has one, the verdict on the latest answer, and at the last stop the tally.
 * `answer` and `latest` are {offered, chosen}: the choices shown and the
 * one taken.
 */
export function showPrediction({ on, trace, offered, answer, latest, count, last, say, choose }) {
  panel.hidden = !on;
  if (!on) return;
  question.hidden = !offered;
  choices.hidden = !offered;
  choices.replaceChildren(
    ...(offered ?? []).map(({ event, right }, i) => {
      const button = element('button', 'choice', sayEvent(trace, event, say));
      button.type = 'button';
      if (answer) {
        button.disabled = true;
        if (right) button.dataset.right = '';
        if (i === answer.chosen) button.dataset.chosen = '';
      } else {
        button.addEventListener('click', () => choose(i));
      }
      return button;
    }),
  );
  if (latest) {
    const { event, right } = latest.offered.find((choice) => choice.right);
    const wasRight = latest.offered[latest.chosen].right;
    verdict.dataset.verdict = wasRight ? 'right' : 'wrong';
    verdict.textContent = fill(say[wasRight ? 'verdictRight' : 'verdictWrong'], { event: sayEvent(trace, event, say), right });
  } else {
    delete verdict.dataset.verdict;
    verdict.textContent = '';
  }
  tally.hidden = !last || count.asked === 0;
  if (tally.hidden) return;
  tally.dataset.right = String(count.right);
  tally.dataset.asked = String(count.asked);
  tally.textContent = fill(say.tally, count);
}

/** The first choice of the question shown, for the keyboard to go on from. */
export function firstChoice() {
  return choices.hidden ? null : choices.querySelector('button:enabled');
}
