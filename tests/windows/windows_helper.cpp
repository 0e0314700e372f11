// What the end-to-end tests of peldra.exe need done inside wine itself:
//
//   windows_helper hold FILE   opens FILE for writing, sharing it with
//                              readers only, says "held" on standard output
//                              and keeps it open until standard input ends
//   windows_helper modes       prints the console's input and output modes
//                              and whether its cursor is shown, on one line
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wcscmp(argv[1], L"hold") == 0) {
        const HANDLE file = ::CreateFileW(argv[2], GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            std::printf("cannot open: %lu\n", ::GetLastError());
            return 1;
        }
        std::printf("held\n");
        std::fflush(stdout);
        char byte = 0;
        DWORD got = 0;
        const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
        while (::ReadFile(input, &byte, 1, &got, nullptr) && got == 1) {
        }
        ::CloseHandle(file);
        return 0;
    }
    if (argc == 2 && std::wcscmp(argv[1], L"modes") == 0) {
        const HANDLE input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, OPEN_EXISTING, 0, nullptr);
        const HANDLE output = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD input_mode = 0;
        DWORD output_mode = 0;
        CONSOLE_CURSOR_INFO cursor{};
        if (!::GetConsoleMode(input, &input_mode) || !::GetConsoleMode(output, &output_mode) ||
            !::GetConsoleCursorInfo(output, &cursor)) {
            std::printf("no console: %lu\n", ::GetLastError());
            return 1;
        }
        std::printf("input %04lx output %04lx cursor %s %lu\n", input_mode, output_mode,
                    cursor.bVisible ? "shown" : "hidden", cursor.dwSize);
        return 0;
    }
    std::fprintf(stderr, "usage: windows_helper hold FILE | modes\n");
    return 2;
}
