// Every word that the page says. A sentence's {name} is filled in with the
// value of that name: a function, a layer, a line, a count of bytes.
export const words = {
  en: {
    title: 'osoba: the order in which C++ builds and destroys an object',
    intro:
      'One object of a three-level class hierarchy, built and destroyed. Step through the run as a debugger sees it: who calls whom, which layer of the object each constructor and destructor works on, and where the text waits before it reaches standard output.',
    controls: 'The run',
    back: 'Back',
    step: 'Step',
    run: 'Run',
    reset: 'Reset',
    loading: 'Loading the program…',
    position: 'Stop {number} of {count}',
    sourceNote: 'Highlighted: the line about to run. Barred on the left: the line that has just run.',
    stackTitle: 'Call stack',
    objectTitle: 'The object a',
    outputTitle: 'Standard output',
    bufferedNote: 'Shaded text has been written into std::cout but still waits in its buffer: it has not reached standard output yet.',
    atLine: 'line {line}',
    thisLayer: 'this → the {layer} part of a',
    'state-not-built': 'not built',
    'state-being-built': 'being built',
    'state-built': 'built',
    'state-being-torn-down': 'being torn down',
    'state-gone': 'gone',
    notSet: 'not set',
    'call-declared': 'called by the declaration of a',
    'call-base-constructor': 'added by the compiler: builds the base part before the body runs',
    'call-base-destructor': 'added by the compiler: destroys the base part after the body has run',
    'call-scope-end': 'added by the compiler: a’s scope ends here',
    provenance:
      'The steps were recorded by {debugger} from a -O0 -g build of this main.cpp ({compiler}). The page also runs the same main.cpp, compiled to WebAssembly: it wrote {bytes} bytes and ended with status {status}.',
    loadFailed: 'The program could not be loaded or run: {reason}',
    moduleDiffers:
      'The program compiled to WebAssembly did not do what the recorded run did: it wrote “{output}” and ended with status {status}.',
    start: 'main() has begun. Its first line declares a, an Absolwent: declaring it is what calls its constructor.',
    declaredCallsBase:
      'main builds a: {function} is entered, and before its body runs it builds its base part: it calls {next}.',
    declaredNoBase: 'main builds a: {function} is entered; {layer} has no base class, so its body runs at once.',
    baseConstructorCallsBase:
      'Before the body of {caller} runs, the compiler calls {function} to build the {layer} part. It too builds its own base part first: it calls {next}.',
    baseConstructorNoBase:
      'Before the body of {caller} runs, the compiler calls {function} to build the {layer} part. {layer} has no base class, so its initialiser and its body run now. Every layer of a is being built, and none is finished yet.',
    constructorReturned:
      '{returned} has returned: the {returnedLayer} layer is built and its message is written. Now the body of {function} runs and writes its own.',
    objectBuilt:
      '{returned} has returned: a is built, from the base layer up. a’s scope ends at this brace, so here the compiler calls {next}.',
    scopeEndCallsBase:
      '{function} is entered. A destructor’s body runs first, while the layers beneath are still whole: it writes its message, and only then does the compiler call {next}.',
    scopeEndNoBase: '{function} is entered: its body runs, and {layer} has no base class to destroy after it.',
    baseDestructorCallsBase:
      'The body of {caller} has run, so the compiler calls {function} to destroy the {layer} part. Again the body comes first, then {next}.',
    baseDestructorNoBase:
      'The body of {caller} has run, so the compiler calls {function} to destroy the {layer} part, the last one: {layer} has no base class.',
    objectGone: '{returned} has returned, and so have the destructors that called it: a is gone, the most derived layer first.',
    flushNext:
      'All {bytes} bytes written so far still wait in std::cout’s buffer; none has reached standard output. This line’s std::fflush hands them on.',
    flushed: 'std::fflush has handed all {bytes} bytes to standard output, and the buffer is empty.',
    line: 'Line {line} runs next.',
    end: 'main() ends here, and the process exits with status {status}.',
  },
};
