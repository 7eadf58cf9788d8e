// A vector of std::unique_ptr owns what its pointers point to
#include <iostream>
#include <memory>
#include <vector>

class Zwierze {
public:
    // The unique_ptr deletes through Zwierze*, so this must be virtual for ~Kot to run.
    virtual ~Zwierze() { std::cout << "~Zwierze\n"; }
    virtual void glos() const { std::cout << "...\n"; }
};

class Kot : public Zwierze {
public:
    Kot() { std::cout << "Kot\n"; }
    ~Kot() override { std::cout << "~Kot\n"; }
    void glos() const override { std::cout << "miau\n"; }
};

int main()
{
    std::vector<std::unique_ptr<Zwierze>> zwierzeta;
    zwierzeta.push_back(std::make_unique<Kot>());
    for (const auto& z : zwierzeta)
        z->glos();
    // Destroys the cat at once: "~Kot" and "~Zwierze" print before "koniec main", not at the end
    // of main.
    zwierzeta.clear();
    std::cout << "koniec main\n";
    return 0;
}
