#pragma once
// The copy, move and destruction of a large record, declared in its class and
// defaulted in its source file, so that they are compiled once instead of in
// every unit that copies, moves or destroys one:
//
//   struct Row { TARNEL_OUT_OF_LINE_SPECIAL_MEMBERS(Row); std::string a; ... };   // header
//   TARNEL_DEFAULT_SPECIAL_MEMBERS(Row);                                          // source
//
// Both take the record's own name, written in its namespace.
// Only for records whose implicit move is noexcept. The default constructor stays
// defaulted in the class (a value-initialised record is still zeroed first).
// Declared constructors make the record a non-aggregate: one that is built with
// (designated) initialisers keeps its implicit members.
#define TARNEL_OUT_OF_LINE_SPECIAL_MEMBERS(T) \
    T() = default;                            \
    T(const T&);                              \
    T(T&&) noexcept;                          \
    T& operator=(const T&);                   \
    T& operator=(T&&) noexcept;               \
    ~T()

#define TARNEL_DEFAULT_SPECIAL_MEMBERS(T)        \
    T::T(const T&) = default;                    \
    T::T(T&&) noexcept = default;                \
    T& T::operator=(const T&) = default;         \
    T& T::operator=(T&&) noexcept = default;     \
    T::~T() = default
