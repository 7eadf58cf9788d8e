// std::optional::emplace destroys the old value, then builds
#include <iostream>
#include <optional>

class Bilet {
public:
    int miejsce;
    explicit Bilet(int m) : miejsce(m) { std::cout << "Bilet(" << miejsce << ")\n"; }
    ~Bilet() { std::cout << "~Bilet(" << miejsce << ")\n"; }
};

int main()
{
    std::optional<Bilet> o;
    o.emplace(12);
    // The optional already holds a value, so ~Bilet(12) prints before Bilet(14), which then lasts
    // until main returns.
    o.emplace(14);
    std::cout << "koniec main\n";
    return 0;
}
