#pragma once
// Checks the type descriptions of one procedure module against a table: the
// argument and result of every procedure, and every named type the module's
// descriptions enter, with its full text, the file that declares it and its
// documentation lines.

#include <string>
#include <vector>

#include "tarnel_app/api/rpc/RouterBuilder.hpp"
#include "tarnel_app/api/rpc/TypeDescription.hpp"

namespace tarnel::testing {

struct DescribedProcedure {
    rpc::ProcedureKind kind;
    std::string key;  // as the module registers it
    std::string argument, result;
};

struct DescribedType {
    std::string text;  // rpc::to_string of the named type
    std::string file;  // the declaring source file, relative to the source tree
    std::vector<std::string> comments = {};
};

// The translation of task titles and refused imports: one variant per key, the
// keys with arguments as records. Several modules reach it.
DescribedType translation_type();

// Describes every procedure of `module` into one registry and expects exactly
// the procedures and named types of the tables (a named type once each).
void expect_module_descriptions(const rpc::RouterBuilder& module, const std::vector<DescribedProcedure>& procedures,
                                const std::vector<DescribedType>& types);

}  // namespace tarnel::testing
