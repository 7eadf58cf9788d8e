#ifndef OSOBA_TESTS_TRANSCRIPT_HPP
#define OSOBA_TESTS_TRANSCRIPT_HPP

#include <cstddef>
#include <string>

// Everything that one Absolwent, built and destroyed, writes: so, also the
// whole output of a successful run.
inline const std::string kTranscript = "\nKonstruktor Osoba()"
                                       "\nKonstruktor Student()"
                                       "\nKonstruktor Absolwent()"
                                       "\nDestruktor ~Absolwent()"
                                       "\nDestruktor ~Student()"
                                       "\nDestruktor ~Osoba()";

// The text as a terminal, or the C runtime's text mode on Windows, delivers
// it: each line feed after a carriage return.
inline std::string with_crlf(const std::string& text)
{
    std::string result;
    for (const char c : text) {
        result += c == '\n' ? "\r\n" : std::string(1, c);
    }
    return result;
}

// The bytes that a run leaves in a file or a pipe, and how a line ends there.
#ifdef _WIN32
inline const std::string kOutput = with_crlf(kTranscript);
constexpr std::size_t kOutputBytes = 138;
inline const std::string kLineEnd = "\r\n";
#else
inline const std::string kOutput = kTranscript;
constexpr std::size_t kOutputBytes = 132;
inline const std::string kLineEnd = "\n";
#endif

#endif
