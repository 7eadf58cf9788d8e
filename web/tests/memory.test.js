// The memory picture as a learner sees it, in each engine, on both laptops:
// osoba-lesson records the examples' structures (a list, a tree, shared
// owners, a cycle, a shallow copy and its array, a vector of owners taken
// by reference), a list of five and pointers to an array's elements, and
// at every stop of each no two boxes overlap, no arrow crosses a box that
// it does not start in, no two of the arrows' labels overlap, every pointer
// that the page shows has its arrow, ending at its object's heading (or
// its element's line) or in the line of the local it reaches, and a
// picture of 8 objects or fewer is in view whole, with no pane scrolled.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { launch } from './engines/engines.js';

const { OSOBA_LESSON: command, OSOBA_EXAMPLES: examples, OSOBA_ENGINE: engineName = 'chromium' } = process.env;
const axe = readFileSync(new URL('../node_modules/axe-core/axe.min.js', import.meta.url), 'utf8');
const work = mkdtempSync(join(tmpdir(), 'osoba-memory-'));
const STRUCTURES = ['list', 'tree', 'shared_copies', 'cycle', 'shallow_copy', 'queue'];
const LIST_OF_FIVE = `// Five nodes, each pointing to the next
#include <iostream>

struct Wezel {
    int wartosc;
    Wezel* nastepny;
};

int main()
{
    Wezel* glowa = nullptr;
    for (int i = 1; i <= 5; ++i) {
        glowa = new Wezel{i, glowa};
    }
    std::cout << glowa->wartosc << "\\n";
    while (glowa != nullptr) {
        Wezel* stary = glowa;
        glowa = glowa->nastepny;
        delete stary;
    }
    return 0;
}
`;

const ELEMENTS = `// Pointers to the elements of an array that new[] gave, and of a local array
int main()
{
    int* tablica = new int[4]{1, 2, 3, 4};
    int* trzeci = tablica + 2;
    int& drugi = tablica[1];
    *trzeci = 30;
    drugi = 20;
    int liczby[3] = {7, 8, 9};
    int* ostatnia = &liczby[2];
    delete[] tablica;
    return *ostatnia;
}
`;

let engine;
let lessons;
const page = join(work, 'memory.html');
before(async () => {
  writeFileSync(join(work, 'five.cpp'), LIST_OF_FIVE);
  writeFileSync(join(work, 'elements.cpp'), ELEMENTS);
  const sources = [...STRUCTURES.map((name) => join(examples, `${name}.cpp`)), join(work, 'five.cpp'), join(work, 'elements.cpp')];
  const made = spawnSync(command, [...sources, '-o', page], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  ({ lessons } = JSON.parse(/<script type="application\/json" id="osoba-run">([^<]*)<\/script>/.exec(readFileSync(page, 'utf8'))[1]));
  engine = await launch(engineName);
});

after(() => engine?.close());

/** What is wrong with the picture at the stop shown, as sentences; none where all is well. */
const faults = (shown) =>
  shown.evaluate(() => {
    const found = [];
    const problem = document.querySelector('#problem');
    if (!problem.hidden) found.push(`the page says: ${problem.textContent}`);
    const pane = document.querySelector('#objects').getBoundingClientRect();
    const boxes = [...document.querySelectorAll('#objects .object')].map((box) => ({ name: box.dataset.object, rect: box.getBoundingClientRect() }));
    const overlap = (a, b) => a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1;
    boxes.forEach((a, i) => boxes.slice(i + 1).forEach((b) => overlap(a.rect, b.rect) && found.push(`${a.name} overlaps ${b.name}`)));
    if (boxes.length <= 8) {
      for (const { name, rect } of boxes) {
        if (rect.left < pane.left - 1 || rect.right > pane.right + 1 || rect.top < pane.top - 1 || rect.bottom > pane.bottom + 1) found.push(`${name} is out of view: ${[rect.left, rect.right, rect.top, rect.bottom].map(Math.round)} in ${[pane.left, pane.right, pane.top, pane.bottom].map(Math.round)}`);
      }
    }
    const labels = [...document.querySelectorAll('#arrows text')].map((label) => label.getBoundingClientRect());
    labels.forEach((a, i) => labels.slice(i + 1).forEach((b) => overlap(a, b) && found.push('two labels overlap')));
    for (const from of document.querySelectorAll('#stack [data-points-to], #objects [data-points-to]')) {
      const drawn = [...document.querySelectorAll('#arrows g[data-to]')].find(
        (g) => g.dataset.to === from.dataset.pointsTo && g.dataset.from === (from.dataset.variable ?? `${from.closest('[data-object]').dataset.object}.${from.dataset.member}`),
      );
      const where = `${drawn?.dataset.from ?? from.dataset.variable ?? from.dataset.member} → ${from.dataset.pointsTo}`;
      const seen = from.getBoundingClientRect();
      const pane = from.closest('#stack, #objects').getBoundingClientRect();
      if (seen.bottom <= pane.top || seen.top >= pane.bottom) continue; // scrolled away: no arrow
      if (!drawn) {
        found.push(`${where} has no arrow`);
        continue;
      }
      if (boxes.length <= 8 && drawn.dataset.edge) found.push(`${where} ends at the pane's edge`);
      if (drawn.dataset.edge) continue;
      const path = drawn.querySelector('path');
      const length = path.getTotalLength();
      const own = boxes.find(({ name }) => !from.dataset.variable && drawn.dataset.from.startsWith(`${name}.`));
      const target = boxes.find(({ name }) => name === from.dataset.pointsTo);
      const end = path.getPointAtLength(length);
      // At its box's heading, or at the line of the element of a block that it reaches.
      const box = document.querySelector(`#objects [data-object="${CSS.escape(target.name)}"]`);
      const heading = ((from.dataset.element && box.querySelector(`[data-member="[${from.dataset.element}]"]`)) || box.querySelector('h3')).getBoundingClientRect();
      if (Math.abs(end.x - target.rect.left) > 2 || end.y < heading.top || end.y > heading.bottom) found.push(`${where} does not end at its box's heading or its element`);
      for (let at = 0; at <= length; at += 3) {
        const { x, y } = path.getPointAtLength(at);
        const crossed = boxes.find(({ rect }, i) => boxes[i] !== own && x > rect.left + 2 && x < rect.right - 2 && y > rect.top + 2 && y < rect.bottom - 2);
        if (crossed) {
          found.push(`${where} crosses ${crossed.name}`);
          break;
        }
      }
    }
    // A pointer or reference to a local: an arrow into that local's line, from its right.
    const stack = document.querySelector('#stack');
    for (const from of stack.querySelectorAll('[data-reaches-place]')) {
      const to = [...stack.querySelectorAll('[data-place]')].find((item) => item.dataset.place === from.dataset.reachesPlace);
      const drawn = [...document.querySelectorAll('#arrows g[data-place]')].find((g) => g.dataset.from === from.dataset.variable && g.dataset.place === to?.dataset.place);
      const end = drawn?.querySelector('path').getPointAtLength(drawn.querySelector('path').getTotalLength());
      const line = to?.getBoundingClientRect();
      if (!to || !drawn || Math.abs(end.x - line.right) > 2 || end.y < line.top || end.y > line.bottom) found.push(`${from.dataset.variable} → ${from.dataset.reachesPlace} has no arrow into its local`);
    }
    return found;
  });

for (const [width, height] of [[1366, 657], [1280, 800]]) {
  test(`${engineName}: at ${width} × ${height}, every stop's memory picture is whole, its boxes apart and its arrows along the gaps`, async () => {
    const shown = await engine.open({ width, height });
    // Opened past its first stop, as a learner who has stepped on sees it: the introduction closed.
    await shown.goto(`${pathToFileURL(page).href}#stop=2`);
    for (const { id, trace } of lessons) {
      for (let stop = 1; stop <= trace.stops.length; stop++) {
        await shown.evaluate((address) => {
          location.hash = address;
        }, `#lesson=${id}&stop=${stop}&lang=en&predict=0`);
        await shown.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
        assert.deepEqual(await faults(shown), [], `${id}, stop ${stop}`);
      }
    }
    // The shallow copy as it sums: both copies' pointers reach the one array that new[] gave, with its numbers.
    await shown.evaluate(() => {
      location.hash = '#lesson=shallow-copy&stop=11';
    });
    await shown.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const array = await shown.evaluate(() => ({
      reachedFrom: [...document.querySelectorAll('#objects [data-points-to="*a.dane"]')].map((member) => member.closest('[data-object]').dataset.object),
      elements: [...document.querySelectorAll('#objects [data-object="*a.dane"] .member')].map((member) => member.textContent),
    }));
    assert.deepEqual(array, { reachedFrom: ['a', 'suma::b'], elements: ['[0] = 0', '[1] = 1', '[2] = 2', '[3] = 3'] });
    // Pointers to elements past the first: each said as a learner writes it, its arrow into that element's line.
    await shown.evaluate(() => {
      location.hash = '#lesson=elements&stop=8';
    });
    await shown.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const elements = await shown.evaluate(() =>
      [...document.querySelectorAll('#stack [data-element], #stack [data-reaches-place]')].map((variable) => `${variable.dataset.variable} ${variable.querySelector('.value').textContent}`),
    );
    assert.deepEqual(elements, ['trzeci → tablica[2]', 'drugi → tablica[1]', 'ostatnia → liczby[2]']);
    // The tree with all four nodes, for the README, and the list of five: axe finds nothing to fix.
    if (process.env.OSOBA_SCREENSHOT && width === 1280) {
      await shown.evaluate(() => {
        location.hash = '#lesson=tree&stop=9';
      });
      await shown.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      await shown.screenshot(process.env.OSOBA_SCREENSHOT.replace(/\.png$/, '-memory.png'));
    }
    for (const address of ['#lesson=tree&stop=9', `#lesson=five&stop=${lessons.find(({ id }) => id === 'five').trace.stops.length - 12}`]) {
      await shown.evaluate((to) => {
        location.hash = to;
      }, address);
      await shown.inject(axe);
      const violations = await shown.evaluate(async () => (await globalThis.axe.run()).violations.map(({ id, nodes }) => `${id}: ${nodes.map(({ target }) => target).join(', ')}`));
      assert.deepEqual(violations, [], address);
    }
    assert.deepEqual(shown.errors, []);
    await shown.close();
  });
}
