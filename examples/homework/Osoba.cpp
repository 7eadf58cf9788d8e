/*
 * Prints the base introduction, reading the name through its accessor.
 */
#include "Osoba.h"

void Osoba::przedstaw() const {
    std::cout << "Jestem " << imie() << '\n';
}
