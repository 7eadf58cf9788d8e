// What a learner must see of a stop, measured in the page as it steps
// through a lesson: the suites of osoba's page and of osoba-lesson's pages
// hold both to it.

// What a stop is about, measured in the page at every stop of a lesson,
// stepping on from the stop it is at: for each part a learner follows, the
// parts of it that lie off the screen or outside the pane it scrolls in;
// whether the page has scrolled, or anything scrolls sideways; and the
// source lines taller than one row.
export const measureLesson = (page, objectsWorkedOn) =>
  page.evaluate((worked) => {
    const clipped = (element) => {
      const rect = element.getBoundingClientRect();
      const bounds = [{ top: 0, bottom: window.innerHeight, left: 0, right: window.innerWidth }];
      for (let up = element.parentElement; up; up = up.parentElement) {
        if (getComputedStyle(up).overflowY !== 'visible') bounds.push(up.getBoundingClientRect());
      }
      const fits = bounds.every((b) => rect.top >= b.top - 1 && rect.bottom <= b.bottom + 1 && rect.left >= b.left - 1 && rect.right <= b.right + 1);
      return fits ? null : `${Math.round(rect.top)}–${Math.round(rect.bottom)}`;
    };
    const pane = document.querySelector('#source');
    const rows = [...pane.querySelectorAll('.line')].map((line) => line.getBoundingClientRect().height);
    const row = Math.min(...rows);
    const found = [];
    for (let i = 0; ; i++) {
      // At the process's end no line runs and no frame is left; how it ended is said instead.
      const ended = document.querySelector('#stack > li') === null;
      const parts = ended
        ? { output: document.querySelector('#output'), outcome: document.querySelector('#outcome') }
        : {
            line: document.querySelector('[aria-current="step"]'),
            frame: document.querySelector('#stack > li:last-child'),
            output: document.querySelector('#output'),
          };
      if (worked[i]) parts.object = document.querySelector(`#objects [data-object="${CSS.escape(worked[i])}"]`);
      const choices = document.querySelector('#choices');
      if (!document.querySelector('#predict-panel').hidden && !choices.hidden) parts.choices = choices;
      for (const [name, element] of Object.entries(parts)) {
        const off = element ? clipped(element) : 'missing';
        if (off) found.push(`stop ${i + 1}: ${name} at ${off} of ${window.innerHeight}`);
      }
      if (window.scrollY !== 0) found.push(`stop ${i + 1}: the page scrolled by ${window.scrollY}`);
      if (pane.scrollWidth > pane.clientWidth) found.push(`stop ${i + 1}: the source scrolls sideways`);
      if (document.documentElement.scrollWidth > document.documentElement.clientWidth) found.push(`stop ${i + 1}: the page scrolls sideways`);
      const step = document.querySelector('#step');
      if (step.disabled) break;
      step.click();
    }
    const tall = rows.flatMap((height, i) => (height > row + 1 ? [`line ${i + 1} is ${height} px tall, a row is ${row}`] : []));
    return [...found, ...tall];
  }, objectsWorkedOn);

// The source lines whose code does not start on their first row, as when a
// line's number or its mark breaks in two.
export const codeBelowNumber = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('#source .line')].flatMap((line) => {
      const code = document.createRange();
      code.setStart(line.firstChild, 0);
      code.setEnd(line.firstChild, Math.min(1, line.firstChild.length));
      const gap = code.getBoundingClientRect().top - line.getBoundingClientRect().top;
      return gap > 4 ? [`line ${line.dataset.line}: its code starts ${Math.round(gap)} px down`] : [];
    }),
  );

/** The object that the innermost `this` belongs to, at each stop of a lesson. */
export const workedOn = (trace) => trace.stops.map((stop) => stop.frames.at(-1)?.this?.object ?? null);

