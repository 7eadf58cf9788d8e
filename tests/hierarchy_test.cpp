/*
 * Compiles the program into the test itself and checks its class hierarchy in-process. live()
 * builds and destroys one object while CoutCapture holds std::cout, and returns the text together
 * with the id read in between. Each row of kPeople pairs a class with two instantiations of
 * live(), one for the default constructor and one for the id constructor, and PersonTest runs
 * both. EntryPoint calls the renamed main and compares its whole output.
 */
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "transcript.hpp"

// Standard headers come first so that only the program's own entry point is
// renamed; GoogleTest keeps the name main for itself.
#define main osoba_main
#include "main.cpp"
#undef main

namespace {

static_assert(!std::is_convertible_v<int, Osoba> && !std::is_convertible_v<int, Student> &&
                  !std::is_convertible_v<int, Absolwent>,
              "the id constructors are explicit");
static_assert(std::is_convertible_v<Absolwent*, Student*> &&
                  std::is_convertible_v<Student*, Osoba*>,
              "inheritance is public");
static_assert(sizeof(Absolwent) == sizeof(int) && !std::has_virtual_destructor_v<Osoba>,
              "an object holds idOsoby and nothing else: no virtual table");

// Routes std::cout into a string for as long as it lives.
class CoutCapture {
public:
    CoutCapture() : saved_(std::cout.rdbuf(text_.rdbuf())) {}
    ~CoutCapture() { std::cout.rdbuf(saved_); }
    CoutCapture(const CoutCapture&) = delete;
    CoutCapture& operator=(const CoutCapture&) = delete;

    std::string text() const { return text_.str(); }

private:
    // Must stay declared before saved_: members are initialized in declaration order, and
    // initializing saved_ already hands this stream's buffer to std::cout.
    std::ostringstream text_;
    std::streambuf* saved_;
};

struct Lifetime {
    std::string output;
    int id;  // idOsoby as seen while the object was alive
};

// Builds a T in storage full of junk, so that an idOsoby left unset shows.
template <class T, class... Args>
Lifetime live(Args... args)
{
    CoutCapture capture;
    constexpr unsigned char kJunk = 0xA5;
    alignas(T) std::array<unsigned char, sizeof(T)> storage{};
    std::memset(storage.data(), kJunk, storage.size());
    T* person = new (storage.data()) T(args...);
    const int id = person->idOsoby;
    person->~T();
    // Read after the explicit destructor call, so the text includes the Destruktor lines; storage
    // is only bytes and would never destroy the T itself.
    return {capture.text(), id};
}

struct PersonCase {
    const char* name;
    Lifetime (*by_default)();
    Lifetime (*by_id)(int);
    std::string transcript;
    // A second check, written apart from the text: Osoba's two lines of 20 bytes, line feed
    // included, give 40, and Student adds 22 + 22 for 84.
    std::size_t length;
};

void PrintTo(const PersonCase& c, std::ostream* os) { *os << c.name; }

const PersonCase kPeople[] = {
    {"Osoba", live<Osoba>, live<Osoba, int>,
     "\nKonstruktor Osoba()"
     "\nDestruktor ~Osoba()",
     40},
    {"Student", live<Student>, live<Student, int>,
     "\nKonstruktor Osoba()"
     "\nKonstruktor Student()"
     "\nDestruktor ~Student()"
     "\nDestruktor ~Osoba()",
     84},
    {"Absolwent", live<Absolwent>, live<Absolwent, int>, kTranscript, 132},
};

class PersonTest : public testing::TestWithParam<PersonCase> {};

TEST_P(PersonTest, DefaultLifetimeAnnouncesEveryLayerAndZeroesId)
{
    const PersonCase& person = GetParam();
    const Lifetime seen = person.by_default();
    EXPECT_EQ(seen.output, person.transcript);
    EXPECT_EQ(seen.output.size(), person.length);
    EXPECT_EQ(seen.id, 0);
}

// The expected text is the default transcript cut at its first Destruktor line; for Osoba, find
// gives 20 and the last 20 bytes remain.
TEST_P(PersonTest, IdConstructorPassesIdDownSilently)
{
    const PersonCase& person = GetParam();
    const Lifetime seen = person.by_id(7);
    EXPECT_EQ(seen.id, 7);
    // The id constructors write nothing; only the destructors speak.
    EXPECT_EQ(seen.output, person.transcript.substr(person.transcript.find("\nDestruktor")));
}

INSTANTIATE_TEST_SUITE_P(Hierarchy, PersonTest, testing::ValuesIn(kPeople),
                         [](const testing::TestParamInfo<PersonCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(EntryPoint, WritesWholeTranscriptAndReturnsZero)
{
    CoutCapture capture;
    // Only std::cout is redirected: the fflush and ferror calls inside still act on the process's
    // real stdout.
    EXPECT_EQ(osoba_main(), 0);
    EXPECT_EQ(capture.text(), kTranscript);
}

}  // namespace
