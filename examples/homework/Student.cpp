/*
 * Layers the index number's messages over those of Osoba.
 */
#include "Student.h"

Student::Student(const std::string& imie, int indeks) : Osoba(imie), indeks_(indeks) {
    std::cout << "Student nr " << indeks_ << " zapisany\n";
}

Student::~Student() {
    std::cout << "Student nr " << indeks_ << " skreslony\n";
}

void Student::przedstaw() const {
    // The qualified call bypasses virtual dispatch; unqualified, it would recurse endlessly.
    Osoba::przedstaw();
    std::cout << "Mam indeks " << indeks() << '\n';
}
