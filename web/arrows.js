// The arrows from each variable or member that reaches an object to that
// object's box, drawn over the page in an SVG layer that the pointer passes
// through. The text under them says the same ("p → *p"), so the layer is
// only a picture. Inside the memory picture an arrow runs along the gaps
// between the boxes, never across one: out of its box's right side into the
// gap beside it, along the gap above the row it is going to, down the gap
// left of its target and into the target's heading. An arrow whose object
// is scrolled out of its pane ends at the pane's edge, with the object's
// name there. They are drawn again when a pane scrolls or the window
// changes size. A pointer that reaches no object has a short stub instead:
// null ends in a bar, dangling is dashed in the alarm colour and ends in a
// cross, an expired weak_ptr is dashed and ends in a bar.
const NS = 'http://www.w3.org/2000/svg';
const layer = document.querySelector('#arrows');
const objects = document.querySelector('#objects');

/** Draws an arrow for every element of the stack and the objects that has data-points-to. */
export function drawArrows() {
  const arrows = [];
  const gaps = gapsOf();
  for (const from of document.querySelectorAll('#stack [data-points-to], #objects [data-points-to]')) {
    const to = [...objects.querySelectorAll('[data-object]')].find((box) => box.dataset.object === from.dataset.pointsTo);
    const start = from.getBoundingClientRect();
    if (!to || start.height === 0 || !visibleIn(start, from.closest('#stack, #objects'))) continue;
    arrows.push(arrow(from, to, start, gaps));
  }
  const stack = document.querySelector('#stack');
  [...stack.querySelectorAll('[data-reaches-place]')].forEach((from, i) => {
    const to = [...stack.querySelectorAll('[data-place]')].find((item) => item.dataset.place === from.dataset.reachesPlace);
    const start = from.getBoundingClientRect();
    if (to && start.height > 0 && visibleIn(start, stack) && visibleIn(to.getBoundingClientRect(), stack)) arrows.push(toPlace(from, to, start, i));
  });
  for (const from of document.querySelectorAll('#stack [data-pointer], #objects [data-pointer]')) {
    const start = from.getBoundingClientRect();
    if (start.height > 0 && visibleIn(start, from.closest('#stack, #objects'))) arrows.push(stub(from, start));
  }
  layer.replaceChildren(...arrows);
  separateLabels();
}

/** The names at a pane's edge, once each, moved along the edge until none covers another. */
function separateLabels() {
  const placed = [];
  for (const label of layer.querySelectorAll('text')) {
    const edge = label.parentElement.dataset.edge;
    const twin = placed.find((other) => other.textContent === label.textContent && other.parentElement.dataset.edge === edge);
    if (twin) {
      label.remove();
      continue;
    }
    const away = edge === 'bottom' ? -13 : 13;
    const covers = (box) => placed.some((other) => {
      const taken = other.getBBox();
      return box.x < taken.x + taken.width && taken.x < box.x + box.width && box.y < taken.y + taken.height && taken.y < box.y + box.height;
    });
    for (let tries = 0; tries < 20 && covers(label.getBBox()); tries++) label.setAttribute('y', String(Number(label.getAttribute('y')) + away));
    placed.push(label);
  }
}

/** Whether a box is within what its pane shows. */
function visibleIn(box, pane) {
  const shown = pane.getBoundingClientRect();
  return box.bottom > shown.top && box.top < shown.bottom && box.right > shown.left && box.left < shown.right;
}

/**
 * Where the gaps of the memory picture run, on the screen: `across(i)` is the
 * middle of the gap left of the grid's column i (or right of the last),
 * `above(j)` the middle of the gap above its row j; `slot(box)` the column
 * and row of a box of the grid, or null for one of the row beneath.
 */
function gapsOf() {
  const grid = objects.querySelector('.heap-grid');
  const pane = objects.getBoundingClientRect();
  if (!grid) return { across: () => pane.left + 6, above: () => pane.top + 4, slot: () => null };
  const style = getComputedStyle(grid);
  // Sizes as laid out, times the scale at which the picture is drawn.
  const shown = grid.getBoundingClientRect();
  const scale = shown.width / grid.offsetWidth || 1;
  const tracks = (list) => list.split(' ').map((size) => parseFloat(size) * scale);
  const [columns, rows] = [tracks(style.gridTemplateColumns), tracks(style.gridTemplateRows)];
  const [gapX, gapY] = [parseFloat(style.columnGap) * scale, parseFloat(style.rowGap) * scale];
  const start = (sizes, gap, origin, i) => origin + sizes.slice(0, i).reduce((sum, size) => sum + size, 0) + i * gap;
  return {
    across: (i) => start(columns, gapX, shown.left, i) - gapX / 2,
    above: (j) => start(rows, gapY, shown.top, j) - gapY / 2,
    slot: (box) => (box.parentElement === grid ? { column: Number(box.style.gridColumnStart) - 1, row: Number(box.style.gridRowStart) - 1 } : null),
  };
}

function arrow(from, to, start, gaps) {
  const pane = objects.getBoundingClientRect();
  // Into the box's heading; or, for an element of a block past its first, into that element's line.
  const element = from.dataset.element && to.querySelector(`[data-member="[${from.dataset.element}]"]`);
  const end = (element || to.querySelector('h3') || to).getBoundingClientRect();
  const x2 = to.getBoundingClientRect().left;
  const y2 = end.top + end.height / 2;
  const group = document.createElementNS(NS, 'g');
  group.dataset.from = fromName(from);
  group.dataset.to = from.dataset.pointsTo;
  const edge = y2 < pane.top ? 'top' : y2 > pane.bottom ? 'bottom' : x2 < pane.left ? 'left' : x2 > pane.right ? 'right' : null;
  const path = document.createElementNS(NS, 'path');
  if (edge) {
    // To the pane's edge that the box is scrolled beyond, with its name there.
    group.dataset.edge = edge;
    const x = Math.max(pane.left, Math.min(x2, pane.right - 8));
    const y = Math.max(pane.top, Math.min(y2, pane.bottom));
    const x1 = from.dataset.member ? from.closest('[data-object]').getBoundingClientRect().right : start.right;
    const y1 = start.top + start.height / 2;
    path.setAttribute('d', `M ${x1} ${y1} C ${x1 + 24} ${y1}, ${x} ${y - (edge === 'top' ? -24 : 24)}, ${x} ${y}`);
    const label = document.createElementNS(NS, 'text');
    // Beside the arrow's end, inside the pane: left of it at the right edge.
    if (edge === 'right') label.setAttribute('text-anchor', 'end');
    label.setAttribute('x', String(edge === 'right' ? x - 4 : x + 4));
    label.setAttribute('y', String(edge === 'top' ? y + 12 : y - 4));
    label.textContent = from.dataset.pointsTo;
    group.append(path, head(x, y - (edge === 'top' ? -1 : 1), x, y), label);
    return group;
  }
  path.setAttribute('d', rounded(route(from, to, start, gaps, [x2, y2])));
  group.append(path, head(x2 - 1, y2, x2, y2));
  return group;
}

/** The corners of an arrow's way from what points to the box it reaches, along the gaps. */
function route(from, to, start, gaps, [x2, y2]) {
  const target = gaps.slot(to);
  const into = target ? gaps.across(target.column) : x2 - 10;
  if (!from.dataset.member) {
    // From the stack: right to the gap beside it, down to the picture's top, along it to the gap left of the
    // target's column, or of the grid for a box beneath it, and down that gap.
    const y1 = start.top + start.height / 2;
    const beside = Math.min(from.closest('#stack').getBoundingClientRect().right + 8, window.innerWidth - 4);
    const top = gaps.above(0);
    const way = [[start.right, y1], [beside, y1], [beside, top]];
    if (target) return [...way, [into, top], [into, y2], [x2, y2]];
    const down = gaps.across(0);
    const beneath = to.getBoundingClientRect().top - 6;
    return [...way, [down, top], [down, beneath], [into, beneath], [into, y2], [x2, y2]];
  }
  const box = from.closest('[data-object]');
  const source = gaps.slot(box);
  const y1 = start.top + start.height / 2;
  const out = source ? gaps.across(source.column + 1) : box.getBoundingClientRect().right + 10;
  const dot = from.querySelector('.dot')?.getBoundingClientRect();
  const way = [[dot ? dot.right : box.getBoundingClientRect().right, y1], [out, y1]];
  if (source && target && target.column === source.column + 1) return [...way, [out, y2], [x2, y2]];
  const along = target ? gaps.above(target.row) : to.getBoundingClientRect().top - 6;
  return [...way, [out, along], [into, along], [into, y2], [x2, y2]];
}

/** An SVG path through the points, its corners rounded. */
function rounded(points, radius = 6) {
  const kept = points.filter(([x, y], i) => i === 0 || Math.hypot(x - points[i - 1][0], y - points[i - 1][1]) > 0.5);
  let d = `M ${kept[0][0]} ${kept[0][1]}`;
  for (let i = 1; i < kept.length - 1; i++) {
    const [[px, py], [x, y], [nx, ny]] = [kept[i - 1], kept[i], kept[i + 1]];
    const r = Math.min(radius, Math.hypot(x - px, y - py) / 2, Math.hypot(nx - x, ny - y) / 2);
    const toward = (ax, ay, length) => [x + ((ax - x) / (length || 1)) * r, y + ((ay - y) / (length || 1)) * r];
    const [bx, by] = toward(px, py, Math.hypot(px - x, py - y));
    const [ax, ay] = toward(nx, ny, Math.hypot(nx - x, ny - y));
    d += ` L ${bx} ${by} Q ${x} ${y}, ${ax} ${ay}`;
  }
  const [lx, ly] = kept.at(-1);
  return `${d} L ${lx} ${ly}`;
}

/** From a pointer or reference in the stack to the local it reaches: out of its right side, along
 * the frames' right edge and into the local's line from the right. `g[data-from][data-place]`. */
function toPlace(from, to, start, nth) {
  const end = to.getBoundingClientRect();
  const [y1, y2] = [start.top + start.height / 2, end.top + end.height / 2];
  const x = Math.max(start.right, end.right) + 3 + (nth % 3) * 2; // side by side where several run along the edge
  const group = document.createElementNS(NS, 'g');
  group.dataset.from = fromName(from);
  group.dataset.place = to.dataset.place;
  const path = document.createElementNS(NS, 'path');
  path.setAttribute('d', rounded([[start.right, y1], [x, y1], [x, y2], [end.right, y2]], 4));
  group.append(path, head(end.right + 1, y2, end.right, y2));
  return group;
}

/** A stub out of a variable's right side, or its box's for a member, that reaches nothing: `g[data-from][data-pointer]`. */
function stub(from, start) {
  const y = start.top + start.height / 2;
  const x1 = from.dataset.member ? from.closest('[data-object]').getBoundingClientRect().right : start.right;
  const x2 = x1 + 16;
  const group = document.createElementNS(NS, 'g');
  group.dataset.from = fromName(from);
  group.dataset.pointer = from.dataset.pointer;
  const line = document.createElementNS(NS, 'path');
  line.setAttribute('d', `M ${x1} ${y} L ${x2} ${y}`);
  const end = document.createElementNS(NS, 'path');
  end.classList.add('end');
  // A bar across the end for nothing; a cross for the place of an object that is gone.
  end.setAttribute('d', from.dataset.pointer === 'dangling' ? `M ${x2 - 4} ${y - 4} L ${x2 + 4} ${y + 4} M ${x2 - 4} ${y + 4} L ${x2 + 4} ${y - 4}` : `M ${x2} ${y - 6} L ${x2} ${y + 6}`);
  group.append(line, end);
  return group;
}

/** The arrow's head at (x, y), pointing along the line from (fromX, fromY). */
function head(fromX, fromY, x, y) {
  const angle = Math.atan2(y - fromY, x - fromX);
  const corner = (turn) => `${x - 8 * Math.cos(angle + turn)} ${y - 8 * Math.sin(angle + turn)}`;
  const tip = document.createElementNS(NS, 'path');
  tip.classList.add('head');
  tip.setAttribute('d', `M ${x} ${y} L ${corner(0.45)} L ${corner(-0.45)} Z`);
  return tip;
}

/** The variable, or the member with its object, as the page shows it: `p`, `*glowa.nastepny`. */
function fromName(from) {
  if (from.dataset.variable) return from.dataset.variable;
  return `${from.closest('[data-object]').dataset.object}.${from.dataset.member}`;
}

/** Draws the arrows again whenever what they join moves: the window or a pane scrolls, or
 * anything changes size (a longer narration, the toolbar wrapping, a font arriving). */
export function followArrows() {
  const again = () => requestAnimationFrame(drawArrows);
  window.addEventListener('resize', again);
  window.addEventListener('scroll', again, { passive: true });
  const resized = new ResizeObserver(again);
  resized.observe(document.body);
  for (const pane of document.querySelectorAll('#stack, #objects')) {
    pane.addEventListener('scroll', again, { passive: true });
    resized.observe(pane);
  }
}
