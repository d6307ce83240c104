#pragma once
// The first call of every program's main: standard input, output and error that were closed
// (a service manager's or a script's 2>&-) are opened on /dev/null, before any other file is
// opened. Otherwise the next file opened (the time daemon's socket, the line's device, a report
// file) would take the free number, and lines meant for standard error would go there. Without
// /dev/null the program cannot start safely: exit code 2, with no word, for there is nowhere to
// write one.
void open_standard_descriptors();
