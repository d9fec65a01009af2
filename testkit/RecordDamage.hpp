#pragma once
// The ways a record the service reads from disk can be damaged, in one list,
// so that every record's test states an outcome for each:
//
//   for (testkit::Damage damage : testkit::kDamages) {
//       SCOPED_TRACE(testkit::name(damage));
//       testkit::put_damaged(file, damage, {sound_text, wrong_types_text, cap});
//       ... expect the record's outcome for `damage` ...
//   }

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarnel::testkit {

enum class Damage {
    Truncated,   // the sound text cut in the middle
    Empty,       // no bytes
    Binary,      // bytes that are no text
    WrongTypes,  // well-formed, members of the wrong types (the record's own sample)
    Huge,        // past the reader's cap
    Link,        // a symbolic link to a sound copy elsewhere
    Directory,   // a directory in its place
    Fifo,        // a named pipe in its place (a reader that opens it waits for ever)
};
inline constexpr Damage kDamages[] = {Damage::Truncated, Damage::Empty,  Damage::Binary,    Damage::WrongTypes,
                                      Damage::Huge,      Damage::Link,   Damage::Directory, Damage::Fifo};

std::string_view name(Damage damage);

struct RecordSample {
    std::string sound;        // the record as the service writes it
    std::string wrong_types;  // the same members, some of the wrong types
    std::size_t cap = 0;      // the reader's size cap: Huge writes one byte more
};

// Replaces whatever is at `path` with `damage` of `sample` (a link points to a
// sound copy beside `path`, named "<name>.target").
void put_damaged(const std::filesystem::path& path, Damage damage, const RecordSample& sample);

}  // namespace tarnel::testkit
