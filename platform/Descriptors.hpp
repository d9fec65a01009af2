#pragma once
// Descriptors the service holds stay its own: what it opens itself is opened
// close-on-exec; what a library opens without (Asio's and curl's sockets) is
// marked here. Children start without them either way (ChildProcess); this
// keeps them from any program started another way.

#include "tarnel_core/error/Error.hpp"

namespace tarnel::platform {

// Marks `fd` close-on-exec. The error is an IoError with the system's code.
Result<void> set_close_on_exec(int fd);

// Marks every descriptor from `first` on close-on-exec: at start-up, what the
// service inherited from the program that started it.
Result<void> set_close_on_exec_from(int first);

}  // namespace tarnel::platform
