#pragma once
// Compiling a module's codecs once. At the end of the header that declares the
// types (at global scope):
//
//   TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::Version)
//
// and in the module's one codec file, which includes serde/Codec.hpp and the headers:
//
//   TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::Version)
//
// Files that read or write the type then call the module's encode, decode and
// debug instead of instantiating the type's tables (and those of every record
// it holds) again. Light: only declarations, no Codec.hpp.

#include <string>

namespace tarnel::serde {

class Decoder;
class Encoder;

template <class T>
bool decode(Decoder& d, T& out);
template <class T>
void encode(Encoder& e, const T& v);
template <class T>
void debug(std::string& out, const T& v);

}  // namespace tarnel::serde

#define TARNEL_SERDE_EXTERN(T)                                                          \
    extern template bool ::tarnel::serde::decode<T>(::tarnel::serde::Decoder&, T&);     \
    extern template void ::tarnel::serde::encode<T>(::tarnel::serde::Encoder&, const T&); \
    extern template void ::tarnel::serde::debug<T>(std::string&, const T&);

#define TARNEL_SERDE_INSTANTIATE(T)                                              \
    template bool ::tarnel::serde::decode<T>(::tarnel::serde::Decoder&, T&);     \
    template void ::tarnel::serde::encode<T>(::tarnel::serde::Encoder&, const T&); \
    template void ::tarnel::serde::debug<T>(std::string&, const T&);
