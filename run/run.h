// The run, from the banner to the exit status.
//
// 1. The banner: an empty line, the title line, the description line.
// 2. An empty tail shows the usage line after an empty line, and ends.
// 3. The tail gives the source and the destination; without a destination
//    the default one is derived from the whole tail. The names are settled
//    before the console is opened, since they decide where it writes.
// 3a. "-" as the source is standard input, and with no destination the
//    records then go to standard output. "-" as the destination, or any
//    name of the file standard output has open (the same device and
//    inode), is standard output: it gets the records alone, and the
//    console writes to standard error.
// 4. Before anything is opened for writing, an existing destination is only
//    overwritten after the user answers y; n ends the run. Standard output,
//    a FIFO and a socket are written without the question.
// 5. From the opening of the source on, every failure ends the run with one
//    message. The source is opened before the destination, so a source that
//    cannot be opened leaves the destination untouched.
// 6. After "Adding " and the destination's name, each source line is
//    counted for the progress bar and formatted; the test for the end
//    follows each line, so an empty source still reads once (and fails).
// 7. Every end of the run closes all files, writing out what is held; a
//    failure there is no longer caught. The console is closed last; after
//    it, the cause of a failure goes to standard error, one line.
// 8. Before anything else, standard input, output and error that are
//    closed are opened on /dev/null, so no file of the run can take their
//    place: a closed standard input reads as an empty one.
// 9. The options -h/--help and --version print their text to standard
//    output and end the run with 0; a usage error is named in one line on
//    standard error with a pointer to --help, and ends it with 2. None of
//    them shows the banner, takes the console or opens a file.
// 10. Every signal disposition of the run is set once, before the console
//    takes the terminal.
//
// Exit status: 0 after a normal run, the answer n and redirected input that
// ends at the question; 1 after a failure message; 2 after the usage line
// or a usage error; 255 after a failure that no handler caught.
#pragma once

namespace peldra {

// The whole command line, argv[0] the program's name.
int Run(int argc, char** argv);

}  // namespace peldra
