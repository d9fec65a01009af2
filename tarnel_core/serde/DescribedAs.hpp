#pragma once
// The name and the place that the type descriptions give a type declared
// elsewhere, which a wire uses as it is (a record of an outside service that a
// procedure answers with unchanged):
//
//   using CFFEModAsset = platforms::curseforge::ModAsset;   // in its namespace
//   TARNEL_SERDE_DESCRIBED_AS(tarnel::api::modplatforms::CFFEModAsset, "CFFEModAsset")
//
// The descriptions show the type under that name, as declared at the place of
// the TARNEL_SERDE_DESCRIBED_AS line; the messages of reading and writing keep
// the type's own name. Place the line at global scope, in the header that names
// the type for the wire, so that every description of the type sees it; a type
// has one described name.

#include <source_location>
#include <string_view>

namespace tarnel::serde {

template <class T>
struct DescribedAs {};

}  // namespace tarnel::serde

#define TARNEL_SERDE_DESCRIBED_AS(Type, described_name)                                                   \
    template <>                                                                                            \
    struct tarnel::serde::DescribedAs<Type> {                                                              \
        static constexpr std::string_view name = described_name;                                           \
        static constexpr std::source_location site() { return std::source_location::current(); }           \
    };
