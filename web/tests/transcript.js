// Everything that a successful run of osoba writes, what each lesson writes,
// and where the tests find what they test; the paths come from CTest.
export const transcript =
  '\nKonstruktor Osoba()' +
  '\nKonstruktor Student()' +
  '\nKonstruktor Absolwent()' +
  '\nDestruktor ~Absolwent()' +
  '\nDestruktor ~Student()' +
  '\nDestruktor ~Osoba()';

// The bytes each lesson writes: the destructors alone where Absolwent(int)
// builds a, a Student before an Absolwent, only ~Osoba() through an Osoba*
// whose destructor is not virtual.
export const bytesWritten = {
  program: 132,
  'with-id': 66,
  'two-objects': 216,
  heap: 132,
  'base-pointer': 86,
  virtual: 132,
};

export const {
  OSOBA_MODULE: modulePath,
  OSOBA_PAGE: pagePath,
  OSOBA_LESSONS: lessonsPath,
  OSOBA_SOURCE: sourcePath,
  OSOBA_GDB: gdbPath,
  OSOBA_PYTHON: pythonPath,
  OSOBA_RECORDER: recorderPath,
} = process.env;

/** Where the build put a lesson's source, its -O0 -g program and its recorded run. */
export const lessonFiles = (id) => ({
  source: `${lessonsPath}/${id}/main.cpp`,
  program: `${lessonsPath}/${id}/osoba-debug`,
  trace: `${lessonsPath}/${id}/trace.json`,
});
