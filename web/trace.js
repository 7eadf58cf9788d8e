// Reading the run that GDB recorded: for each stop, what each frame is doing
// to the object a, the state of a's layers, and what to say about the stop.
// A stop holds the line about to run, the frames from main to the running
// function, idOsoby (null while not set), the bytes written into std::cout so
// far and how many of them have reached standard output.

/** How a frame's function is shown: `Student::~Student` as `~Student()`. */
export function displayName(frame) {
  return `${frame.function.split('::').pop()}()`;
}

/** 'constructor', 'destructor', or 'function' for main and the like. */
export function roleOf(frame) {
  if (!frame.this) return 'function';
  return frame.function.split('::').pop().startsWith('~') ? 'destructor' : 'constructor';
}

/**
 * Why each frame of a stop was called. Only the first constructor is called
 * by a line of the source, the declaration of a; every other call of a
 * constructor or destructor is one that the compiler adds:
 * 'base-constructor' before a body, 'base-destructor' after one, and
 * 'scope-end' at the brace that closes a's scope.
 */
export function callsOf(stop) {
  return stop.frames.map((frame, depth) => {
    const role = roleOf(frame);
    const callerRole = depth > 0 ? roleOf(stop.frames[depth - 1]) : null;
    let addedBy = null;
    if (role === 'constructor' && callerRole === 'constructor') addedBy = 'base-constructor';
    if (role === 'destructor') addedBy = callerRole === 'destructor' ? 'base-destructor' : 'scope-end';
    return { frame, role, addedBy };
  });
}

/**
 * The state of each layer of a at stop `index`: 'being-built' while its
 * constructor runs, 'built' once it has returned, 'being-torn-down' while its
 * destructor runs, 'gone' once that has returned; absent before any of it.
 */
export function layerStates(stops, index) {
  const states = new Map();
  for (const stop of stops.slice(0, index + 1)) {
    for (const state of states.keys()) {
      if (states.get(state) === 'being-built') states.set(state, 'built');
      if (states.get(state) === 'being-torn-down') states.set(state, 'gone');
    }
    for (const frame of stop.frames) {
      const role = roleOf(frame);
      if (role === 'constructor') states.set(frame.this.layer, 'being-built');
      if (role === 'destructor') states.set(frame.this.layer, 'being-torn-down');
    }
  }
  return states;
}

// The words table's name for each way a constructor or destructor is called.
const CALLED_BY = {
  null: 'declared',
  'base-constructor': 'baseConstructor',
  'scope-end': 'scopeEnd',
  'base-destructor': 'baseDestructor',
};

const innermost = (stop) => stop.frames[stop.frames.length - 1];

/**
 * What to say about stop `index`: a list of sentences, each a key of the
 * words table with the values to fill in. The first tells what has just
 * happened and what comes next; a second, where the stream's buffer is about
 * to be emptied, says so.
 */
export function narrationOf(trace, index) {
  const { stops } = trace;
  const stop = stops[index];
  const previous = stops[index - 1];
  const next = stops[index + 1];
  const frame = innermost(stop);
  const calls = callsOf(stop);
  const call = calls[calls.length - 1];
  const caller = stop.frames[stop.frames.length - 2];
  const nextCall = next && next.frames.length > stop.frames.length ? callsOf(next).at(-1) : undefined;
  const values = {
    function: displayName(frame),
    caller: caller && displayName(caller),
    layer: frame.this?.layer,
    next: nextCall && displayName(nextCall.frame),
    line: stop.line,
    bytes: stop.written.length,
    status: trace.status,
  };

  let sentence;
  if (!previous) {
    sentence = { key: 'start' };
  } else if (stop.frames.length > previous.frames.length && call.role !== 'function') {
    sentence = { key: `${CALLED_BY[call.addedBy]}${nextCall?.addedBy ? 'CallsBase' : 'NoBase'}` };
  } else if (stop.frames.length < previous.frames.length) {
    const returned = innermost(previous);
    values.returned = displayName(returned);
    values.returnedLayer = returned.this?.layer;
    const returnedRole = roleOf(returned);
    if (returnedRole === 'constructor') sentence = { key: call.role === 'constructor' ? 'constructorReturned' : 'objectBuilt' };
    else if (returnedRole === 'destructor' && call.role === 'function') sentence = { key: 'objectGone' };
    else sentence = { key: 'line' };
  } else if (stop.delivered > previous.delivered) {
    sentence = { key: 'flushed' };
  } else {
    sentence = { key: next ? 'line' : 'end' };
  }

  const sentences = [{ ...sentence, values }];
  if (next && next.delivered > stop.delivered) sentences.push({ key: 'flushNext', values });
  return sentences;
}

/** Fills a words table's sentence with its values: `{name}` becomes values.name. */
export function fill(template, values) {
  return template.replace(/\{(\w+)\}/g, (whole, name) => (name in values ? String(values[name]) : whole));
}
