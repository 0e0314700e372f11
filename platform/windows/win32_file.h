// Files on Windows, as the text files need them: the Win32 calls behind the
// program's file interface.
//
// 1. Names go to CreateFileW as typed, in UTF-16: Windows resolves letter
//    case, "\" and "/", drive letters and "..", and opens its own device
//    names (CON, NUL, COM3:, ...) as devices.
// 2. Read: the existing file, shared with readers and writers as every
//    program shares it. A directory is refused as Windows refuses it.
// 3. Write: an existing file is opened, its links followed, and shared with
//    readers only, so there is one writer of a destination at a time (a
//    second one gets a sharing violation, 70). A missing file is created
//    only as a new one (CREATE_NEW): a name that is a reparse point (a
//    symbolic link or a junction) to nothing is refused (70) and nothing is
//    created where it points; a file that came under the name since it was
//    found missing is refused too (70).
// 4. A disk file's identity is its volume's serial number and its file ID
//    (FileIdInfo where the file system has it, else the file index): two
//    names of one file have the same identity.
// 5. A character device or a pipe is a device. A serial line opened as a
//    device has its settings saved and is switched to binary transfer
//    without flow-control characters, its speed and framing kept (as `mode`
//    set them); at the closing its output is flushed before the settings
//    go back. The console read as a device gives its keys as typed, and
//    Ctrl-Z ends the data.
// 6. A disk file is read up to the size it had when it was opened: what a
//    writer adds meanwhile (the run's own destination among them) is not
//    read.
// 7. A write reports the bytes stored: a full disk makes it come back
//    short rather than raise, with the error kept for the report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/common.h"

namespace peldra::platform {

struct Win32Identity {
    std::uint64_t Volume = 0;
    std::uint8_t File[16] = {};
    bool operator==(const Win32Identity&) const = default;
};

// The identity of the disk file `handle` (a Win32 HANDLE) has open; none
// where the system tells none.
std::optional<Win32Identity> IdentityOfHandle(void* handle);

class Win32File {
public:
    Win32File() = default;
    Win32File(const Win32File&) = delete;
    Win32File& operator=(const Win32File&) = delete;
    Win32File(Win32File&& other) noexcept;
    Win32File& operator=(Win32File&& other) noexcept;
    ~Win32File();

    // `shown` names the file in a failure's details.
    static Win32File OpenForReading(const std::string& name, const std::string& shown);
    static Win32File OpenForWriting(const std::string& name, const std::string& shown);
    static Win32File CreateNew(const std::string& name, const std::string& shown);
    // A device by its system name ("\\.\COM1", "CONOUT$").
    static Win32File OpenDevice(const std::string& path, bool writing, const std::string& shown);
    // A handle of its own on what `handle` (a standard handle) has open: it
    // shares the file's position with it, is never cut, moved to the end or
    // locked, and a disk file is read from where it stands.
    static Win32File Standard(void* handle, bool writing, const std::string& shown);

    // A serial line or the console's input: switched to raw transfer by
    // rule 5, until the closing. Nothing for anything else.
    void SwitchToRaw() noexcept;

    bool IsDevice() const { return Device; }
    bool IsStream() const { return Stream; }
    const Win32Identity& Identity() const { return FileId; }

    // Whether a Read would find bytes, or the end, without waiting.
    bool Ready() const;
    std::size_t Read(std::uint8_t* buffer, std::size_t size);
    std::size_t Write(const std::uint8_t* buffer, std::size_t size);
    unsigned long ShortWriteError() const { return ShortError; }
    void Truncate();
    void SeekEnd();
    void Close();
    void CloseQuietly() noexcept;

    // The Win32 HANDLE, for the console.
    void* Native() const { return Handle; }

private:
    static Win32File Adopt(void* handle, bool writing, Operation call, const std::string& shown);
    void SwitchSerialToRaw() noexcept;
    void GiveBack() noexcept;
    [[noreturn]] void Fail(unsigned long error, Operation call) const;

    void* Handle = nullptr;  // nullptr: closed
    bool Writing = false;
    bool Device = false;
    bool Stream = false;
    bool Console = false;    // the console's input, read as a device
    bool Ended = false;      // Ctrl-Z met on the console
    bool IsStandard = false; // a standard handle's file: never cut or moved
    long long ReadLeft = -1; // a disk file read: the bytes it had at opening, not yet read
    Win32Identity FileId;
    std::string Shown;
    unsigned long ShortError = 0;
    // A serial line's settings (a DCB) while it is switched to raw, and
    // the console's input mode while it is read.
    alignas(8) unsigned char SavedSerial[64] = {};
    unsigned long SavedConsoleMode = 0;
    bool SerialSaved = false;
    bool ConsoleSaved = false;
};

}  // namespace peldra::platform
