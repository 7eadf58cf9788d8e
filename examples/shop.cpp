// A class that holds its objects in a std::vector
#include <iostream>
#include <string>
#include <vector>

class Produkt {
public:
    std::string nazwa;
    int cena;
    Produkt(std::string n, int c) : nazwa(n), cena(c) { std::cout << "Produkt " << nazwa << "\n"; }
    Produkt(const Produkt& p) : nazwa(p.nazwa), cena(p.cena) { std::cout << "kopia " << nazwa << "\n"; }
    ~Produkt() { std::cout << "~Produkt " << nazwa << "\n"; }
    // Integer arithmetic drops the fraction of the discount: 5 at 20 percent loses 1 and becomes
    // 4, while a price of 4 would lose 0.
    void obniz(int procent) { cena -= cena * procent / 100; }
};

class Sklep {
public:
    std::vector<Produkt> produkty_;
    void dodaj(const std::string& nazwa, int cena)
    {
        produkty_.emplace_back(nazwa, cena);
    }
    void pokaz() const
    {
        for (const Produkt& p : produkty_)
            std::cout << p.nazwa << ": " << p.cena << "\n";
    }
};

int main()
{
    Sklep sklep;
    // Reserved before the first dodaj(), so adding "mleko" does not reallocate; otherwise "chleb"
    // would be copied to new storage, printing "kopia chleb".
    sklep.produkty_.reserve(2);
    sklep.dodaj("chleb", 5);
    sklep.dodaj("mleko", 4);
    sklep.produkty_[0].obniz(20);
    sklep.pokaz();
    return 0;
}
