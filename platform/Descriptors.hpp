#pragma once
// Descriptors the service holds stay its own: what it opens itself is opened
// close-on-exec; what a library opens without (Asio's and curl's sockets) is
// marked here. Children start without them either way (ChildProcess); this
// keeps them from any program started another way.

#include <cstdint>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::platform {

// Marks `fd` close-on-exec. The error is an IoError with the system's code.
Result<void> set_close_on_exec(int fd);

// Marks every descriptor from `first` on close-on-exec: at start-up, what the
// service inherited from the program that started it.
Result<void> set_close_on_exec_from(int first);

// Raises this process's soft limit of open descriptors to its hard limit: a
// server of many connections would otherwise run out at the usual soft limit
// (1024). Children inherit the raised limit. Returns the limit now in force;
// the error is an IoError with the system's code.
Result<std::uint64_t> raise_open_file_limit();

// Grows this process's table of descriptors to hold `count` of them, while
// it has one thread: a table that grows later, with threads, waits for every
// processor to pass a quiescent point first, and meanwhile every thread that
// opens a file or accepts a connection waits too. (Linux; nothing elsewhere.)
void reserve_descriptor_table(int count);

// The soft limit of open descriptors in force.
std::uint64_t open_file_limit();

}  // namespace tarnel::platform
