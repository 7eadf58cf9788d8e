#include "process.hpp"

#include <array>
#include <stdexcept>
#include <string>
#include <system_error>

#include <windows.h>

// Windows has no fork: the child gets its standard handles through
// CreateProcess. Every handle is made non-inheritable, and only the three
// meant for the child are made inheritable just before it starts, so that it
// never holds, say, the read end of its own output pipe.

namespace {

// Where the Full case writes. Wine maps the Unix device through the drive of
// the current folder; Windows itself has none and skips that case.
constexpr const char* kFullDevice = "/dev/full";

// The status of a child that ran out of time, as timeout(1) has it.
constexpr UINT kTimedOut = 124;

[[noreturn]] void fail(const char* what)
{
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

void close_handle(HANDLE& handle)
{
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
    handle = nullptr;
}

struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
};

Pipe make_pipe()
{
    Pipe p;
    if (CreatePipe(&p.read, &p.write, nullptr, 0) == 0) {
        fail("CreatePipe");
    }
    return p;
}

HANDLE open_file(const char* path, DWORD access, DWORD disposition, DWORD flags)
{
    const HANDLE handle =
        CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        fail(path);
    }
    return handle;
}

HANDLE temporary_file()
{
    std::array<char, MAX_PATH + 1> folder{};
    std::array<char, MAX_PATH + 1> path{};
    if (GetTempPathA(static_cast<DWORD>(folder.size()), folder.data()) == 0 ||
        GetTempFileNameA(folder.data(), "oso", 0, path.data()) == 0) {
        fail("temporary file");
    }
    return open_file(path.data(), GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
}

std::string drain(HANDLE handle)
{
    std::string text;
    std::array<char, 4096> chunk{};
    DWORD n = 0;
    // Ends at the end of a file, or with ERROR_BROKEN_PIPE once a pipe's
    // last writer has gone.
    while (ReadFile(handle, chunk.data(), static_cast<DWORD>(chunk.size()), &n, nullptr) != 0 &&
           n > 0) {
        text.append(chunk.data(), n);
    }
    return text;
}

// One argument as the C runtime's command-line parser reads it back.
std::string quoted(const std::string& arg)
{
    std::string result = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        result.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        result += c;
    }
    result.append(2 * backslashes, '\\');
    return result + '"';
}

void inherit(HANDLE handle)
{
    if (handle != nullptr &&
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) == 0) {
        fail("SetHandleInformation");
    }
}

}  // namespace

Outcome run(const Launch& launch)
{
    if (launch.in == Input::Terminal || launch.out == Output::Terminal) {
        throw std::invalid_argument("no terminal tests on Windows");
    }

    std::string command_line;
    for (const char* word : kOsobaCommand) {
        command_line += quoted(word) + ' ';
    }
    for (const std::string& arg : launch.args) {
        command_line += quoted(arg) + ' ';
    }

    // An environment block: NUL-terminated entries, then one more NUL.
    std::string environment;
    if (launch.env) {
        for (const std::string& entry : *launch.env) {
            environment += entry + '\0';
        }
        environment += std::string(environment.empty() ? 2 : 1, '\0');
    }

    HANDLE in = nullptr;  // the child's handles; nullptr for a closed stream
    HANDLE out = nullptr;
    HANDLE in_writer = nullptr;  // held by us so that standard input never ends
    HANDLE out_reader = nullptr;
    Pipe err = make_pipe();

    switch (launch.in) {
    case Input::Empty:
        in = open_file("NUL", GENERIC_READ, OPEN_EXISTING, 0);
        break;
    case Input::IdlePipe: {
        const Pipe p = make_pipe();
        in = p.read;
        in_writer = p.write;
        break;
    }
    case Input::Closed:
    case Input::Terminal:
        break;
    }

    switch (launch.out) {
    case Output::Pipe: {
        const Pipe p = make_pipe();
        out = p.write;
        out_reader = p.read;
        break;
    }
    case Output::File:
        // The child shares this handle's file position; it is rewound below.
        out = temporary_file();
        out_reader = out;
        break;
    case Output::Full:
        out = open_file(kFullDevice, GENERIC_WRITE, OPEN_EXISTING, 0);
        break;
    case Output::Widowed: {
        Pipe p = make_pipe();
        close_handle(p.read);
        out = p.write;
        break;
    }
    case Output::Closed:
    case Output::Terminal:
        break;
    }

    inherit(in);
    inherit(out);
    inherit(err.write);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err.write;
    PROCESS_INFORMATION child{};
    const BOOL started =
        CreateProcessA(kOsobaCommand[0], command_line.data(), nullptr, nullptr, TRUE, 0,
                       launch.env ? environment.data() : nullptr, nullptr, &startup, &child);
    const DWORD start_error = GetLastError();
    close_handle(in);
    if (launch.out != Output::File) {
        close_handle(out);
    }
    close_handle(err.write);
    if (started == 0) {
        SetLastError(start_error);
        fail("CreateProcess");
    }
    close_handle(child.hThread);

    // The child writes a few hundred bytes at most, which any pipe holds, so
    // it can be waited for before its output is read.
    if (WaitForSingleObject(child.hProcess, kRunSeconds * 1000) != WAIT_OBJECT_0) {
        TerminateProcess(child.hProcess, kTimedOut);
        WaitForSingleObject(child.hProcess, INFINITE);
    }
    DWORD exit_code = 0;
    GetExitCodeProcess(child.hProcess, &exit_code);
    close_handle(child.hProcess);
    close_handle(in_writer);

    Outcome outcome;
    outcome.exit_status = static_cast<int>(exit_code);
    if (launch.out == Output::File) {
        SetFilePointer(out_reader, 0, nullptr, FILE_BEGIN);
    }
    if (out_reader != nullptr) {
        outcome.out = drain(out_reader);
        close_handle(out_reader);
    }
    outcome.err = drain(err.read);
    close_handle(err.read);
    return outcome;
}

bool have_full_device()
{
    HANDLE device = CreateFileA(kFullDevice, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    const bool found = device != INVALID_HANDLE_VALUE;
    close_handle(device);
    return found;
}
