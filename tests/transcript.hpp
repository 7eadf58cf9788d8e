#ifndef OSOBA_TESTS_TRANSCRIPT_HPP
#define OSOBA_TESTS_TRANSCRIPT_HPP

#include <string>

// Everything that one Absolwent, built and destroyed, writes: so, also the
// whole output of a successful run.
inline const std::string kTranscript = "\nKonstruktor Osoba()"
                                       "\nKonstruktor Student()"
                                       "\nKonstruktor Absolwent()"
                                       "\nDestruktor ~Absolwent()"
                                       "\nDestruktor ~Student()"
                                       "\nDestruktor ~Osoba()";

#endif
