// The choice of lesson: a select of the lessons, each by its title.
import { element } from './dom.js';

const choice = document.querySelector('#lesson');

export function showLessons(lessons, chosen, say) {
  choice.replaceChildren(
    ...lessons.map(({ id }) => {
      const option = element('option', null, say[`lesson-${id}`]);
      option.value = id;
      return option;
    }),
  );
  choice.value = chosen;
}

export function onLessonChosen(listener) {
  choice.addEventListener('change', () => listener(choice.value));
}
