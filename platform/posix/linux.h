// Where Linux has a call that serves better than the POSIX one, the code
// takes it under `#ifdef PELDRA_LINUX`, with the POSIX form beside it for
// macOS and the BSDs. -DPELDRA_POSIX_ONLY=ON builds the POSIX forms on Linux
// too, so that they are built and tested somewhere.
#pragma once

#if defined(__linux__) && !defined(PELDRA_POSIX_ONLY)
#define PELDRA_LINUX 1
#endif
