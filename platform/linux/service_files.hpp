#pragma once
// The files that --record and --status name, looked at before the start, changing nothing:
// each a regular file or none yet (never a device node such as /dev/null, a FIFO, a socket, a
// directory or a link, which an atomic replacement or an appending write would destroy or
// block on), in a directory that takes new files (the status is renamed into place, the
// recording turned over to its older file there); and none of them the file of another output
// or of an input: the line's device, the time daemon's socket.
#include <string>

#include "textkit/result.hpp"

struct ServiceFiles {
    std::string record;       // --record
    std::string status;       // --status
    std::string line_device;  // the device file of --line, when given
    std::string ntp_sock;     // --ntp-sock
};

// Refused with one German line naming the option and the path (without the program's name).
Result<void> check_service_files(const ServiceFiles& files);
