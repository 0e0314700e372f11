// The destination's name when the command names none.
//
// 1. The source's name without its directory and without its extension,
//    followed by ".pdx": the destination lies in the current directory.
// 2. The slash separates directories, and so does the backslash where the
//    source's name was read with its backslashes as slashes (a name found
//    as typed keeps them: "a\\b.txt" gives "a\\b.pdx"); only the last
//    extension is removed, and only after the directory is gone.
// 2a. The full stops a base name starts with are part of the name (a hidden
//    file's), never the start of an extension: .bashrc gives .bashrc.pdx,
//    .config.old gives .config.pdx.
// 3. Nothing is trimmed: blanks at the end stay unless a full stop follows.
#pragma once

#include <string>
#include <string_view>

#include "platform/names.h"

namespace peldra {

using platform::Backslashes;

std::string BaseName(std::string_view text, Backslashes backslashes = Backslashes::MaySeparate);
std::string StripExtension(std::string_view text);
// The destination's name made from the source's, `text`.
std::string DefaultDestination(std::string_view text, Backslashes backslashes = Backslashes::MaySeparate);

}  // namespace peldra
