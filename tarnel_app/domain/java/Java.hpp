#pragma once
// The Java runtime model: architecture, operating system and origin of a
// runtime, a runtime as the probe reports it (`JavaComponent`) and as the
// database knows it (`Java`; read from its row by managers/java/JavaTable.hpp).

#include <string>
#include <string_view>

#include "tarnel_app/domain/java/JavaVersion.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Config.hpp"

namespace tarnel::domain::java {

// Written as the UI names them: "x64", "x86", "arm32", "arm64"; "windows",
// "linux", "macOs"; "local", "managed", "custom".
enum class JavaArch { X86_64, X86_32, Arm32, Arm64 };
TARNEL_DESCRIBE_ENUM(JavaArch, X86_64, X86_32, Arm32, Arm64)
TARNEL_SERDE_CONFIG(JavaArch, c) {
    c.rename_all(serde::Case::Lower);
    c.variant(JavaArch::X86_64).rename("x64");
    c.variant(JavaArch::X86_32).rename("x86");
}
enum class JavaOs { Windows, Linux, MacOs };
TARNEL_DESCRIBE_ENUM(JavaOs, Windows, Linux, MacOs)
TARNEL_SERDE_CONFIG(JavaOs, c) { c.rename_all(serde::Case::Camel); }
enum class JavaComponentType { Local, Managed, Custom };
TARNEL_DESCRIBE_ENUM(JavaComponentType, Local, Managed, Custom)
TARNEL_SERDE_CONFIG(JavaComponentType, c) { c.rename_all(serde::Case::Lower); }

// Accepts x64/amd64/x86_64, x86/x86_32, arm32/aarch32, arm64/aarch64, any case.
Result<JavaArch> arch_try_from(std::string_view text);
// Exactly "windows", "linux" or "macos".
Result<JavaOs> os_try_from(std::string_view text);
// "local", "managed" or "custom", any case.
Result<JavaComponentType> component_type_try_from(std::string_view text);

// The stored texts ("x64", "linux", "managed").
std::string_view to_str(JavaArch a);
std::string_view to_str(JavaOs o);
std::string_view to_str(JavaComponentType t);
// The variant names ("X86_64", "MacOs", "Local").
std::string_view debug_name(JavaArch a);
std::string_view debug_name(JavaOs o);
std::string_view debug_name(JavaComponentType t);

bool is_64_bit(JavaArch a);

// The operating system the service runs on (platform::host_os), as Java
// runtimes are recorded and the managed catalogue is keyed.
Result<JavaOs> get_current_os();
// The architecture this service was built for.
Result<JavaArch> get_current_arch();

struct JavaComponent {
    std::string path;  // the `java` executable
    JavaArch arch = JavaArch::X86_64;
    JavaOs os = JavaOs::Linux;
    JavaComponentType type = JavaComponentType::Local;
    JavaVersion version;
    std::string vendor;

    std::string debug() const;
    bool operator==(const JavaComponent&) const = default;
};

struct Java {
    std::string id;
    JavaComponent component;
    bool is_valid = true;
};

}  // namespace tarnel::domain::java
