// Shapes by pointer: a virtual call goes by the object's class
#include <iostream>
#include <vector>

class Figura {
public:
    // Virtual so that delete through a Figura* runs the derived destructor first.
    virtual ~Figura() { std::cout << "~Figura\n"; }
    virtual double pole() const = 0;
};

class Kolo : public Figura {
public:
    double r;
    explicit Kolo(double promien) : r(promien) { std::cout << "Kolo\n"; }
    ~Kolo() override { std::cout << "~Kolo\n"; }
    double pole() const override { return 3.14 * r * r; }
};

class Kwadrat : public Figura {
public:
    double a;
    explicit Kwadrat(double bok) : a(bok) { std::cout << "Kwadrat\n"; }
    // With no destructor written here, deleting a Kwadrat prints just "~Figura".
    double pole() const override { return a * a; }
};

int main()
{
    std::vector<Figura*> figury;
    figury.push_back(new Kolo(1));
    figury.push_back(new Kwadrat(2));
    double suma = 0;
    for (Figura* f : figury)
        suma += f->pole();
    // 3.14 * 1 * 1 + 2 * 2 gives 7.14.
    std::cout << "suma " << suma << "\n";
    // The vector holds plain pointers and would free none of the shapes itself.
    for (Figura* f : figury)
        delete f;
    return 0;
}
