"""A function told from its name as GDB gives it, templates and parameters
with :: of their own included."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from osoba_lesson.functions import name_parts, role_of  # noqa: E402

CASES = [
    ('main()', ['main'], 'function'),
    ('Osoba::Osoba(int)', ['Osoba', 'Osoba'], 'constructor'),
    ('Student::~Student()', ['Student', '~Student'], 'destructor'),
    ('Konto::Konto(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&, double)',
     ['Konto', 'Konto'], 'constructor'),
    ('ns::Para<int, std::vector<int, std::allocator<int> > >::~Para()', ['ns', 'Para<int, std::vector<int, std::allocator<int> > >', '~Para'], 'destructor'),
    ('Samochod::jedz(int)', ['Samochod', 'jedz'], 'function'),
    ('_GLOBAL__sub_I_g()', ['_GLOBAL__sub_I_g'], 'function'),
]


class Functions(unittest.TestCase):
    def test_names_and_roles(self):
        for function, parts, role in CASES:
            with self.subTest(function):
                self.assertEqual(name_parts(function), parts)
                self.assertEqual(role_of(function), role)


if __name__ == '__main__':
    unittest.main()
