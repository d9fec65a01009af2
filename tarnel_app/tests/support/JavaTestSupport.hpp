#pragma once
// Helpers of the Java tests: a migrated and seeded database in a temporary
// runtime root, fake `java` scripts, and fake discovery and probe.

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/managers/java/JavaChecker.hpp"
#include "tarnel_app/managers/java/JavaTable.hpp"
#include "tarnel_app/managers/java/discovery/Discovery.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_scheduler/Runtime.hpp"

namespace tarnel::java::test {

// A runtime on which tests await tasks as plain calls.
class Awaiter {
public:
    Awaiter() : runtime_(2) {}
    template <class T>
    T operator()(rt::Task<T> task) {
        std::optional<T> out;
        runtime_.block_on([](std::optional<T>& slot, rt::Task<T> t) -> rt::Task<void> {
            slot.emplace(co_await std::move(t));
        }(out, std::move(task)));
        return std::move(*out);
    }
    void operator()(rt::Task<void> task) { runtime_.block_on(std::move(task)); }

private:
    rt::Runtime runtime_;
};

// A temporary runtime root with its database opened, migrated and seeded.
struct DbFixture {
    testing::TempDir dir;
    Awaiter await;
    repos::DbClient db;

    DbFixture();
    // Inserts a row directly (valid unless said otherwise); returns its id.
    std::string add_java(const std::string& path, const std::string& full_version, const std::string& type = "local",
                         const std::string& arch = "x64", bool valid = true, const std::string& os = "linux");
    std::optional<JavaRow> row(const std::string& path);
    std::vector<JavaRow> rows();
    // Points the profile `name` at the Java row `java_id` (creating a non-system profile when missing).
    void assign(const std::string& profile_name, const std::optional<std::string>& java_id);
    std::optional<std::string> java_of(const std::string& profile_name);
    // Raw SQL on the fixture's connection.
    void exec(const std::string& sql);
};

// An executable /bin/sh script at `path` with `body` after the shebang line.
std::filesystem::path write_script(const std::filesystem::path& path, const std::string& body);
// A script printing the three probe lines.
std::filesystem::path write_fake_java(const std::filesystem::path& path, const std::string& version = "17.0.2",
                                      const std::string& arch = "amd64", const std::string& vendor = "Fake");

class FakeDiscovery final : public Discovery {
public:
    std::vector<std::filesystem::path> system;
    std::vector<std::filesystem::path> managed;
    rt::Task<std::vector<std::filesystem::path>> find_java_paths() const override { co_return system; }
    rt::Task<std::vector<std::filesystem::path>> find_managed_java_paths() const override { co_return managed; }
};

// Answers probes from a table: a version text gives a component (x64,
// vendor "V"), a missing path fails the probe.
class FakeChecker final : public JavaChecker {
public:
    void set(const std::string& path, const std::string& version, const std::string& arch = "x64",
             const std::string& vendor = "V");
    void remove(const std::string& path);
    std::vector<std::string> probed() const;

    rt::Task<Result<JavaComponent>> get_bin_info(std::filesystem::path java_bin_path,
                                                 JavaComponentType type) const override;

private:
    struct Answer {
        std::string version, arch, vendor;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    mutable std::vector<std::string> probed_;
};

}  // namespace tarnel::java::test
