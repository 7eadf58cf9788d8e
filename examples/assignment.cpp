// A longer program, as an assignment: a class register with its pupils
#include <iostream>
#include <string>
#include <vector>

class Ocena {
public:
    int wartosc;
    explicit Ocena(int w) : wartosc(w) {}
};

class Uczen {
public:
    std::string imie;
    std::vector<Ocena> oceny;

    explicit Uczen(const std::string& i) : imie(i) { std::cout << "Uczen " << imie << "\n"; }
    // Declaring a copy constructor suppresses the implicit move, so a growing vector copies its
    // pupils and prints "kopia" for each.
    Uczen(const Uczen& u) : imie(u.imie), oceny(u.oceny) { std::cout << "kopia " << imie << "\n"; }
    ~Uczen() { std::cout << "~Uczen " << imie << "\n"; }

    void dodaj(int wartosc) { oceny.emplace_back(wartosc); }

    void wypisz() const
    {
        std::cout << imie << ":";
        for (const Ocena& o : oceny)
            std::cout << " " << o.wartosc;
        std::cout << " (" << srednia() << ")\n";
    }

    double srednia() const
    {
        if (oceny.empty())
            return 0;
        int suma = 0;
        for (const Ocena& o : oceny)
            suma += o.wartosc;
        // The cast forces floating division: Olek's 14 / 4 gives 3.5, where integers would give 3.
        return static_cast<double>(suma) / oceny.size();
    }
};

class Dziennik {
public:
    std::vector<Uczen> uczniowie;

    // Room for four pupils keeps the references returned by zapisz() valid; a fifth would
    // reallocate the vector and leave them dangling.
    Dziennik() { uczniowie.reserve(4); }

    Uczen& zapisz(const std::string& imie)
    {
        uczniowie.emplace_back(imie);
        return uczniowie.back();
    }

    // Returns null for an empty register. The strict comparison keeps the earlier pupil on a tie,
    // and the pointer refers into uczniowie, so it lasts only as long as that element stays put.
    const Uczen* najlepszy() const
    {
        const Uczen* wynik = nullptr;
        for (const Uczen& u : uczniowie)
            if (wynik == nullptr || u.srednia() > wynik->srednia())
                wynik = &u;
        return wynik;
    }
};

int main()
{
    Dziennik dziennik;
    Uczen& ala = dziennik.zapisz("Ala");
    ala.dodaj(5);
    ala.dodaj(4);
    Uczen& olek = dziennik.zapisz("Olek");
    for (int w = 2; w <= 5; ++w)
        olek.dodaj(w);
    Uczen& ewa = dziennik.zapisz("Ewa");
    for (int w = 6; w >= 4; --w)
        ewa.dodaj(w);
    Uczen& jan = dziennik.zapisz("Jan");
    for (int w = 3; w <= 5; ++w)
        jan.dodaj(w);
    for (const Uczen& u : dziennik.uczniowie)
        u.wypisz();
    // With averages 4.5, 3.5, 5 and 4 this copies Ewa, printing "kopia Ewa"; the copy is destroyed
    // before the register.
    Uczen wzor = *dziennik.najlepszy();
    std::cout << "najlepsza: " << wzor.imie << "\n";
    return 0;
}
