// The lessons: main.cpp as a course changes it next, each kept as its change
// to main.cpp, so that the classes exist once and every change to them
// reaches every lesson. A change finds one line of main.cpp by a piece of
// text that must occur exactly once, and puts lines in its place: the first
// with that piece replaced, the rest after it at the line's indentation.
export const lessons = [
  { id: 'program', changes: [] },
  { id: 'with-id', changes: [{ find: 'Absolwent a;', lines: ['Absolwent a(7);'] }] },
  { id: 'two-objects', changes: [{ find: 'Absolwent a;', lines: ['Student s;', 'Absolwent a;'] }] },
  { id: 'heap', changes: [{ find: 'Absolwent a;', lines: ['Absolwent* p = new Absolwent;', 'delete p;'] }] },
  { id: 'base-pointer', changes: [{ find: 'Absolwent a;', lines: ['Osoba* p = new Absolwent;', 'delete p;'] }] },
  {
    id: 'virtual',
    changes: [
      { find: 'Absolwent a;', lines: ['Osoba* p = new Absolwent;', 'delete p;'] },
      { find: '~Osoba() {', lines: ['virtual ~Osoba() {'] },
    ],
  },
];

/**
 * The lesson's source, made from main.cpp's, and the numbers of the lines
 * that it changed (counted from 1). Throws, naming the lesson, where
 * main.cpp no longer has what a change looks for.
 */
export function lessonSource(main, lesson) {
  let lines = main.split('\n');
  let changed = [];
  for (const { find, lines: into } of lesson.changes) {
    const at = lines.flatMap((line, i) => (line.includes(find) ? [i] : []));
    if (at.length !== 1) {
      throw new Error(
        `lesson ${lesson.id}: main.cpp has ${at.length} lines with “${find}”, not one; change the lesson in web/lessons.js to match main.cpp`,
      );
    }
    const [i] = at;
    const indent = /^\s*/.exec(lines[i])[0];
    const made = [lines[i].replace(find, () => into[0]), ...into.slice(1).map((line) => indent + line)];
    lines = [...lines.slice(0, i), ...made, ...lines.slice(i + 1)];
    changed = changed.map((n) => (n > i + 1 ? n + made.length - 1 : n));
    changed.push(...made.map((_, k) => i + 1 + k));
  }
  return { source: lines.join('\n'), changed: changed.sort((x, y) => x - y) };
}
