#pragma once
// Import tests: zip archives written with libarchive (hostile names and
// highly compressed members included), launcher folders on disk, and an
// instance library whose preparations end offline without a launch.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "tarnel_app/managers/importer/ImportSupport.hpp"
#include "tarnel_app/managers/importer/ImportTypes.hpp"
#include "tarnel_app/managers/instance/tests/RegistryState.hpp"
#include "tarnel_app/managers/launch/LaunchManager.hpp"
#include "tarnel_app/managers/modpack/tests/PlatformLibrary.hpp"

namespace tarnel::importer_test {

namespace fs = std::filesystem;
using instance_test::get;
using instance_test::put;
using namespace tarnel::importer;
using testkit::FakeResponse;
namespace mr = platforms::modrinth;

// A member of a test archive: its content, then `padding` copies of `pad`
// streamed in (a member that expands far beyond its compressed size).
struct Member {
    std::string name;
    std::string content;
    std::uint64_t padding = 0;
    char pad = '\0';
};

inline void write_zip(const fs::path& path, const std::vector<Member>& members) {
    fs::create_directories(path.parent_path());
    archive* a = archive_write_new();
    ASSERT_EQ(archive_write_set_format_zip(a), ARCHIVE_OK);
    ASSERT_EQ(archive_write_set_options(a, "zip:compression=deflate"), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const auto& m : members) {
        const std::string block(1 << 16, m.pad);
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(m.content.size() + m.padding));
        ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
        if (!m.content.empty()) {
            ASSERT_EQ(archive_write_data(a, m.content.data(), m.content.size()),
                      static_cast<la_ssize_t>(m.content.size()));
        }
        for (std::uint64_t left = m.padding; left > 0;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
            ASSERT_EQ(archive_write_data(a, block.data(), n), static_cast<la_ssize_t>(n));
            left -= n;
        }
        archive_entry_free(e);
    }
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);
}

// Twice the largest member bound, about a hundred kilobytes once deflated:
// any reader that stops short of the bound misses its end.
inline constexpr std::uint64_t kBombBytes = 2 * std::max<std::uint64_t>(kMaxManifestBytes, kMaxIconBytes);

inline std::string vxlpack_manifest(const std::string& name, const std::string& extra = {}) {
    return R"({"formatVersion":1,"name":")" + name +
           R"(","createdAt":"2024-01-01T00:00:00Z","dependencies":{"minecraft":"1.20.1","modloaders":[)"
           R"({"type":"fabric","version":"0.15.7"},{"type":"fabric","version":"0.15.7"}]},"entries":[])" +
           extra + "}";
}

inline std::string mrpack_index(const std::string& name) {
    return R"({"formatVersion":1,"game":"minecraft","versionId":"1.0","name":")" + name +
           R"(","files":[],"dependencies":{"minecraft":"1.20.1","fabric-loader":"0.15.7"}})";
}

inline std::string cf_manifest(const std::string& name, const std::string& type = "minecraftModpack") {
    return R"({"minecraft":{"version":"1.20.1","modLoaders":[]},"manifestType":")" + type +
           R"(","manifestVersion":1,"name":")" + name + R"(","version":"1","author":"a","overrides":"overrides","files":[]})";
}

// What a status shows of each entry: the instance name, or "!" and the reason key.
inline std::vector<std::string> shown(const ImportScanStatus& status) {
    std::vector<std::string> out;
    for (const auto& e : status.entries) {
        if (auto* v = std::get_if<ImportableInstance>(&e)) out.push_back(v->filename + "=" + v->instance_name);
        else {
            const auto& inv = std::get<InvalidImportEntry>(e);
            out.push_back(inv.name + "!" + serde::to_json(inv.reason)["translation"].get<std::string>());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A library whose preparations stop at the modpack step, noting what the
// import left in the new instance's `.setup` folder for it.
struct ImportLibrary : instance_test::PlatformLibrary {
    // Every source folder of a test lives here.
    fs::path sources = root / "sources";
    // By instance folder: each `.setup` entry with its content ("<dir>" for a folder).
    std::map<std::string, std::map<std::string, std::string>> setups;
    std::mutex setups_mutex;

    ImportLibrary() {
        steps = instance_test::with_step(steps, launch::kModpackStep, [this](launch::PrepareContext& ctx)
                                                                     -> rt::Task<Result<void>> {
            std::map<std::string, std::string> seen;
            std::error_code ec;
            const fs::path setup = ctx.in.instance_path.get_setup_path();
            for (fs::directory_iterator it(setup, ec), end; !ec && it != end; it.increment(ec))
                seen[it->path().filename().string()] = it->is_directory() ? "<dir>" : get(it->path());
            std::lock_guard lock(setups_mutex);
            setups[ctx.in.instance_path.to_path().filename().string()] = std::move(seen);
            co_return Error::msg("preparation stopped by the test");
        });
        install_launch();
    }

    // What the preparation of the instance named `name` found in `.setup`.
    std::map<std::string, std::string> setup_of(const std::string& name) {
        const auto folder = instance_dir(name).filename().string();
        std::lock_guard lock(setups_mutex);
        return setups[folder];
    }

    ~ImportLibrary() { settle(); }

    // Waits until no instance is queued or preparing.
    void settle() {
        EXPECT_TRUE(eventually([&] {
            return run([](instance::InstanceManagerRef m) -> rt::Task<bool> {
                auto guard = co_await m->instances.read();
                for (const auto& [id, entry] : (*guard))
                    if (entry.data() && entry.data()->state.kind() != domain::LaunchStateKind::Inactive &&
                        entry.data()->state.kind() != domain::LaunchStateKind::Running)
                        co_return false;
                co_return true;
            }(manager()));
        })) << "a preparation did not end";
    }

    // The registered instances' names.
    std::vector<std::string> instance_names() {
        return run([](instance::InstanceManagerRef m) -> rt::Task<std::vector<std::string>> {
            auto guard = co_await m->instances.read();
            std::vector<std::string> out;
            for (const auto& [id, entry] : (*guard))
                if (entry.data()) out.push_back(entry.data()->config.name);
            std::sort(out.begin(), out.end());
            co_return out;
        }(manager()));
    }

    // The folder of the instance named `name`.
    fs::path instance_dir(const std::string& name) {
        for (const auto& [id, entry] : *registry())
            if (entry.data() && entry.data()->config.name == name) return root / "instances" / entry.shortpath.str();
        ADD_FAILURE() << "no instance " << name;
        return {};
    }
    domain::info::Instance config_of(const std::string& name) {
        for (const auto& [id, entry] : *registry())
            if (entry.data() && entry.data()->config.name == name) return entry.data()->config;
        ADD_FAILURE() << "no instance " << name;
        return {};
    }

    bool temp_is_empty() { return fs::is_empty(root / "temp"); }

    ImportScanStatus scan(InstanceImporter& importer, const fs::path& path) {
        auto scanned = run(importer.scan(app, path));
        EXPECT_TRUE(scanned.ok()) << scanned.error().display_chain();
        return run(importer.get_status());
    }
    Result<VisualTaskId> import(InstanceImporter& importer, std::uint32_t index,
                                std::optional<std::string> name = std::nullopt) {
        auto r = run(importer.begin_import(app, index, std::move(name)));
        settle();
        return r;
    }
};

}  // namespace tarnel::importer_test
