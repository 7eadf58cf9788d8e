// Every word that the page says, in each of its languages, under the same
// keys. A sentence's {name} is filled in with the value of that name: a
// function, a layer, a line, a count of bytes.
export const words = {
  en: {
    language: 'Language',
    otherLanguage: 'Polski',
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
  pl: {
    language: 'Język',
    otherLanguage: 'English',
    title: 'osoba: kolejność, w jakiej C++ buduje i niszczy obiekt',
    intro:
      'Jeden obiekt trzypoziomowej hierarchii klas, zbudowany i zniszczony. Przejdź przez przebieg programu tak, jak widzi go debuger: kto kogo wywołuje, na której warstwie obiektu pracuje każdy konstruktor i destruktor i gdzie czeka tekst, zanim trafi na standardowe wyjście.',
    controls: 'Przebieg',
    back: 'Wstecz',
    step: 'Krok',
    run: 'Do końca',
    reset: 'Od początku',
    loading: 'Wczytywanie programu…',
    position: 'Zatrzymanie {number} z {count}',
    sourceNote: 'Podświetlony: wiersz, który zaraz się wykona. Z paskiem po lewej: wiersz, który właśnie się wykonał.',
    stackTitle: 'Stos wywołań',
    objectTitle: 'Obiekt a',
    outputTitle: 'Standardowe wyjście',
    bufferedNote:
      'Zacieniony tekst został już zapisany do std::cout, ale wciąż czeka w jego buforze: nie trafił jeszcze na standardowe wyjście.',
    atLine: 'wiersz {line}',
    thisLayer: 'this → część {layer} obiektu a',
    'state-not-built': 'niezbudowana',
    'state-being-built': 'w budowie',
    'state-built': 'zbudowana',
    'state-being-torn-down': 'w trakcie niszczenia',
    'state-gone': 'zniszczona',
    notSet: 'nieustawione',
    'call-declared': 'wywołany przez deklarację a',
    'call-base-constructor': 'dodane przez kompilator: buduje część bazową, zanim wykona się ciało',
    'call-base-destructor': 'dodane przez kompilator: niszczy część bazową, gdy ciało już się wykonało',
    'call-scope-end': 'dodane przez kompilator: tu kończy się zasięg a',
    provenance:
      'Kroki nagrał {debugger} z kompilacji -O0 -g tego pliku main.cpp ({compiler}). Strona uruchamia też ten sam main.cpp skompilowany do WebAssembly: wypisał {bytes} B i zakończył się kodem wyjścia {status}.',
    loadFailed: 'Nie udało się wczytać ani uruchomić programu: {reason}',
    moduleDiffers:
      'Program skompilowany do WebAssembly nie zrobił tego, co nagrany przebieg: wypisał „{output}” i zakończył się kodem wyjścia {status}.',
    start: 'Funkcja main() się zaczęła. Jej pierwszy wiersz deklaruje a, obiekt klasy Absolwent: to właśnie deklaracja wywołuje jego konstruktor.',
    declaredCallsBase:
      'main buduje a: wchodzimy do {function}, a zanim wykona się jego ciało, buduje on swoją część bazową: wywołuje {next}.',
    declaredNoBase: 'main buduje a: wchodzimy do {function}; {layer} nie ma klasy bazowej, więc jego ciało wykonuje się od razu.',
    baseConstructorCallsBase:
      'Zanim wykona się ciało {caller}, kompilator wywołuje {function}, by zbudować część {layer}. On też najpierw buduje swoją część bazową: wywołuje {next}.',
    baseConstructorNoBase:
      'Zanim wykona się ciało {caller}, kompilator wywołuje {function}, by zbudować część {layer}. {layer} nie ma klasy bazowej, więc teraz wykonują się jego inicjalizator i ciało. Każda warstwa a jest w budowie i żadna nie jest jeszcze gotowa.',
    constructorReturned:
      '{returned} zakończył działanie: warstwa {returnedLayer} jest zbudowana, a jej komunikat wypisany. Teraz wykonuje się ciało {function} i wypisuje własny.',
    objectBuilt:
      '{returned} zakończył działanie: a jest zbudowany, od warstwy bazowej w górę. Przy tej klamrze kończy się zasięg a, więc tutaj kompilator wywołuje {next}.',
    scopeEndCallsBase:
      'Wchodzimy do {function}. Najpierw wykonuje się ciało destruktora, póki warstwy pod nim są jeszcze całe: wypisuje komunikat i dopiero potem kompilator wywołuje {next}.',
    scopeEndNoBase: 'Wchodzimy do {function}: wykonuje się jego ciało, a {layer} nie ma klasy bazowej, którą trzeba by potem zniszczyć.',
    baseDestructorCallsBase:
      'Ciało {caller} już się wykonało, więc kompilator wywołuje {function}, by zniszczyć część {layer}. Znów najpierw ciało, potem {next}.',
    baseDestructorNoBase:
      'Ciało {caller} już się wykonało, więc kompilator wywołuje {function}, by zniszczyć część {layer}, ostatnią: {layer} nie ma klasy bazowej.',
    objectGone:
      '{returned} zakończył działanie, a wraz z nim destruktory, które go wywołały: a już nie istnieje, zniszczony od warstwy najbardziej pochodnej.',
    flushNext:
      'Wszystko, co dotąd zapisano ({bytes} B), wciąż czeka w buforze std::cout; nic nie trafiło jeszcze na standardowe wyjście. std::fflush w tym wierszu przekazuje to dalej.',
    flushed: 'std::fflush przekazał wszystkie {bytes} B na standardowe wyjście, a bufor jest pusty.',
    line: 'Następny wykona się wiersz {line}.',
    end: 'Tu kończy się main(), a proces kończy się kodem wyjścia {status}.',
  },
};
