// std::vector moves its elements when it grows
#include <iostream>
#include <vector>

class Element {
public:
    int id;
    explicit Element(int i) : id(i) { std::cout << "Element(" << id << ")\n"; }
    Element(const Element& e) : id(e.id) { std::cout << "kopia " << id << "\n"; }
    // std::vector keeps its strong exception guarantee on growth, so without noexcept it would use
    // the copy constructor here and print "kopia 1" instead of "przeniesienie 1".
    Element(Element&& e) noexcept : id(e.id) { std::cout << "przeniesienie " << id << "\n"; }
    ~Element() { std::cout << "~Element(" << id << ")\n"; }
};

int main()
{
    std::vector<Element> v;
    v.reserve(1);
    v.emplace_back(1);
    v.emplace_back(2);
    return 0;
}
