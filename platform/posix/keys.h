// The keys a keyboard sends, as the console takes them.
//
// 1. A key is one byte, or 00h and the PC's scan code for the cursor,
//    editing and function keys, decoded from their escape sequences in one
//    table; a lone ESC is 1Bh and Backspace (7Fh) is 08h. A sequence that
//    is not in the table is dropped whole.
// 2. ESC and a character in one go is that key with Alt: an extended key
//    (Alt and a letter has the letter's scan code), never the character.
// 3. A NUL byte, which is what a line break reads as, is the break key:
//    00h 00h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace peldra::platform {

struct DecodedKey {
    std::size_t Length = 0;  // bytes taken; 0: the bytes begin a sequence not yet complete
    std::string Key;         // empty for a sequence that names no key
};
// The first key in `bytes` (not empty). With `complete`, a sequence cut
// short is taken as a lone ESC.
DecodedKey DecodeKey(std::string_view bytes, bool complete);

}  // namespace peldra::platform
