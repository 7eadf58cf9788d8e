// Returned by value: built straight in the caller's object
#include <iostream>

class Punkt {
public:
    int x, y;
    Punkt(int a, int b) : x(a), y(b) { std::cout << "Punkt(" << x << ", " << y << ")\n"; }
    Punkt(const Punkt& p) : x(p.x), y(p.y) { std::cout << "kopia\n"; }
    ~Punkt() { std::cout << "~Punkt(" << x << ", " << y << ")\n"; }
};

Punkt utworz(int x, int y)
{
    return Punkt(x, y);
}

Punkt srodek(const Punkt& a, const Punkt& b)
{
    Punkt wynik(0, 0);
    wynik.x = (a.x + b.x) / 2;
    wynik.y = (a.y + b.y) / 2;
    // A named local may be built directly in the caller's object, but the language does not
    // guarantee it, so "kopia" can appear here.
    return wynik;
}

int main()
{
    Punkt p = utworz(2, 4);
    // The temporary outlives the call, dying at the semicolon; q becomes (4, 6).
    Punkt q = srodek(p, Punkt(6, 8));
    std::cout << q.x << " " << q.y << "\n";
    return 0;
}
