// How quickly a recorded page opens and answers, for bench/lesson:
// node web/tests/open-time.mjs PAGE.html  prints JSON of milliseconds.
import { pathToFileURL } from 'node:url';

import { launch } from './engines/engines.js';

const [path] = process.argv.slice(2);
const engine = await launch('chromium');
try {
  const page = await engine.open({ width: 1366, height: 768 });
  const started = Date.now();
  await page.goto(`${pathToFileURL(path).href}#predict=0`);
  await page.evaluate(
    () =>
      new Promise((resolve) => {
        const shown = () => (document.querySelector('#narration')?.textContent ? resolve() : requestAnimationFrame(shown));
        shown();
      }),
  );
  const opened = Date.now() - started;
  // Each control, timed from its click to the frame after the page has drawn the stop.
  const answers = await page.evaluate(async () => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const timed = async (act) => {
      const start = performance.now();
      act();
      await frame();
      return performance.now() - start;
    };
    const click = (id) => () => document.querySelector(id).click();
    const slider = document.querySelector('#timeline');
    const slide = (to) => () => {
      slider.value = String(to);
      slider.dispatchEvent(new Event('input'));
    };
    const worst = async (act, times = 5) => Math.max(...(await Promise.all([])), ...(await (async () => {
      const all = [];
      for (let i = 0; i < times; i++) all.push(await timed(act));
      return all;
    })()));
    const last = Number(slider.max);
    return {
      stops: last,
      timelineToEnd: await timed(slide(last)),
      timelineToMiddle: await timed(slide(Math.floor(last / 2))),
      step: await worst(click('#step')),
      nextEvent: await worst(click('#next-event')),
      previousEvent: await worst(click('#prev-event')),
    };
  });
  console.log(JSON.stringify({ opened, ...Object.fromEntries(Object.entries(answers).map(([key, ms]) => [key, Math.round(ms)])) }));
} finally {
  await engine.close();
}
