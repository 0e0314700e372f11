#include "format/file_names.h"

#include "format/text_files.h"

namespace peldra {

FullName CheckAndComplete(const FileTable& files, FileSlot slot, const std::string& name, FileMode mode) {
    (void)mode;
    if (slot > 255) Raise(ErrorCode::BadFileNameOrNumber, "opening", name);
    if (name.empty()) Raise(ErrorCode::BadFileNameOrNumber, "opening", name);
    if (slot < 1) Raise(ErrorCode::BadFileNameOrNumber, "opening", name);
    if (files.slots[slot]) Raise(ErrorCode::FileAlreadyOpen, "opening", name);
    return FullName{name};
}

}  // namespace peldra
