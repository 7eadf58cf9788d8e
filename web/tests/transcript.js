// Everything that a successful run of osoba writes, and where the tests find
// what they test; the paths come from CTest.
export const transcript =
  '\nKonstruktor Osoba()' +
  '\nKonstruktor Student()' +
  '\nKonstruktor Absolwent()' +
  '\nDestruktor ~Absolwent()' +
  '\nDestruktor ~Student()' +
  '\nDestruktor ~Osoba()';

export const {
  OSOBA_MODULE: modulePath,
  OSOBA_PAGE: pagePath,
  OSOBA_TRACE: tracePath,
  OSOBA_SOURCE: sourcePath,
  OSOBA_GDB: gdbPath,
  OSOBA_DEBUG_PROGRAM: debugProgram,
} = process.env;
