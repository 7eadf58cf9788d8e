// The learner's mistakes that the recording found in the run, said at the
// stop where each is made, from its facts alone: a block freed twice, memory
// used after it was freed, memory never freed, slicing, a delete through a
// base without a virtual destructor, a reference to a local returned.

const causeOf = (mistake, is) => mistake.causes.find((cause) => cause.is === is);
// A line of a mistake or a cause, and where the program has several files, its file.
const lineOf = (trace, { line, file }) => (file === undefined ? line : { say: 'lineOfFile', values: { line, file: trace.files[file] } });

/** The mistakes of a run made at stop `index`. */
export const mistakesAt = (trace, index) => (trace.mistakes ?? []).filter((mistake) => mistake.stop === index);

/** The sentences of one mistake: { key, values, ahead }, keys of the words table. */
function sentencesOf(trace, mistake) {
  const { facts, objects } = mistake;
  const said = (key, values = {}, ahead = false) => ({ key, values, ahead, mistake });
  switch (mistake.kind) {
    case 'double-delete': {
      const first = causeOf(mistake, 'first-delete');
      const copy = causeOf(mistake, 'copy');
      return [
        objects.length === 2
          ? said('mistakeDoubleDeleteShared', { line: lineOf(trace, mistake), object: objects[0], other: objects[1] })
          : said('mistakeDoubleDelete', { line: lineOf(trace, mistake), firstLine: lineOf(trace, first) }),
        ...(copy ? [said('mistakeCopyShares', { copy: copy.object })] : []),
        said('mistakeSeenBySanitizer'),
      ];
    }
    case 'use-after-free': {
      const freed = causeOf(mistake, 'freed');
      return [
        said(`mistakeUseAfterFree-${facts.access}`, { line: lineOf(trace, mistake), bytes: facts.bytes, freedLine: lineOf(trace, freed) }),
        said(objects.length ? 'mistakeFreedObject' : 'mistakeUndefined', { objects }),
        said('mistakeSeenBySanitizer'),
      ];
    }
    case 'leak': {
      const owner = trace.objects.find(({ name }) => name === facts.in);
      return [
        said(objects.length ? 'mistakeLeakObject' : 'mistakeLeak', { bytes: facts.bytes, line: lineOf(trace, mistake), object: objects[0] }),
        said(`leak-${facts.why}`, { object: facts.in, class: owner?.class }),
      ];
    }
    case 'slicing':
      return [said(`mistakeSlicing-${facts.how}`, { object: objects[0], from: objects[1], class: facts.class, fromClass: facts.from })];
    case 'delete-without-virtual-destructor':
      return [
        said(facts.neverDestroyed.length > 1 ? 'mistakeLayersNeverDestroyed' : 'mistakeLayerNeverDestroyed', {
          object: objects[0],
          layers: facts.neverDestroyed,
          class: facts.class,
          pointerClass: facts.pointerClass,
        }),
      ];
    case 'dangling-reference':
      return [
        said(`mistakeReturnsLocal-${facts.returns}${facts.local ? '' : '-unnamed'}`, { line: lineOf(trace, mistake), local: facts.local, warning: facts.warning }),
        ...(facts.nullIn ? [said('returnsNull', { variable: facts.nullIn }, true)] : []),
      ];
    default:
      return [];
  }
}

/** What the page says of the mistakes made at stop `index`, in the order the recording found them. */
export function mistakeSentences(trace, index) {
  const told = mistakesAt(trace, index).flatMap((mistake) => sentencesOf(trace, mistake));
  // Two leaks for one reason, or two mistakes that one witness saw, say it once.
  const said = told.map(({ key, values }) => JSON.stringify([key, values]));
  const once = told.filter((_, i) => said.indexOf(said[i]) === i);
  // Leaks that share their one reason say it after them all.
  const reasons = once.filter(({ key }) => key.startsWith('leak-'));
  if (reasons.length !== 1) return once;
  return [...once.filter((sentence) => sentence !== reasons[0]), reasons[0]];
}

/** A mistake as the list of the run's mistakes names it, and each cause with its stop. */
export function mistakeEntry(trace, mistake) {
  const { facts } = mistake;
  const values = { line: lineOf(trace, mistake), class: facts.class, fromClass: facts.from, pointerClass: facts.pointerClass };
  return {
    key: `mistake-${mistake.kind}`,
    values,
    causes: mistake.causes
      .filter(({ stop }) => Number.isInteger(stop))
      .map((cause) => ({
        stop: cause.stop,
        key: `cause-${cause.is}`,
        values: { line: lineOf(trace, cause), object: cause.object, local: facts.local },
      })),
  };
}
