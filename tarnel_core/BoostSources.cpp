// The compiled parts of Asio and Beast, once for the whole program, in the
// builds that compile every file with their separate-compilation macros (see
// TarnelTargets.cmake); elsewhere they stay header-only and this file is empty.

#ifdef BOOST_ASIO_SEPARATE_COMPILATION
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
#endif
