// The arrows from each variable or member that reaches an object to that
// object's box, drawn over the page in an SVG layer that the pointer passes
// through. The text under them says the same ("p → *p"), so the layer is
// only a picture. An arrow whose object is scrolled out of its pane ends at
// the pane's edge, with the object's name there. They are drawn again when a
// pane scrolls or the window changes size. A pointer that reaches no object
// has a short stub instead: null ends in a bar, dangling is dashed in the
// alarm colour and ends in a cross, an expired weak_ptr is dashed and ends in a bar.
const NS = 'http://www.w3.org/2000/svg';
const layer = document.querySelector('#arrows');
const objects = document.querySelector('#objects');

/** Draws an arrow for every element of the stack and the objects that has data-points-to. */
export function drawArrows() {
  const arrows = [];
  for (const from of document.querySelectorAll('#stack [data-points-to], #objects [data-points-to]')) {
    const to = [...objects.querySelectorAll('[data-object]')].find((box) => box.dataset.object === from.dataset.pointsTo);
    const start = from.getBoundingClientRect();
    if (!to || start.height === 0 || !visibleIn(start, from.closest('#stack, #objects'))) continue;
    arrows.push(arrow(from, to, start));
  }
  for (const from of document.querySelectorAll('#stack [data-pointer], #objects [data-pointer]')) {
    const start = from.getBoundingClientRect();
    if (start.height > 0 && visibleIn(start, from.closest('#stack, #objects'))) arrows.push(stub(from, start));
  }
  layer.replaceChildren(...arrows);
}

/** Whether a box is within what its pane shows. */
function visibleIn(box, pane) {
  const shown = pane.getBoundingClientRect();
  return box.bottom > shown.top && box.top < shown.bottom;
}

function arrow(from, to, start) {
  const pane = objects.getBoundingClientRect();
  const end = (to.querySelector('h3') ?? to).getBoundingClientRect();
  const x1 = start.right;
  const y1 = start.top + start.height / 2;
  // Into the box's heading from its left, or to the pane's edge where the box is scrolled away.
  const above = end.bottom < pane.top;
  const below = end.top > pane.bottom;
  const x2 = end.left;
  const y2 = above ? pane.top : below ? pane.bottom : end.top + end.height / 2;
  const group = document.createElementNS(NS, 'g');
  group.dataset.from = fromName(from);
  group.dataset.to = from.dataset.pointsTo;
  if (above || below) group.dataset.edge = above ? 'top' : 'bottom';
  const path = document.createElementNS(NS, 'path');
  // From a member to a box of the same pane, a bow along the pane's left side; else a curve across.
  const side = Math.min(start.left, x2) - 28;
  const bend = Math.max(24, Math.abs(x2 - x1) / 2);
  const [sx, cx1, cx2] = from.dataset.member ? [start.left, side, side] : [x1, x1 + bend, x2 - bend];
  path.setAttribute('d', `M ${sx} ${y1} C ${cx1} ${y1}, ${cx2} ${y2}, ${x2} ${y2}`);
  group.append(path, head(cx2, y2, x2, y2));
  if (above || below) {
    const label = document.createElementNS(NS, 'text');
    label.setAttribute('x', String(x2 + 4));
    label.setAttribute('y', String(above ? y2 + 12 : y2 - 4));
    label.textContent = from.dataset.pointsTo;
    group.append(label);
  }
  return group;
}

/** A stub out of a variable's right side, or a member's left, that reaches nothing: `g[data-from][data-pointer]`. */
function stub(from, start) {
  const y = start.top + start.height / 2;
  const [x1, x2] = from.dataset.member ? [start.left, start.left - 18] : [start.right, start.right + 18];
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
