// Every stop of a recorded run as the page tells it, for a maintainer to
// read: node web/tests/tell.mjs TRACE.json [en|pl]
import { readFileSync } from 'node:fs';

import { narrationOf } from '../narration.js';
import { fill } from '../trace.js';
import { words } from '../words.js';

const [path, language = 'en'] = process.argv.slice(2);
const trace = JSON.parse(readFileSync(path, 'utf8'));
const say = words[language];
trace.stops.forEach((stop, i) => {
  const where = stop.frames.map((frame) => frame.function.replace(/\(.*/, '')).join(' > ');
  const told = narrationOf(trace, i).map(({ key, values }) => fill(say[key], values, say.and, say)).join(' ');
  console.log(`${i + 1} line ${stop.line ?? '-'} [${where}]\n   ${told}`);
});
