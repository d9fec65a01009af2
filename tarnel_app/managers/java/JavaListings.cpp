/*
 * Converts the results of the Java and profile queries into the flat entries the UI lists, passing
 * their errors on unchanged. Rows the Java query skipped are missing here too.
 */
#include "tarnel_app/managers/java/JavaListings.hpp"

#include "tarnel_app/managers/java/JavaManager.hpp"
#include "tarnel_app/managers/java/JavaProfiles.hpp"

namespace tarnel::java {

rt::Task<Result<std::map<std::uint8_t, std::vector<AvailableJava>>>> list_available_javas(
    ManagerRef<JavaManager> self) {
    CO_TRY(auto javas, co_await get_available_javas(std::move(self)));
    std::map<std::uint8_t, std::vector<AvailableJava>> out;
    for (auto& [major, list] : javas) {
        // Taken by reference so that the entries land in the map itself.
        auto& listed = out[major];
        listed.reserve(list.size());
        // Strings are moved out of `javas`, a local that is not read again.
        for (auto& j : list)
            listed.push_back({std::move(j.id), std::move(j.component.path), j.component.version.to_string(),
                              j.component.type, j.is_valid});
    }
    co_return out;
}

rt::Task<Result<std::vector<JavaProfileEntry>>> list_java_profiles(ManagerRef<JavaManager> self) {
    CO_TRY(auto rows, co_await get_java_profiles(std::move(self)));
    std::vector<JavaProfileEntry> out;
    out.reserve(rows.size());
    for (auto& r : rows) out.push_back({std::move(r.name), std::move(r.java_id), r.is_system_profile});
    co_return out;
}

}  // namespace tarnel::java
