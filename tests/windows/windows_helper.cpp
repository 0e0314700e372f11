// What the end-to-end tests of peldra.exe need done inside wine itself:
//
//   windows_helper hold FILE   opens FILE for writing, sharing it with
//                              readers only, says "held" on standard output
//                              and keeps it open until standard input ends
//   windows_helper modes       prints the console's input and output modes
//                              and whether its cursor is shown, on one line
//   windows_helper line PORT   prints a serial line's settings as Windows
//                              tells them (GetCommState), on one line
//   windows_helper draw [api]  draws a known screen through the console
//                              layer, with sequences where the console
//                              layer takes them or with the console's own
//                              calls, says which, then waits for a key and
//                              prints it
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/windows/win32_console.h"

namespace {

// Rows 1 to 5 numbered, the first four scrolled up once (row 4 blank, row
// 5 kept), the tail of row 2 cleared, a box written in row 4 and the
// cursor hidden; then the key typed, as bytes in hexadecimal, on row 6.
int Draw(bool sequences) {
    peldra::platform::Win32Console console;
    if (!console.Open(true, true, sequences)) return 1;
    console.MoveCursor(1, 1);
    for (int row = 1; row <= 5; ++row) {
        console.MoveCursor(row, 1);
        console.Put("row " + std::to_string(row) + " of the screen");
    }
    console.ScrollUp(1, 4);
    console.MoveCursor(2, 6);
    console.ClearToEndOfRow();
    console.MoveCursor(4, 3);
    console.Put("\xE2\x96\xA0 box");
    console.ShowCursor(false);
    console.MoveCursor(6, 1);
    console.Put(console.Sequences() ? "drawn with sequences" : "drawn with the console's calls");
    console.Flush();
    std::string keys;
    while (keys.empty()) {
        console.TakeInput(keys);
        if (keys.empty()) console.WaitForInput(INFINITE);
    }
    std::string shown = "key";
    for (const unsigned char byte : keys) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", byte);
        shown += hex;
    }
    console.MoveCursor(7, 1);
    console.Put(shown);
    console.Flush();
    console.Restore();
    return 0;
}

}  // namespace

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
    if (argc == 3 && std::wcscmp(argv[1], L"line") == 0) {
        const HANDLE line = ::CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        DCB settings{};
        settings.DCBlength = sizeof settings;
        if (line == INVALID_HANDLE_VALUE || !::GetCommState(line, &settings)) {
            std::printf("no line: %lu\n", ::GetLastError());
            return 1;
        }
        std::printf("speed %lu data %u parity %u stop %u binary %u xon/xoff %u/%u cts %u dsr %u dtr %u rts %u\n",
                    settings.BaudRate, settings.ByteSize, settings.Parity, settings.StopBits, settings.fBinary,
                    settings.fOutX, settings.fInX, settings.fOutxCtsFlow, settings.fOutxDsrFlow, settings.fDtrControl,
                    settings.fRtsControl);
        ::CloseHandle(line);
        return 0;
    }
    if (argc >= 2 && std::wcscmp(argv[1], L"draw") == 0) return Draw(!(argc == 3 && std::wcscmp(argv[2], L"api") == 0));
    std::fprintf(stderr, "usage: windows_helper hold FILE | modes | line PORT | draw [api]\n");
    return 2;
}
