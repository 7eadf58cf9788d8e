// Virtual bases: the shared base is built once, first
#include <iostream>

class Osoba {
public:
    int id;
    explicit Osoba(int i) : id(i) { std::cout << "Osoba\n"; }
    ~Osoba() { std::cout << "~Osoba\n"; }
};

class Student : public virtual Osoba {
public:
    Student() : Osoba(1) { std::cout << "Student\n"; }
    ~Student() { std::cout << "~Student\n"; }
};

class Pracownik : public virtual Osoba {
public:
    Pracownik() : Osoba(2) { std::cout << "Pracownik\n"; }
    ~Pracownik() { std::cout << "~Pracownik\n"; }
};

class Doktorant : public Student, public Pracownik {
public:
    // The most derived class initialises the virtual base, so Osoba(3) runs and the initialisers
    // Osoba(1) and Osoba(2) are skipped: id is 3. Without it the class would not compile, as Osoba
    // has no default constructor.
    Doktorant() : Osoba(3) { std::cout << "Doktorant\n"; }
    ~Doktorant() { std::cout << "~Doktorant\n"; }
};

int main()
{
    Doktorant d;
    std::cout << "id " << d.id << "\n";
    return 0;
}
