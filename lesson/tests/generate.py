"""Small C++ programs of a course's constructs, each made from a seed and the
same for the same seed: classes with a base and members, raw and smart
pointers, swap, reset, release and std::move, a vector of owners, a weak_ptr,
two plain pointers to one object, parameters and returns by value, exceptions,
an array of numbers from new[] and a pointer into it.
    python3 -m tests.generate SEED     prints the program of SEED"""
import random
import sys

CLASSES = '''#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct Czesc {
    int n;
    explicit Czesc(int k) : n(k) { std::cout << "Czesc " << n << "\\n"; }
    ~Czesc() { std::cout << "~Czesc " << n << "\\n"; }
};

class Baza {
public:
    explicit Baza(int k) : id(k) { std::cout << "Baza " << id << "\\n"; }
    Baza(const Baza& inna) : id(inna.id) { std::cout << "kopia Baza " << id << "\\n"; }
    VIRTUAL~Baza() { std::cout << "~Baza " << id << "\\n"; }
    int id;
};

class Pochodna : public Baza {
public:
    explicit Pochodna(int k) : Baza(k), czesc(k * 10)OWNED { std::cout << "Pochodna " << id << "\\n"; }
    ~Pochodna() { std::cout << "~Pochodna " << id << "\\n"; }
    Czesc czesc;
    MEMBER
};

void pokaz(Baza b)
{
    std::cout << "pokaz " << b.id << "\\n";
}

std::unique_ptr<Baza> zrob(int k)
{
    std::unique_ptr<Baza> nowa = std::make_unique<Pochodna>(k);
    return nowa;
}

std::unique_ptr<Baza> wez(std::vector<std::unique_ptr<Baza>>& kolejka)
{
    std::unique_ptr<Baza> pierwsza = std::move(kolejka[0]);
    kolejka.erase(kolejka.begin());
    return pierwsza;
}
'''


class Program:
    """main()'s statements, each chosen from what the variables made so far allow."""

    def __init__(self, seed):
        self.random = random.Random(seed)
        self.lines = []
        self.owners = []  # the std::unique_ptr<Baza> variables in main's scope
        self.objects = []  # the Pochodna variables
        self.made = 0
        self.virtual = self.random.random() < 0.8

    def number(self):
        self.made += 1
        return self.made

    def say(self, line):
        self.lines.append(f'    {line}')

    def local(self):
        n = self.number()
        self.objects.append(f'd{n}')
        self.say(f'Pochodna d{n}({n});')

    def owner(self):
        n = self.number()
        self.owners.append(f'u{n}')
        made = self.random.choice([f'std::make_unique<Pochodna>({n})', f'zrob({n})', f'std::unique_ptr<Baza>(new Pochodna({n}))'])
        self.say(f'std::unique_ptr<Baza> u{n} = {made};')

    def swap(self):
        first, second = self.random.sample(self.owners, 2)
        self.say(f'{first}.swap({second});')

    def reset(self):
        self.say(f'{self.random.choice(self.owners)}.reset(new Pochodna({self.number()}));')

    def release(self):
        owner = self.random.choice(self.owners)
        n = self.number()
        self.say(f'Baza* r{n} = {owner}.release();')
        if self.virtual:
            self.say(f'delete r{n};')
        else:
            self.say(f'delete static_cast<Pochodna*>(r{n});')

    def move(self):
        owner = self.random.choice(self.owners)
        n = self.number()
        self.owners.append(f'm{n}')
        self.say(f'std::unique_ptr<Baza> m{n} = std::move({owner});')

    def queue(self):
        n = self.number()
        self.say(f'std::vector<std::unique_ptr<Baza>> kolejka{n};')
        for _ in range(self.random.randint(1, 2)):
            self.say(f'kolejka{n}.push_back(std::make_unique<Pochodna>({self.number()}));')
        taken = self.number()
        self.owners.append(f'w{taken}')
        self.say(f'std::unique_ptr<Baza> w{taken} = wez(kolejka{n});')

    def shared(self):
        n = self.number()
        self.say(f'auto s{n} = std::make_shared<Pochodna>({n});')
        self.say(f'std::shared_ptr<Pochodna> t{n} = s{n};')
        self.say(f's{n}.reset();')

    def by_value(self):
        self.say(f'pokaz({self.random.choice(self.objects)});')

    def block(self):
        n = self.number()
        self.say('{')
        self.say(f'    Pochodna b{n}({n});')
        self.say('}')

    def throws(self):
        n = self.number()
        self.say('try {')
        self.say(f'    Pochodna p{n}({n});')
        self.say(f'    throw std::runtime_error("blad {n}");')
        self.say('} catch (const std::exception& e) {')
        self.say('    std::cout << e.what() << "\\n";')
        self.say('}')

    def reuse(self):
        n = self.number()
        self.say(f'Pochodna* p{n} = new Pochodna({n});')
        self.say(f'delete p{n};')
        self.say(f'Pochodna* q{n} = new Pochodna({self.number()});')
        self.say(f'delete q{n};')

    def alias(self):
        n = self.number()
        self.say(f'Pochodna* a{n} = new Pochodna({n});')
        self.say(f'Pochodna* b{n} = a{n};')
        self.say(f'delete a{n};')
        self.say(f'b{n} = nullptr;')

    def numbers(self):
        n = self.number()
        size = self.random.randint(1, 4)
        self.say(f'int* t{n} = new int[{size}]{{{", ".join(str(n * 10 + i) for i in range(size))}}};')
        self.say(f'int* e{n} = t{n} + {self.random.randrange(size)};')
        self.say(f'std::cout << *e{n} << "\\n";')
        self.say(f'delete[] t{n};')

    def watched(self):
        n = self.number()
        self.say(f'auto s{n} = std::make_shared<Pochodna>({n});')
        self.say(f'std::weak_ptr<Pochodna> o{n} = s{n};')
        self.say(f's{n}.reset();')
        self.say(f'std::cout << o{n}.expired() << "\\n";')

    def text(self):
        choices = [self.local, self.owner, self.queue, self.shared, self.block, self.throws, self.reuse, self.alias, self.watched, self.numbers]
        for _ in range(self.random.randint(3, 5)):
            allowed = choices + [self.swap] * (len(self.owners) > 1) + [self.reset, self.release, self.move] * bool(self.owners) \
                + [self.by_value] * bool(self.objects)
            self.random.choice(allowed)()
        member = self.random.random() < 0.5
        classes = CLASSES.replace('VIRTUAL', 'virtual ' if self.virtual else '') \
            .replace('OWNED', ', wlasna(std::make_unique<Czesc>(k + 1))' if member else '') \
            .replace('    MEMBER\n', '    std::unique_ptr<Czesc> wlasna;\n' if member else '')
        return classes + '\nint main()\n{\n' + '\n'.join(self.lines) + '\n    return 0;\n}\n'


def program(seed):
    return Program(seed).text()


if __name__ == '__main__':
    sys.stdout.write(program(int(sys.argv[1])))
