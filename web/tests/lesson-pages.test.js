// osoba-lesson's pages in a real browser (Chromium): the command, as built,
// records every example program into one page, and each lesson of it runs
// to what the same program writes and the status it ends with when built
// natively and run as a process. A program whose text tries to break out of
// the page stays text.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { choicesAt, sayEvent } from '../predict.js';
import { narrationOf } from '../narration.js';
import { RESTS_ON } from '../narration-reasons.js';
import { expandStops } from '../stops.js';
import { claimsOf, fill, objectsAt } from '../trace.js';
import { words } from '../words.js';
import { launch } from './engines/engines.js';
import { measureLesson, workedOn } from './layout.js';

const { OSOBA_LESSON: command, OSOBA_EXAMPLES: examples } = process.env;
const work = mkdtempSync(join(tmpdir(), 'osoba-lesson-pages-'));
const sources = readdirSync(examples).filter((name) => name.endsWith('.cpp')).sort().map((name) => join(examples, name));
const HOSTILE =
  '// </script><script>document.title="pwned"</script><!--\n#include <iostream>\n' +
  'struct X { X() { std::cout << "</script><b>bold</b>"; } };\nint main() { X x; return 0; }\n';
// More than a hundred objects: 40 pushed into a vector, each a temporary, an element and the copies as it grows.
const CROWD =
  '// forty pushed\n#include <vector>\nstruct Kto { int n; explicit Kto(int v) : n(v) {} Kto(const Kto& o) : n(o.n) {} ~Kto() {} };\n' +
  'int main() { std::vector<Kto> ludzie; for (int i = 0; i < 40; ++i) ludzie.push_back(Kto(i)); return 0; }\n';

/** The same program built natively and run as a process: its bytes on standard output and its status as a shell shows it. */
function native(source) {
  const program = join(work, basename(source, '.cpp'));
  const built = spawnSync('g++', ['-std=c++17', '-O0', '-g', '-o', program, source]);
  assert.equal(built.status, 0, String(built.stderr));
  const ran = spawnSync(program, { encoding: 'latin1', timeout: 3000, stdio: ['ignore', 'pipe', 'pipe'] });
  if (ran.error?.code === 'ETIMEDOUT') return { stdout: null, status: 'cut' };
  return { stdout: ran.stdout, status: String(ran.status ?? 128 + { SIGSEGV: 11, SIGABRT: 6 }[ran.signal]) };
}

let engine;
let page;
let lessons;
before(async () => {
  writeFileSync(join(work, 'hostile.cpp'), HOSTILE);
  writeFileSync(join(work, 'crowd.cpp'), CROWD);
  const made = spawnSync(command, [...sources, join(work, 'hostile.cpp'), join(work, 'crowd.cpp'), '--max-stops', '400', '-o', join(work, 'examples.html')], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  const html = readFileSync(join(work, 'examples.html'), 'utf8');
  ({ lessons } = JSON.parse(/<script type="application\/json" id="osoba-run">([^<]*)<\/script>/.exec(html)[1]));
  // Every stop whole, as the page reads its trace.
  for (const { trace } of lessons) expandStops(trace);
  engine = await launch('chromium');
  page = await engine.open({ width: 1366, height: 657 });
  await page.goto(pathToFileURL(join(work, 'examples.html')).href);
});

after(async () => {
  await page?.close();
  await engine?.close();
});

async function open(id, stop = 1) {
  await page.evaluate((address) => {
    location.hash = address;
  }, `#lesson=${id}&stop=${stop}&lang=en&predict=0`);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
}

test('every reason that a stop gives rests on a claim of that stop, no sentence keeps a placeholder, and the Polish page names no object in English, nor one that a preposition or a noun declines in the nominative', () => {
  const english = /\b(temporary|heap object|static object|exception object) \d/;
  // dla, do, od, bez, pamięć, warstwa, część, destruktor ask for the genitive, and a name that holds the noun "obiekt" is not said after it again.
  const undeclined = /(?<![\p{L}-])(dla|do|od|bez|pamięć|warstwa|warstwy|części|część|destruktor|destruktory|obiektu|obiektów) obiekt (tymczasowy|na stercie|statyczny|wyjątku) \d/iu;
  for (const { id, trace } of lessons) {
    trace.stops.forEach((stop, i) => {
      for (const { key, values, claim } of narrationOf(trace, i)) {
        if (RESTS_ON[key]) assert.equal(claim?.kind, RESTS_ON[key], `${id} stop ${i + 1}: ${key}`);
        const polish = fill(words.pl[key], values, words.pl.and, words.pl);
        assert.doesNotMatch(polish, english, `${id} stop ${i + 1}: ${key}`);
        assert.doesNotMatch(polish, undeclined, `${id} stop ${i + 1}: ${polish}`);
        // An operator is "on", a function "ona": no sentence gives an operator a function's gender.
        assert.doesNotMatch(polish, /operator\S*\([^)]*\)( const)? (zostaje wywołana|zakończyła)/u, `${id} stop ${i + 1}: ${polish}`);
        for (const said of [polish, fill(words.en[key], values, words.en.and, words.en)]) assert.doesNotMatch(said, /\{[\w@]+\}/, `${id} stop ${i + 1}: ${said}`);
      }
      // So are predict mode's choices, and none says the noun of a name twice.
      for (const { event } of choicesAt(trace, id, i) ?? []) {
        const polish = sayEvent(trace, event, words.pl);
        assert.doesNotMatch(polish, undeclined, `${id} stop ${i + 1}: ${polish}`);
        assert.doesNotMatch(polish, /obiekt tymczasowy obiekt/u, `${id} stop ${i + 1}: ${polish}`);
      }
    });
  }
});

test('every object whose destructor returned since the last stop is said there to be gone', () => {
  const SAY_GONE = { objectGone: 'object', objectGoneAlone: 'object', otherGone: 'others', othersGone: 'others', goneSince: 'ended', goneSinceMany: 'ended' };
  for (const { id, trace } of lessons) {
    trace.stops.forEach((stop, i) => {
      const said = narrationOf(trace, i).flatMap(({ key, values }) => (SAY_GONE[key] ? [values[SAY_GONE[key]]].flat() : []));
      for (const { objects } of claimsOf(stop, 'dtor-returned').filter(({ facts }) => facts.complete)) {
        assert.ok(said.includes(objects[0]), `${id} stop ${i + 1}: ${objects[0]} is gone, said: ${said}`);
      }
    });
  }
});

test('where a smart pointer takes hold of an object or lets it go, the page says who, and how many own it now', () => {
  const said = (id, language, test) => {
    const { trace } = lessons.find((lesson) => lesson.id === id);
    const index = trace.stops.findIndex(test);
    const say = words[language];
    return narrationOf(trace, index).map(({ key, values }) => fill(say[key], values, say.and, say)).join(' ');
  };
  const atLine = (line) => (stop) => stop.line === line;
  assert.match(said('shared', 'en', atLine(19)), /^druga now owns \*pierwsza\. Owners now: 2\./);
  assert.match(said('shared', 'en', atLine(21)), /^druga has let go of \*pierwsza\. Owners now: 1\./);
  assert.match(said('shared', 'pl', atLine(21)), /^druga nie jest już właścicielem \*pierwsza\. Liczba właścicieli: 1\./);
  const deleting = (stop) => stop.frames.at(-1)?.function === 'Notatka::~Notatka()';
  assert.match(said('shared', 'en', deleting), /pierwsza has let go of \*pierwsza, and no owner is left: \*pierwsza is deleted\./);
  // Said once, with its owners: not also as a hand-over by name.
  const handed = said('handover', 'en', (stop) => stop.frames.at(-1)?.function.startsWith('archiwizuj'));
  assert.match(handed, /^archiwum now owns the object that szkic owned: szkic holds it no more\. Owners now: 1\./);
  assert.equal(handed.match(/now owns/g).length, 1);
  // A swap exchanges two owners' objects; a named return is one smart pointer under two names.
  assert.match(said('swap', 'en', atLine(19)), /^a and b have swapped their objects: a now owns \*b, and b owns \*a\./);
  assert.match(said('swap', 'pl', atLine(19)), /^a i b wymieniły się obiektami: teraz a jest właścicielem \*b, a b jest właścicielem \*a\./);
  assert.match(said('swap', 'en', atLine(21)), /^b has let go of \*a, which lives on: surowy holds its address now/);
  // A constructor whose body has no stop of its own: its return is said with its base's.
  assert.match(said('initialiser', 'en', atLine(22)), /^Zwierze\(std::string\) has returned, and so has Pies\(std::string\): burek is built/);
  // Members that own are owners too; where several let go at once, each is said.
  assert.match(said('cycle', 'en', atLine(19)), /^ala->partner now owns \*olek\. Owners now: 2\./);
  assert.match(said('cycle', 'en', atLine(21)), /^ala has let go of \*ala\. Owners now: 1\. olek has let go of \*olek\. Owners now: 1\./);
  // A node's members are destroyed after its body, and with it the node below.
  const nodeDeleted = said('tree', 'en', (stop) => stop.line === 10 && stop.frames.length === 2);
  assert.match(nodeDeleted, /After the body, its members are destroyed, the last declared first: prawy and lewy\./);
  assert.match(said('tree', 'en', atLine(20)), /is gone\. So has the destructor of \*korzen->lewy: \*korzen->lewy is gone too\./);
  // An element of a vector is an owner too: the move out of it, and erase moving the next one down.
  assert.match(said('queue', 'en', atLine(16)), /^pierwsze now owns the object that kolejka\[0\] owned: kolejka\[0\] holds it no more\. Owners now: 1\./);
  assert.match(said('queue', 'en', atLine(17)), /^kolejka\[0\] now owns the object that kolejka\[1\] owned: kolejka\[1\] holds it no more\./);
  const back = said('queue', 'en', atLine(26));
  assert.match(back, /^wez\(.*\) has returned pierwsze by name: pierwsze was biezace all along, .* so no owner has changed\./);
  assert.doesNotMatch(back, /let go|now owns/);
  assert.match(said('unique-ptr', 'en', atLine(17)), /^u has let go of \*u \(2\), which lives on: surowy holds its address now, a plain pointer,/);
  assert.match(said('unique-ptr', 'pl', atLine(17)), /^u nie jest już właścicielem \*u \(2\), ale obiekt istnieje dalej: jego adres trzyma teraz surowy,/);
});

test('predict mode says whose body writes only where the stops tell it', () => {
  const { trace } = lessons.find((lesson) => lesson.id === 'initialiser');
  // Inside Zwierze(std::string): it returns, and Pies(std::string) with it, before main's next stop; both bodies write.
  const inside = trace.stops.findIndex((stop) => stop.frames.at(-1)?.function.startsWith('Zwierze::Zwierze'));
  const right = choicesAt(trace, 'initialiser', inside).find((choice) => choice.right);
  assert.equal(sayEvent(trace, right.event, words.en), '“Zwierze Burek\nPies Burek” is written');
});

test('each example’s page runs to the bytes and the status of the same program run natively', async () => {
  for (const source of sources) {
    const id = basename(source, '.cpp').toLowerCase().replace(/[^a-z0-9]+/g, '-');
    const { stdout, status } = native(source);
    await open(id);
    await page.click('#run');
    const shown = await page.evaluate(() => {
      const output = document.querySelector('#output');
      const waiting = output.querySelector('[data-buffered]')?.textContent ?? '';
      return { delivered: output.textContent.slice(0, output.textContent.length - waiting.length), status: document.querySelector('#outcome').dataset.status };
    });
    assert.equal(shown.status, status, id);
    if (stdout !== null) assert.equal(shown.delivered, stdout, id);
  }
  assert.deepEqual(page.errors, []);
});

test('each mistake is listed at its line, linked to its stop and its causes, and said at that stop; a run without mistakes lists none', async () => {
  const MADE = {
    'shallow-copy': ['double-delete'],
    'use-after-free': ['use-after-free'],
    cycle: ['leak', 'leak'],
    slicing: ['slicing', 'slicing'],
    'base-delete': ['delete-without-virtual-destructor', 'leak'],
    'returned-reference': ['dangling-reference'],
  };
  for (const { id, trace } of lessons) {
    assert.deepEqual(trace.mistakes.map(({ kind }) => kind), MADE[id] ?? [], id);
    await open(id);
    const listed = await page.evaluate(() => ({
      items: [...document.querySelectorAll('#mistakes li[data-mistake][data-line]')].map((item) => ({
        kind: item.dataset.mistake,
        line: Number(item.dataset.line),
        stops: [...item.querySelectorAll('a[href]')].map((link) => Number(new URLSearchParams(link.hash.slice(1)).get('stop'))),
      })),
      none: !document.querySelector('#mistakes-none').hidden,
      noneSaid: document.querySelector('#mistakes-none').textContent,
      marked: document.querySelectorAll('#timeline-marks .mark[data-kind="mistake"]').length,
    }));
    const expected = trace.mistakes.map((mistake) => ({ kind: mistake.kind, line: mistake.line, stops: [mistake, ...mistake.causes].map(({ stop }) => stop + 1) }));
    assert.deepEqual(listed.items, expected, id);
    assert.equal(listed.none, expected.length === 0, id);
    // Each run is witnessed by the sanitizer, or spared it for using no heap, and says which.
    assert.notEqual(Boolean(trace.witness), trace.heapUsed === false, id);
    assert.equal(listed.noneSaid, trace.witness ? words.en.mistakesNone : words.en.mistakesNoneHeapUnused, id);
    assert.equal(listed.marked, new Set(trace.mistakes.map(({ stop }) => stop)).size, id);
    for (const mistake of trace.mistakes) {
      await page.click(`#mistakes li:nth-child(${trace.mistakes.indexOf(mistake) + 1}) a`);
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
      const narration = await page.evaluate(() => document.querySelector('#narration').textContent);
      const said = narrationOf(trace, mistake.stop).filter((sentence) => sentence.mistake === mistake);
      assert.ok(said.length, `${id}: ${mistake.kind} is said at its stop`);
      for (const { key, values } of said) assert.ok(narration.includes(fill(words.en[key], values, words.en.and, words.en)), `${id}: ${key}`);
    }
  }
  assert.deepEqual(page.errors, []);
});

test('a member is built under its owner’s constructor, before the owner’s body; a call keeps its number from stop to stop', async () => {
  const { trace } = lessons.find(({ id }) => id === 'member');
  const inside = trace.stops.findIndex((stop) => stop.frames.at(-1)?.function === 'Kolo::Kolo()');
  await open('member', inside + 1);
  const at = () =>
    page.evaluate(() => [...document.querySelectorAll('#stack > li')].map((item) => [item.dataset.function, item.dataset.object ?? '', item.dataset.call]));
  const frames = await at();
  assert.deepEqual(frames.map(([fn, object]) => [fn, object]), [['main()', ''], ['Samochod::Samochod()', 'samochod'], ['Kolo::Kolo()', 'samochod.kolo']]);
  assert.doesNotMatch(await page.evaluate(() => document.querySelector('#output').textContent), /Samochod\(\)/);
  await page.click('#step');
  const after = await at();
  assert.equal(after[1][2], frames[1][2], 'Samochod() is the same call');
  assert.notEqual(after.at(-1)[2], frames.at(-1)[2]);
  assert.deepEqual(await page.evaluate(() => document.querySelector('[data-object="samochod.kolo"] .layer').dataset.state), 'built');
});

test('what unwinding out of a constructor destroys, and what the compiler wrote, are said in words', async () => {
  const stack = () => page.evaluate(() => [...document.querySelectorAll('#stack > li')].map((item) => item.textContent));
  const exception = lessons.find(({ id }) => id === 'exception').trace;
  const unwinding = exception.stops.findIndex((stop) => stop.frames.at(-1)?.calledBy === 'unwinding');
  await open('exception', unwinding + 1);
  assert.match(
    await page.evaluate(() => document.querySelector('#narration').textContent),
    // Not a scope that the exception leaves: the constructor that it leaves destroys what it finished.
    /^Wadliwy\(\) has thrown, so the object it was building never comes to exist: only its finished parts are destroyed, and its own destructor never runs\./,
  );
  const implicit = lessons.find(({ id }) => id === 'implicit').trace;
  const copying = implicit.stops.findIndex((stop) => stop.frames.at(-1)?.function === 'Osoba::Osoba(Osoba const&)');
  await open('implicit', copying + 1);
  assert.match((await stack()).at(-1), /^Osoba::Osoba\(Osoba const&\).*The compiler wrote this function: the source declares it nowhere/);
  assert.ok(await page.evaluate(() => document.querySelector('#stack > li:last-child').hasAttribute('data-implicit')));
});

test('the page of a program with member objects holds the laptop’s screen as osoba’s own does', async () => {
  for (const predict of [0, 1]) {
    await page.evaluate((address) => {
      location.hash = address;
    }, `#lesson=member&stop=1&lang=pl&predict=${predict}`);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    const { trace } = lessons.find(({ id }) => id === 'member');
    assert.deepEqual(await measureLesson(page, workedOn(trace)), [], `predict=${predict}`);
  }
});

const shownAt = () =>
  page.evaluate(() => ({
    stop: Number(document.querySelector('#timeline').value),
    depth: document.querySelectorAll('#stack > li').length,
    position: document.querySelector('#position').textContent,
    valueText: document.querySelector('#timeline').getAttribute('aria-valuetext'),
  }));

// A frame that the stop before did not have: a call entered there.
const sameCall = (x, y) => x && y && x.function === y.function && x.this?.object === y.this?.object && x.unnamed === y.unnamed;
// A constructor or destructor: the recording says what called it.
const special = (frame) => Boolean(frame.calledBy);

test('a long run: next event reaches every constructor and destructor in fewer clicks than a third of its stops, step over never goes deeper, the timeline shows its stop', async () => {
  const { trace } = lessons.find(({ id }) => id === 'assignment');
  const count = trace.stops.length;
  assert.ok(count >= 250, `${count} stops`);
  const entered = new Set();
  trace.stops.forEach((stop, i) => {
    const before = trace.stops[i - 1]?.frames ?? [];
    if (stop.frames.some((frame, depth) => !sameCall(before[depth], frame) && special(frame))) entered.add(i + 1);
  });
  await open('assignment', 1);
  const visited = new Set([1]);
  let clicks = 0;
  while ((await shownAt()).stop < count) {
    await page.click('#next-event');
    clicks++;
    visited.add((await shownAt()).stop);
  }
  assert.deepEqual([...entered].filter((stop) => !visited.has(stop)), []);
  assert.ok(clicks < count / 3, `${clicks} clicks for ${count} stops`);
  // Back through the events with the keyboard, to the first.
  await page.press('p');
  assert.equal((await shownAt()).stop, [...visited].sort((x, y) => x - y).at(-2));

  for (let stop = 1; stop < count; stop += 7) {
    await open('assignment', stop);
    const before = await shownAt();
    await page.click('#step-over');
    const after = await shownAt();
    assert.ok(after.stop > stop && after.depth <= before.depth, `step over from stop ${stop}: depth ${before.depth} to ${after.depth}`);
    const passed = trace.stops.slice(stop, after.stop - 1);
    assert.ok(passed.every((skipped) => skipped.frames.length > before.depth), `step over from stop ${stop} passed a stop it should have stopped at`);
  }

  await page.evaluate(() => {
    const slider = document.querySelector('#timeline');
    slider.value = '123';
    slider.dispatchEvent(new Event('input', { bubbles: true }));
  });
  assert.deepEqual(await shownAt(), { ...(await shownAt()), stop: 123, position: `Stop 123 of ${count}`, valueText: `Stop 123 of ${count}` });
  assert.match(await page.url(), /stop=123&/);
  await page.press('o');
  assert.ok((await shownAt()).stop > 123);
  assert.deepEqual(page.errors, []);
});

test('a picture of more than a hundred objects draws those there at the stop or the one before, not the ones gone long since', async () => {
  const { trace } = lessons.find(({ id }) => id === 'crowd');
  assert.ok(trace.objects.length > 100 && trace.end.status === 0, `${trace.objects.length} objects`);
  const there = (object) => !object.freed && object.layers.some(({ state }) => ['being-built', 'built', 'being-torn-down'].includes(state));
  for (const stop of [Math.floor(trace.stops.length / 2), trace.stops.length - 3]) {
    await open('crowd', stop + 1);
    const drawn = await page.evaluate(() => [...document.querySelectorAll('#objects .object')].map((box) => box.dataset.object));
    const [now, before] = [objectsAt(trace, stop), objectsAt(trace, stop - 1)];
    const expected = now.filter((object, i) => there(object) || there(before[i])).map(({ name }) => name);
    assert.deepEqual(drawn.sort(), expected.sort(), `stop ${stop + 1}`);
    assert.ok(drawn.length < trace.objects.length / 2, `stop ${stop + 1}: ${drawn.length} boxes`);
  }
});

test('a run cut short says where, and which option records further, in both languages', async () => {
  const { trace } = lessons.find(({ id }) => id === 'endless');
  const line = trace.stops.at(-1).line;
  await open('endless', trace.stops.length);
  assert.equal(
    await page.evaluate(() => document.querySelector('#outcome').textContent),
    `The recording was cut after 400 stops, at line ${line}: the run had not ended by then. To see further, record it again with --max-stops 800.`,
  );
  await page.click('#language');
  assert.equal(
    await page.evaluate(() => document.querySelector('#outcome').textContent),
    `Nagranie przerwano po 400 zatrzymaniach, w wierszu ${line}: do tej pory program się nie zakończył. Aby zobaczyć dalej, nagraj go jeszcze raz z opcją --max-stops 800.`,
  );
});

test('what the pages of a course’s next programs show: names from owners, this on every member call, types as a learner writes them', async () => {
  const gdbSpelling = /std::__cxx11|\[abi:cxx11\]|std::allocator<|std::char_traits|struct \{\.\.\.\}/;
  for (const { id, trace } of lessons.filter(({ id }) => !['endless', 'hostile'].includes(id))) {
    for (let stop = 1; stop <= trace.stops.length; stop++) {
      await open(id, stop);
      const shown = await page.evaluate(() => ({
        text: ['#narration', '#stack', '#objects'].map((selector) => document.querySelector(selector).textContent).join(' '),
        members: [...document.querySelectorAll('#stack > li[data-role="function"]')]
          .filter((item) => /^[\w<>, ]+::[^:(]+\(/.test(item.dataset.function) && !item.dataset.object)
          .map((item) => item.dataset.function),
        // An object being built or torn down has a constructor or destructor of it running.
        changing: [...document.querySelectorAll('#objects .object')]
          .filter((box) => box.querySelector('.layer[data-state="being-built"], .layer[data-state="being-torn-down"]'))
          .filter((box) => ![...document.querySelectorAll('#stack > li[data-role="constructor"], #stack > li[data-role="destructor"]')].some((item) => item.dataset.object === box.dataset.object))
          .map((box) => box.dataset.object),
      }));
      assert.deepEqual(shown.changing, [], `${id} stop ${stop}: being built or torn down with no constructor or destructor running`);
      assert.doesNotMatch(shown.text, gdbSpelling, `${id} stop ${stop}`);
      assert.deepEqual(shown.members, [], `${id} stop ${stop}: member calls without this`);
    }
  }
  const say = async (id, predicate, language = 'en') => {
    const { trace } = lessons.find((lesson) => lesson.id === id);
    await page.evaluate((address) => {
      location.hash = address;
    }, `#lesson=${id}&stop=${trace.stops.findIndex(predicate) + 1}&lang=${language}&predict=0`);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    return page.evaluate(() => document.querySelector('#narration').textContent);
  };
  const entering = (name, object) => (stop) => stop.frames.at(-1)?.function.startsWith(name) && stop.frames.at(-1).this?.object === object;
  assert.match(await say('shop', entering('Produkt::Produkt', 'sklep.produkty_[1]')), /^std::vector<Produkt>::emplace_back builds sklep\.produkty_\[1\]: Produkt\(std::string, int\) is entered\./);
  assert.match(await say('vector', entering('Element::~Element', 'v[0]')), /^std::vector<Element>::emplace_back destroys v\[0\]: ~Element\(\) is entered\. The vector has grown/);
  assert.match(await say('template-array', entering('Zadanie::~Zadanie', 'kolejka.dane_[1]')), /The body of ~Kolejka\(\) has run, so the compiler destroys its member kolejka\.dane_\[1\]/);
  assert.match(await say('return', entering('Punkt::Punkt', 'p')), /^utworz\(int, int\) builds p itself: .*no copy and no temporary \(guaranteed copy elision\)/);
  assert.match(await say('return', entering('Punkt::Punkt', 'q'), 'pl'), /^srodek\(Punkt const&, Punkt const&\) buduje swój wynik, który zwraca: wynik i q to jeden obiekt/);
  assert.match(await say('diamond', entering('Osoba::Osoba', 'd')), /^Osoba is a virtual base of Doktorant: Doktorant\(\), the constructor of the most derived class, builds it first, once/);
  assert.match(await say('virtual-call', (stop) => stop.frames.at(-1)?.function === 'Zwierze::opisz() const'), /Inside a constructor or destructor of Zwierze, pies is only a Zwierze: so Zwierze’s own version, opisz\(\) const, runs, not the override in Pies\./);
  assert.deepEqual(page.errors, []);
});

test('each frame lists its variables, and what each pointer, reference and smart pointer reaches, as the recording has it', async () => {
  const variables = () =>
    page.evaluate(() =>
      Object.fromEntries([...document.querySelectorAll('#stack > li:first-child [data-variable]')].map((item) => [item.dataset.variable, { ...item.dataset }])),
    );
  const at = (id, test) => lessons.find((lesson) => lesson.id === id).trace.stops.findIndex(test) + 1;
  await open('dangling', at('dangling', (stop) => stop.line === 20));
  const dangling = await variables();
  assert.equal(dangling.glowne.pointer, 'null');
  assert.equal(dangling.kopia.pointer, 'dangling');
  assert.equal(dangling.ref.pointer, 'dangling');
  assert.equal(dangling.kopia.type, 'Konto*');
  assert.equal(dangling.licznik.value, 'not set');
  assert.match(await page.evaluate(() => document.querySelector('#stack [data-variable="kopia"]').title), /Konto\* kopia: ⚠ dangling: \*glowne is gone/);
  // Null and dangling read at a glance: a stub each, and no arrow.
  const stubs = () => page.evaluate(() => Object.fromEntries([...document.querySelectorAll('#arrows g')].map((drawn) => [drawn.dataset.from, drawn.dataset.pointer ?? drawn.dataset.to])));
  assert.deepEqual(await stubs(), { glowne: 'null', kopia: 'dangling', ref: 'dangling' });
  await open('shared', at('shared', (stop) => stop.line === 19));
  const shared = await variables();
  assert.deepEqual([shared.pierwsza.useCount, shared.druga.useCount, shared.druga.pointsTo], ['2', '2', '*pierwsza']);
  assert.equal(shared.obserwator.pointsTo, '*pierwsza');
  await open('shared', at('shared', (stop) => stop.line === 22));
  const expired = await variables();
  assert.deepEqual([expired.pierwsza.pointer, expired.obserwator.pointer, expired.obserwator.value], ['null', 'expired', '∅ expired: *pierwsza is gone']);
  assert.deepEqual(await stubs(), { pierwsza: 'null', obserwator: 'expired' });
  await open('list', at('list', (stop) => stop.line === 18));
  const next = await page.evaluate(() => [...document.querySelectorAll('#objects [data-member="nastepny"]')].map((member) => member.dataset.pointsTo ?? member.dataset.pointer));
  assert.deepEqual(next, ['null', '*glowa', '*glowa (2)']);
  assert.deepEqual(page.errors, []);
});

test('a program whose text tries to break out of the page is shown as text, and runs nothing', async () => {
  await open('hostile');
  await page.click('#run');
  const shown = await page.evaluate(() => ({
    title: document.title,
    source: document.querySelector('#source').textContent,
    output: document.querySelector('#output').textContent,
    bold: document.querySelectorAll('b').length,
    scripts: document.querySelectorAll('script').length,
  }));
  assert.equal(shown.title, 'osoba: the order in which C++ builds and destroys an object');
  assert.ok(shown.source.includes('// </script><script>document.title="pwned"</script><!--'));
  assert.equal(shown.output, '</script><b>bold</b>');
  assert.deepEqual([shown.bold, shown.scripts], [0, 2]);
  assert.deepEqual(page.errors, []);
});

test('on a phone, a sentence that names a long library type does not make the page scroll sideways', async () => {
  const phone = await engine.open({ width: 360, height: 740 });
  const { trace } = lessons.find((lesson) => lesson.id === 'queue');
  const stop = trace.stops.findIndex((s) => s.frames.at(-1)?.function === 'Zadanie::~Zadanie()' && s.claims?.some(({ kind }) => kind === 'dtor-returned')) + 1;
  await phone.goto(`${pathToFileURL(join(work, 'examples.html')).href}#lesson=queue&stop=${stop}&lang=pl&predict=0`);
  const shown = await phone.evaluate(() => ({
    narration: document.querySelector('#narration').textContent,
    sideways: document.documentElement.scrollWidth - document.documentElement.clientWidth,
  }));
  assert.match(shown.narration, /std::vector<std::unique_ptr<Zadanie>>::~vector/);
  assert.equal(shown.sideways, 0);
  await phone.close();
});

test('a program of several files is one lesson: a tab for each file, the pane on the file of the line about to run, the stack naming each frame’s file', async () => {
  // A program of one file has no tabs, nor the room they would take.
  await open('member');
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('#source-files')).display), 'none');
  const homework = join(examples, 'homework');
  const made = spawnSync(command, [homework, '-o', join(work, 'homework.html')], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  const tab = await engine.open({ width: 1366, height: 657 });
  const [{ trace, files }] = JSON.parse(/<script type="application\/json" id="osoba-run">([^<]*)<\/script>/.exec(readFileSync(join(work, 'homework.html'), 'utf8'))[1]).lessons;
  assert.deepEqual(files.map(({ name }) => name), ['main.cpp', 'Osoba.cpp', 'Student.cpp', 'Student.h', 'Osoba.h']);
  // Inside Osoba's constructor, written whole in its header, called by Student's in Student.cpp.
  const stop = trace.stops.findIndex((s) => s.frames.at(-1)?.function.startsWith('Osoba::Osoba(')) + 1;
  assert.ok(stop > 0, 'the constructor in the header is stepped');
  await tab.goto(`${pathToFileURL(join(work, 'homework.html')).href}#stop=${stop}&lang=en&predict=0`);
  const shown = await tab.evaluate(() => ({
    tabs: [...document.querySelectorAll('#source-files [role="tab"]')].map((each) => [each.textContent, each.getAttribute('aria-selected')]),
    title: document.querySelector('#source-title').textContent,
    current: document.querySelector('#source [aria-current="step"]')?.textContent.trim(),
    at: [...document.querySelectorAll('#stack .at')].map((each) => each.textContent),
  }));
  assert.deepEqual(shown.tabs, [['main.cpp', 'false'], ['Osoba.cpp', 'false'], ['Student.cpp', 'false'], ['Student.h', 'false'], ['Osoba.h', 'true']]);
  assert.equal(shown.title, 'Osoba.h');
  assert.match(shown.current, /^explicit Osoba\(const std::string& imie\) : imie_\(imie\) \{$/);
  assert.deepEqual(shown.at, ['main.cpp, line 5', 'Student.cpp, line 3', 'Osoba.h, line 8']);
  // A tab shows another file until the next step, which goes back to the line about to run.
  await tab.click('#source-files [role="tab"]:first-child');
  assert.equal(await tab.evaluate(() => document.querySelector('#source-title').textContent), 'main.cpp');
  await tab.click('#step');
  assert.equal(await tab.evaluate(() => document.querySelector('#source-title').textContent), 'Osoba.h');
  assert.deepEqual(tab.errors, []);
  await tab.close();
});

test('a program that reads its input: the input pane, and the read that meets the end of the input said at its stop, in both languages', async () => {
  const { trace } = lessons.find((lesson) => lesson.id === 'input');
  const stop = trace.stops.findIndex((s) => claimsOf(s, 'read-failed').length) + 1;
  assert.ok(stop > 0, 'a read fails: the examples are recorded with no input');
  const shown = {};
  for (const lang of ['en', 'pl']) {
    await page.evaluate((address) => {
      location.hash = address;
    }, `#lesson=input&stop=${stop}&lang=${lang}&predict=0`);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    shown[lang] = await page.evaluate(() => ({
      narration: document.querySelector('#narration').textContent,
      input: document.querySelector('#input-part').hidden,
      note: document.querySelector('#input-note').textContent,
    }));
  }
  assert.match(shown.en.narration, /The read on line 17 met the end of the input before a value: std::cin is now failed/);
  assert.match(shown.pl.narration, /Odczyt w wierszu 17 dotarł do końca wejścia, zanim znalazł wartość/);
  assert.deepEqual([shown.en.input, shown.en.note], [false, 'The program was given no input: a read finds its end at once.']);
  // A program that reads nothing has no input pane.
  await open('member');
  assert.equal(await page.evaluate(() => document.querySelector('#input-part').hidden), true);
  assert.deepEqual(page.errors, []);
});
