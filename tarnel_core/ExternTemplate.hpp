#pragma once
// TARNEL_EXTERN_TEMPLATE(class X<T>) declares a specialisation instantiated once,
// in the library that owns X (`template class X<T>;` there): in unoptimized
// builds every other unit then calls its members instead of generating them
// again. Optimized builds leave the declaration out, so that their code stays
// what the compiler makes of the inline members where they are used.
//
// The build says which it is (TARNEL_EXTERN_TEMPLATES, TarnelTargets.cmake):
// __OPTIMIZE__ cannot, since every unit that uses the precompiled headers sees
// it defined (fmt's `#pragma GCC optimize` leaves it so in a GCC 12 PCH).

#ifdef TARNEL_EXTERN_TEMPLATES
#define TARNEL_EXTERN_TEMPLATE(...) extern template __VA_ARGS__;
#else
#define TARNEL_EXTERN_TEMPLATE(...)
#endif
