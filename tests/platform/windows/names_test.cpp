#include "platform/windows/names.h"

#include <gtest/gtest.h>

namespace peldra::platform {
namespace {

struct Reserved {
    const char* Part;
    bool Device;
    const char* Why;
};

const Reserved Parts[] = {
    {"CON", true, "the console"},
    {"con", true, "in any letter case"},
    {"Nul", true, "mixed case"},
    {"PRN", true, "the printer"},
    {"AUX", true, "the auxiliary port"},
    {"COM1", true, "the first serial port"},
    {"com9", true, "the last numbered one"},
    {"LPT3", true, "a printer port"},
    {"COM\xC2\xB9", true, "a superscript one"},
    {"LPT\xC2\xB3", true, "a superscript three"},
    {"NUL.TXT", true, "an extension does not make it a file"},
    {"nul.tar.gz", true, "nor two"},
    {"CON  .txt", true, "blanks before the extension are dropped"},
    {"COM3:", true, "a colon may end it"},
    {"COM0", false, "no port zero"},
    {"COM10", false, "two digits are a file's name"},
    {"COM", false, "no digit"},
    {"LPT\xC2\xB4", false, "not a superscript digit"},
    {"CONSOLE", false, "longer"},
    {"XCON", false, "a letter before it"},
    {" CON", false, "a blank before it"},
    {"", false, "empty"},
    {".CON", false, "after a full stop"},
    {"KYBD", false, "a name of the old system, not of Windows"},
};

TEST(WindowsNames, ReservedDeviceNames) {
    for (const Reserved& row : Parts) EXPECT_EQ(ReservedDeviceName(row.Part), row.Device) << row.Part << ": " << row.Why;
}

struct Checked {
    std::string Name;
    NameFault Fault;
    const char* Why;
};

const Checked Names[] = {
    {"README.TXT", NameFault::None, "a plain name"},
    {"C:\\DOCS\\README.TXT", NameFault::None, "a drive and a path"},
    {"A:README.TXT", NameFault::None, "a drive's current directory"},
    {"docs/notes.txt", NameFault::None, "a slash separates as a backslash does"},
    {"\\\\server\\share\\x.txt", NameFault::None, "a network share"},
    {"my notes + more, [1]; =.txt", NameFault::None, "blanks and + , ; = [ ] are allowed"},
    {"caf\xC3\xA9.txt", NameFault::None, "UTF-8"},
    {"COM3:", NameFault::None, "the colon that ends a device's name"},
    {"nul:", NameFault::None, "in any letter case"},
    {"C:\\DOCS\\NUL:", NameFault::None, "a device's name in a directory"},
    {"C:NUL:", NameFault::None, "after a drive"},
    {"\\\\.\\COM10", NameFault::None, "the system's device name space"},
    {"\\\\?\\C:\\long\\path.txt", NameFault::None, "the name space of long paths, with its drive"},
    {"notes.txt:secret", NameFault::Colon, "an alternate data stream is never opened"},
    {"notes.txt::$DATA", NameFault::Colon, "nor the main stream by its type"},
    {"COM3:x", NameFault::Colon, "text after a device's colon"},
    {"C:\\a:b", NameFault::Colon, "a colon inside a part"},
    {"1:x", NameFault::Colon, "a drive is a letter"},
    {"CC:x", NameFault::Colon, "a drive is one letter"},
    {"NOTES:", NameFault::Colon, "a colon after a name that is no device's"},
    {"C::", NameFault::Colon, "a second colon after the drive"},
    {"a<b", NameFault::RefusedCharacter, "<"},
    {"a>b", NameFault::RefusedCharacter, ">"},
    {"a\"b", NameFault::RefusedCharacter, "a double quote"},
    {"a|b", NameFault::RefusedCharacter, "a bar"},
    {"*.txt", NameFault::RefusedCharacter, "a wildcard in the last part"},
    {"dir?\\a.txt", NameFault::RefusedCharacter, "and in a directory's part"},
    {"\\\\?\\C:\\a?b", NameFault::RefusedCharacter, "after the name space's prefix"},
    {"?\\\\x", NameFault::RefusedCharacter, "a question mark that begins no prefix"},
    {std::string("a\x01" "b"), NameFault::ControlCharacter, "a control byte"},
    {"tab\there", NameFault::ControlCharacter, "a tab"},
    {"ab:c\x1F", NameFault::ControlCharacter, "a control byte outranks the colon before it"},
    {"a<b:c", NameFault::RefusedCharacter, "the first fault is the one reported"},
    {"ab:c<d", NameFault::Colon, "either way round"},
};

TEST(WindowsNames, RefusedNames) {
    for (const Checked& row : Names)
        EXPECT_EQ(CheckWindowsName(row.Name), row.Fault) << row.Name << ": " << row.Why;
}

}  // namespace
}  // namespace peldra::platform

namespace peldra::platform {
namespace {

struct Devised {
    const char* Name;
    bool Device;
    const char* Read;
    const char* Write;
    const char* Why;
};

const Devised Devices[] = {
    {"COM1:", true, "\\\\.\\COM1", "\\\\.\\COM1", "a serial port goes both ways"},
    {"com3:", true, "\\\\.\\COM3", "\\\\.\\COM3", "in any letter case"},
    {"COM3", true, "\\\\.\\COM3", "\\\\.\\COM3", "without a colon too"},
    {"nul", true, "\\\\.\\NUL", "\\\\.\\NUL", "the null device"},
    {"NUL.TXT", true, "\\\\.\\NUL", "\\\\.\\NUL", "with an extension"},
    {"C:\\DOCS\\AUX", true, "\\\\.\\AUX", "\\\\.\\AUX", "in any directory"},
    {"C:PRN", true, "", "\\\\.\\PRN", "after a drive; the printer is written only"},
    {"CON", true, "CONIN$", "CONOUT$", "the console: its input read, its output written"},
    {"LPT9.log", true, "", "\\\\.\\LPT9", "a printer port"},
    {"COM10", false, "", "", "a file's name"},
    {"KYBD:", false, "", "", "the old system's names are the program's, not Windows'"},
    {"docs\\notes.txt", false, "", "", "a file"},
    {"CON\\notes.txt", false, "", "", "a device's name as a directory is no device"},
};

TEST(WindowsNames, Devices) {
    for (const Devised& row : Devices) {
        const std::optional<WindowsDevice> device = FindWindowsDevice(row.Name);
        ASSERT_EQ(device.has_value(), row.Device) << row.Name << ": " << row.Why;
        if (!device) continue;
        EXPECT_EQ(device->ReadPath, row.Read) << row.Name << ": " << row.Why;
        EXPECT_EQ(device->WritePath, row.Write) << row.Name << ": " << row.Why;
    }
}

struct Destined {
    const char* Source;
    const char* Destination;
    const char* Why;
};

const Destined Destinations[] = {
    {"README.TXT", "README.pdx", "the extension is replaced"},
    {"C:\\DOCS\\README.TXT", "README.pdx", "the directory goes: the current directory is meant"},
    {"A:README.TXT", "A:README.pdx", "a drive without a separator stays: drive A's current directory"},
    {"docs/readme.txt", "readme.pdx", "a slash separates as on Windows"},
    {"ARCHIVE.TAR.GZ", "ARCHIVE.TAR.pdx", "only the last extension goes"},
    {"DIR.OLD\\README", "README.pdx", "a full stop in the directory is not seen"},
    {".PROFILE", ".pdx", "a leading full stop begins an extension"},
    {"README.", "README.pdx", "a trailing full stop"},
    {"DOCS\\", ".pdx", "a name ending in a separator"},
    {"README  ", "README  .pdx", "trailing blanks stay"},
};

TEST(WindowsNames, DefaultDestination) {
    for (const Destined& row : Destinations)
        EXPECT_EQ(WindowsDefaultDestination(row.Source), row.Destination) << row.Source << ": " << row.Why;
}

}  // namespace
}  // namespace peldra::platform
