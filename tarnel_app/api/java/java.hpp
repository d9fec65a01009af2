#pragma once
// The Java procedures: the known Java installations, custom and managed ones,
// and the Java profiles. The managed Java procedures live in java_managed.

#include <optional>
#include <string>

#include "tarnel_app/api/rpc/RouterBuilder.hpp"
#include "tarnel_app/domain/account/ArgumentRecords.hpp"
#include "tarnel_core/serde/Config.hpp"

namespace tarnel::api::java {

enum class FEJavaComponentType { Local, Managed, Custom };
TARNEL_DESCRIBE_ENUM(FEJavaComponentType, Local, Managed, Custom)
TARNEL_SERDE_CONFIG(FEJavaComponentType, c) { c.rename_all(serde::Case::Lower); }

struct FEJavaComponent {
    std::string id;
    std::string path;
    std::string version;
    FEJavaComponentType type = FEJavaComponentType::Local;
    bool is_valid = true;
};
TARNEL_DESCRIBE_STRUCT(FEJavaComponent, (), (id, path, version, type, is_valid))
TARNEL_SERDE_CONFIG(FEJavaComponent, c) { c.rename_all(serde::Case::Camel); }

struct FEJavaProfile {
    std::string name;
    std::optional<std::string> java_id;
    bool is_system = false;
};
TARNEL_DESCRIBE_STRUCT(FEJavaProfile, (), (name, java_id, is_system))
TARNEL_SERDE_CONFIG(FEJavaProfile, c) { c.rename_all(serde::Case::Camel); }

// `javaId` left out or null: none.
using ::tarnel::FECreateJavaProfileArgs;
using ::tarnel::FEUpdateJavaProfileArgs;

// The module's fifteen procedures, merged by the root router under "java.".
rpc::RouterBuilder mount();

}  // namespace tarnel::api::java
