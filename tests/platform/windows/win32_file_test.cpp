#include "platform/windows/win32_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>


namespace peldra::platform {
namespace {

// A folder of its own for each test, made the current directory, and
// removed with what it holds.
class Win32FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1];
        ASSERT_NE(::GetTempPathW(MAX_PATH + 1, temp), 0u);
        Folder = std::wstring(temp) + L"peldra-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                 std::to_wstring(::GetTickCount64());
        ASSERT_TRUE(::CreateDirectoryW(Folder.c_str(), nullptr)) << ::GetLastError();
        wchar_t previous[MAX_PATH + 1];
        ::GetCurrentDirectoryW(MAX_PATH + 1, previous);
        Previous = previous;
        ASSERT_TRUE(::SetCurrentDirectoryW(Folder.c_str()));
    }
    void TearDown() override {
        ::SetCurrentDirectoryW(Previous.c_str());
        WIN32_FIND_DATAW entry;
        const HANDLE find = ::FindFirstFileW((Folder + L"\\*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = entry.cFileName;
                if (name != L"." && name != L"..") ::DeleteFileW((Folder + L"\\" + name).c_str());
            } while (::FindNextFileW(find, &entry));
            ::FindClose(find);
        }
        ::RemoveDirectoryW(Folder.c_str());
    }
    static void Put(const std::string& name, const std::string& data) {
        Win32File file = Win32File::CreateNew(name, name);
        ASSERT_EQ(file.Write(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), data.size());
        file.Close();
    }
    static std::string Get(const std::string& name) {
        Win32File file = Win32File::OpenForReading(name, name);
        std::string data;
        std::uint8_t buffer[7];
        while (const std::size_t got = file.Read(buffer, sizeof buffer)) data.append(buffer, buffer + got);
        return data;
    }
    std::wstring Folder;
    std::wstring Previous;
};

ErrorCode CodeOf(auto&& call) {
    try {
        call();
    } catch (const Failure& failure) {
        return failure.Code();
    }
    return ErrorCode::None;
}

TEST_F(Win32FileTest, WritesAndReadsBack) {
    Put("a.txt", "hello\r\nworld\r\n");
    EXPECT_EQ(Get("a.txt"), "hello\r\nworld\r\n");
}

TEST_F(Win32FileTest, AnExistingFileKeepsItsContentUntilEmptied) {
    Put("a.txt", "old content");
    {
        Win32File file = Win32File::OpenForWriting("a.txt", "a.txt");
        EXPECT_FALSE(file.IsDevice());
        EXPECT_EQ(Get("a.txt"), "old content");  // others may read it meanwhile
        file.Truncate();
        file.Write(reinterpret_cast<const std::uint8_t*>("new"), 3);
        file.SeekEnd();
        file.Close();
    }
    EXPECT_EQ(Get("a.txt"), "new");
}

TEST_F(Win32FileTest, OneWriterAtATime) {
    Put("a.txt", "x");
    Win32File first = Win32File::OpenForWriting("a.txt", "a.txt");
    EXPECT_EQ(CodeOf([] { Win32File::OpenForWriting("a.txt", "a.txt"); }), ErrorCode::PermissionDenied);
    first.Close();
    EXPECT_EQ(CodeOf([] { Win32File::OpenForWriting("a.txt", "a.txt"); }), ErrorCode::None);
}

TEST_F(Win32FileTest, CreationIsOnlyOfANewFile) {
    Put("a.txt", "x");
    try {
        Win32File::CreateNew("a.txt", "a.txt");
        FAIL() << "created over an existing file";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.Code(), ErrorCode::PermissionDenied);
        EXPECT_EQ(failure.Reason(), Refusal::Appeared);
    }
    EXPECT_EQ(Get("a.txt"), "x");
}

TEST_F(Win32FileTest, TwoNamesOfOneFileHaveOneIdentity) {
    Put("a.txt", "x");
    Put("b.txt", "y");
    const Win32File a = Win32File::OpenForReading("a.txt", "a");
    EXPECT_EQ(Win32File::OpenForReading(".\\A.TXT", "A").Identity(), a.Identity()) << "letter case and .\\";
    EXPECT_EQ(Win32File::OpenForReading("sub\\..\\a.txt", "a").Identity(), a.Identity()) << "..";
    EXPECT_FALSE(Win32File::OpenForReading("b.txt", "b").Identity() == a.Identity());
}

struct Missing {
    const char* Name;
    bool Writing;
    ErrorCode Code;
    const char* Why;
};

const Missing MissingNames[] = {
    {"missing.txt", false, ErrorCode::FileNotFound, "a missing file"},
    {"nowhere\\missing.txt", false, ErrorCode::PathNotFound, "a missing directory"},
    {"nowhere\\new.txt", true, ErrorCode::PathNotFound, "a new file in a missing directory"},
};

TEST_F(Win32FileTest, MissingNamesGiveTheirCodes) {
    for (const Missing& row : MissingNames) {
        EXPECT_EQ(CodeOf([&] {
                      if (row.Writing)
                          Win32File::OpenForWriting(row.Name, row.Name);
                      else
                          Win32File::OpenForReading(row.Name, row.Name);
                  }),
                  row.Code)
            << row.Why;
    }
}

TEST_F(Win32FileTest, ADirectoryIsNoSource) {
    ASSERT_TRUE(::CreateDirectoryW(L"sub", nullptr));
    EXPECT_EQ(CodeOf([] { Win32File::OpenForReading("sub", "sub"); }), ErrorCode::PathFileAccessError);
    ::RemoveDirectoryW(L"sub");
}

TEST_F(Win32FileTest, ALinkToNothingIsNeverWrittenThrough) {
    // Wine says it made the link and makes none (a POSIX link to nothing,
    // which wine does show, is the end-to-end tests').
    const bool made = ::CreateSymbolicLinkW(L"link.pdx", L"target.pdx", SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const HANDLE link = ::CreateFileW(L"link.pdx", FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (!made || link == INVALID_HANDLE_VALUE) GTEST_SKIP() << "this system made no symbolic link";
    ::CloseHandle(link);
    try {
        Win32File::OpenForWriting("link.pdx", "link.pdx");
        FAIL() << "opened a link to nothing";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.Code(), ErrorCode::PermissionDenied);
        EXPECT_EQ(failure.Reason(), Refusal::DanglingLink);
    }
    EXPECT_EQ(::GetFileAttributesW(L"target.pdx"), INVALID_FILE_ATTRIBUTES) << "nothing was made where it points";
}

TEST_F(Win32FileTest, TheNullDeviceIsADevice) {
    Win32File null = Win32File::OpenDevice("NUL", true, "NUL");
    EXPECT_TRUE(null.IsDevice());
    EXPECT_EQ(null.Write(reinterpret_cast<const std::uint8_t*>("abc"), 3), 3u);
}

TEST_F(Win32FileTest, NamesOutsideAsciiReachTheDiskWhole) {
    Put("caf\xC3\xA9 \xE4\xB8\xAD.txt", "x");
    EXPECT_NE(::GetFileAttributesW(L"caf\u00E9 \u4E2D.txt"), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace peldra::platform

#include "platform/windows/win32_standard.h"

namespace peldra::platform {
namespace {

TEST_F(Win32FileTest, AStandardHandleThatIsAFileHasItsIdentity) {
    Put("out.txt", "");
    Win32File file = Win32File::OpenForWriting("out.txt", "out.txt");
    const HANDLE before = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ::SetStdHandle(STD_OUTPUT_HANDLE, file.Native());
    const std::optional<Win32Identity> identity = IdentityOfStandard(Standard::Output);
    const bool console = IsConsole(Standard::Output);
    WriteAll(Standard::Output, "through standard output");
    ::SetStdHandle(STD_OUTPUT_HANDLE, before);
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(*identity, file.Identity());
    EXPECT_FALSE(console);
    file.Close();
    EXPECT_EQ(Get("out.txt"), "through standard output");
}

TEST_F(Win32FileTest, AMissingStandardHandleBecomesTheNullDevice) {
    const HANDLE before = ::GetStdHandle(STD_ERROR_HANDLE);
    ::SetStdHandle(STD_ERROR_HANDLE, nullptr);
    const ClosedStandardHandles closed = OpenMissingStandardHandles();
    const HANDLE after = ::GetStdHandle(STD_ERROR_HANDLE);
    const DWORD type = ::GetFileType(after);
    ::SetStdHandle(STD_ERROR_HANDLE, before);
    EXPECT_TRUE(closed.Error);
    EXPECT_NE(after, nullptr);
    EXPECT_NE(after, INVALID_HANDLE_VALUE);
    EXPECT_EQ(type, static_cast<DWORD>(FILE_TYPE_CHAR));
    ::CloseHandle(after);
}

}  // namespace
}  // namespace peldra::platform
