// The run's mistakes in a list, each at the line where it is made and
// linked to its stop and to the stops of its cause; where none was found,
// it says so, and what was not looked for.
import { addressOf } from './address.js';
import { element } from './dom.js';
import { mistakeEntry } from './mistakes.js';
import { fill } from './trace.js';

const section = document.querySelector('#mistakes-section');
const list = document.querySelector('#mistakes');
const none = document.querySelector('#mistakes-none');

/** Shows the mistakes of a lesson's run, in `language` and its words `say`. */
export function showMistakes(lesson, language, predicting, say) {
  const { trace } = lesson;
  const mistakes = trace.mistakes ?? [];
  // A page recorded before mistakes were looked for says nothing of them.
  section.hidden = trace.mistakes === undefined;
  const link = (stop, text) => {
    const anchor = element('a', null, text);
    anchor.href = addressOf(lesson.id, stop, language, predicting);
    return anchor;
  };
  list.replaceChildren(
    ...mistakes.map((mistake) => {
      const entry = mistakeEntry(trace, mistake);
      const item = element('li');
      item.dataset.mistake = mistake.kind;
      item.dataset.line = String(mistake.line);
      item.append(link(mistake.stop, fill(say[entry.key], entry.values, say.and, say)));
      for (const cause of entry.causes) item.append(' · ', link(cause.stop, fill(say[cause.key], cause.values, say.and, say)));
      return item;
    }),
  );
  none.hidden = mistakes.length > 0;
  none.textContent = trace.witness
    ? say.mistakesNone
    : trace.heapUsed === false
      ? say.mistakesNoneHeapUnused
      : say.mistakesNoneUnwitnessed;
}
