/*
 * Pins the interface that the Java module shows to the UI: one table lists its procedures with
 * kind, input and output, the other the shape of the types they use. Procedure rows refer to types
 * by name, and the type rows spell those names out, down to the types reached only through fields.
 * Both tables go to the shared check together with the mounted module, so a change to a procedure
 * or record in the module needs the same change here.
 */
#include "tarnel_app/api/java/java.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/tests/support/ModuleDescriptions.hpp"

namespace tarnel::api::java {
namespace {

using testing::DescribedProcedure;
using testing::DescribedType;
constexpr auto Q = rpc::ProcedureKind::Query;
// The kind does not follow from the result: `validateCustomJavaPath` answers a bool and
// `setupManagedJava` a string, yet both are mutations.
constexpr auto M = rpc::ProcedureKind::Mutation;

// The Java procedures: the managed Java enumerations, maps and progress, the
// installations and the profiles.
TEST(ModuleDescriptions, JavaProcedures) {
    // Columns are kind, name, input and output, with `null` where a procedure takes or returns
    // nothing. Rows stand queries first, then mutations, each group in name order.
    const std::vector<DescribedProcedure> procedures = {
        {Q, "getAvailableJavas", "null", "map<u8, list<FEJavaComponent>>"},
        {Q, "getJavaProfiles", "null", "list<FEJavaProfile>"},
        {Q, "getManagedArch", "null", "list<FEManagedJavaArch>"},
        {Q, "getManagedOS", "null", "list<FEManagedJavaOs>"},
        {Q, "getManagedVendors", "null", "list<FEVendor>"},
        {Q, "getManagedVersionsByVendor", "FEVendor", "FEManagedJavaOsMap"},
        {Q, "getSetupManagedJavaProgress", "null", "FEManagedJavaSetupProgress"},
        {Q, "systemJavaProfileAssignments", "null", "map<string, list<string>>"},
        {M, "createCustomJavaVersion", "string", "null"},
        {M, "createJavaProfile", "FECreateJavaProfileArgs", "null"},
        {M, "deleteJavaProfile", "string", "null"},
        {M, "deleteJavaVersion", "string", "null"},
        {M, "setupManagedJava", "FEManagedJavaSetupArgs", "string"},
        {M, "updateJavaProfile", "FEUpdateJavaProfileArgs", "null"},
        {M, "validateCustomJavaPath", "string", "bool"},
    };
    // Each row gives a type's description and the header it is tied to, in name order. Nested
    // types have rows of their own: `getManagedVersionsByVendor` answers `FEManagedJavaOsMap`,
    // which leads to `FEManagedJavaArchMap` and from there to `FEManagedJavaVersion`. The two
    // profile argument records have the same fields but stay separate types, and they belong to
    // the account domain's header, not to the Java ones.
    const std::vector<DescribedType> types = {
        {"record FECreateJavaProfileArgs { profileName: string, javaId: nullable<string> }",
         "tarnel_app/domain/account/ArgumentRecords.hpp"},
        {"record FEJavaComponent { id: string, path: string, version: string, type: FEJavaComponentType, "
         "isValid: bool }", "tarnel_app/api/java/java.hpp"},
        {"union FEJavaComponentType external { local, managed, custom }", "tarnel_app/api/java/java.hpp"},
        {"record FEJavaProfile { name: string, javaId: nullable<string>, isSystem: bool }", "tarnel_app/api/java/java.hpp"},
        {"union FEManagedJavaArch external { x64, x86, arm32, arm64 }", "tarnel_app/api/java/managed.hpp"},
        {"tuple FEManagedJavaArchMap (map<FEManagedJavaArch, list<FEManagedJavaVersion>>)",
         "tarnel_app/api/java/managed.hpp"},
        {"union FEManagedJavaOs external { windows, linux, macOs }", "tarnel_app/api/java/managed.hpp"},
        {"tuple FEManagedJavaOsMap (map<FEManagedJavaOs, FEManagedJavaArchMap>)", "tarnel_app/api/java/managed.hpp"},
        {"record FEManagedJavaSetupArgs { os: FEManagedJavaOs, arch: FEManagedJavaArch, vendor: FEVendor, "
         "id: string }", "tarnel_app/api/java/managed.hpp"},
        {"union FEManagedJavaSetupProgress external { idle, downloading(tuple<string, string>), "
         "extracting(tuple<string, string>), done }", "tarnel_app/api/java/managed.hpp"},
        {"record FEManagedJavaVersion { id: string, name: string, downloadUrl: string, javaVersion: string }",
         "tarnel_app/api/java/managed.hpp"},
        {"record FEUpdateJavaProfileArgs { profileName: string, javaId: nullable<string> }",
         "tarnel_app/domain/account/ArgumentRecords.hpp"},
        {"union FEVendor external { azul }", "tarnel_app/api/java/managed.hpp"},
    };
    testing::expect_module_descriptions(mount(), procedures, types);
}

}  // namespace
}  // namespace tarnel::api::java
