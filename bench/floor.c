/* The floors that bench/compare holds peldra against: what any program of
 * this design must do at least, with no formatting at all.
 *
 *   peldra_floor copy SOURCE DESTINATION BYTES WRITE
 *       reads SOURCE in blocks of 64 KiB and, as it goes, writes BYTES bytes
 *       to DESTINATION (created, or emptied) in writes of WRITE bytes, the
 *       last one shorter: the system calls of a run whose output is BYTES
 *       long (WRITE 512 for a file, 33 for a device that takes a record per
 *       write).
 *   peldra_floor one SOURCE DESTINATION
 *       opens SOURCE, reads its first line's block, creates DESTINATION and
 *       writes what it read: the least a one-line run does.
 *
 * Linked statically, as peldra is, so that both start alike. Exit status 0,
 * or 1 when a call fails. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { ReadBlock = 64 * 1024 };

static unsigned char block[ReadBlock];

static int WriteAll(int fd, const unsigned char* bytes, size_t size) {
    return write(fd, bytes, size) == (ssize_t)size;
}

static int Copy(const char* source, const char* destination, unsigned long long bytes, size_t piece) {
    const int in = open(source, O_RDONLY);
    if (in < 0) return 1;
    const off_t size = lseek(in, 0, SEEK_END);
    if (size < 0 || lseek(in, 0, SEEK_SET) != 0) return 1;
    const int out = open(destination, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0 || piece == 0 || piece > ReadBlock) return 1;
    unsigned long long read_so_far = 0, written = 0;
    for (;;) {
        const ssize_t got = read(in, block, ReadBlock);
        if (got < 0) return 1;
        read_so_far += (unsigned long long)got;
        /* The output this much of the source makes, in whole pieces until
         * the source is used up. */
        const unsigned long long due =
            got == 0 || size == 0 ? bytes : (unsigned long long)((double)bytes * (double)read_so_far / (double)size);
        while (written + piece <= due) {
            if (!WriteAll(out, block, piece)) return 1;
            written += piece;
        }
        if (got == 0) break;
    }
    if (written < bytes && !WriteAll(out, block, (size_t)(bytes - written))) return 1;
    return close(out) != 0 || close(in) != 0;
}

static int One(const char* source, const char* destination) {
    const int in = open(source, O_RDONLY);
    if (in < 0) return 1;
    const ssize_t got = read(in, block, 512);
    if (got < 0) return 1;
    const int out = open(destination, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0 || !WriteAll(out, block, (size_t)got)) return 1;
    return close(out) != 0 || close(in) != 0;
}

int main(int argc, char** argv) {
    if (argc == 6 && strcmp(argv[1], "copy") == 0)
        return Copy(argv[2], argv[3], strtoull(argv[4], NULL, 10), (size_t)strtoul(argv[5], NULL, 10));
    if (argc == 4 && strcmp(argv[1], "one") == 0) return One(argv[2], argv[3]);
    static const char usage[] =
        "usage: peldra_floor copy SOURCE DESTINATION BYTES WRITE | peldra_floor one SOURCE DESTINATION\n";
    const ssize_t ignored = write(2, usage, sizeof usage - 1);
    (void)ignored;
    return 2;
}
