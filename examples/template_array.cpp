// A class template's array member lives and dies with it
#include <iostream>

class Zadanie {
public:
    int numer;
    Zadanie() : numer(0) { std::cout << "Zadanie()\n"; }
    ~Zadanie() { std::cout << "~Zadanie(" << numer << ")\n"; }
};

template <typename T, int N>
class Kolejka {
public:
    // All N elements are default-constructed before the constructor's body runs, so T needs a
    // default constructor.
    T dane_[N];
    int ile_ = 0;
    Kolejka() { std::cout << "Kolejka()\n"; }
    ~Kolejka() { std::cout << "~Kolejka()\n"; }
    // Fills the next slot, renumbering an existing element; at most N calls fit.
    void dodaj(int numer) { dane_[ile_++].numer = numer; }
};

int main()
{
    Kolejka<Zadanie, 2> kolejka;
    kolejka.dodaj(7);
    kolejka.dodaj(8);
    return 0;
}
