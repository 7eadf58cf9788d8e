// The choice of lesson: a select of the lessons, each by its title.
import { element } from './dom.js';

const choice = document.querySelector('#lesson');

export function showLessons(lessons, chosen, say) {
  choice.replaceChildren(
    ...lessons.map(({ id, title }) => {
      // osoba's own lessons have titles in every language; a teacher's file, its own.
      const option = element('option', null, say[`lesson-${id}`] ?? title);
      option.value = id;
      return option;
    }),
  );
  choice.value = chosen;
}

export function onLessonChosen(listener) {
  choice.addEventListener('change', () => listener(choice.value));
}
