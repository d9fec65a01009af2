// The compiled parts of Asio and Beast, once for the whole program (every file
// is compiled with their separate-compilation macros, see TarnelTargets.cmake).

#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
