// Checking a name before a file is opened under it.
#pragma once

#include <string>

namespace peldra {

struct FileTable;
enum class FileMode;
using FileSlot = int;

struct FullName {
    std::string path;  // what the system is asked for
};

// Checks the slot and the name in their order and completes the name;
// raises 52, 55 or 64 before anything is opened.
FullName CheckAndComplete(const FileTable& files, FileSlot slot, const std::string& name, FileMode mode);

}  // namespace peldra
