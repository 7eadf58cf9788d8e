// Writes a lesson's source, main.cpp with the lesson's change:
//   node make-lesson.mjs ID MAIN_CPP OUTPUT
// or lists the lessons' ids, one to a line, for CMake:
//   node make-lesson.mjs --list
import { readFile, writeFile } from 'node:fs/promises';

import { lessonSource, lessons } from './lessons.js';

const [id, mainPath, outputPath] = process.argv.slice(2);
if (id === '--list') {
  process.stdout.write(lessons.map((lesson) => `${lesson.id}\n`).join(''));
} else {
  const lesson = lessons.find((known) => known.id === id);
  if (!lesson) throw new Error(`no lesson ${id}`);
  try {
    await writeFile(outputPath, lessonSource(await readFile(mainPath, 'utf8'), lesson).source);
  } catch (error) {
    console.error(`make-lesson: ${error.message}`);
    process.exit(1);
  }
}
