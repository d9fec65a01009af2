#pragma once
// A real instance library for tests: a runtime folder, a migrated database
// file, the shared state and a receiver of its invalidations.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/internal/InstanceManager.hpp"
#include "tarnel_app/tests/support/AppHarness.hpp"
#include "tarnel_app/managers/instance/schema/InstanceConfig.hpp"
#include "tarnel_repos/DatabaseManager.hpp"
#include "tarnel_repos/db/AppConfiguration.hpp"
#include "tarnel_repos/db/Instance.hpp"
#include "tarnel_repos/db/InstanceGroup.hpp"
#include "testkit/BlockOn.hpp"

namespace tarnel::instance_test {

namespace fs = std::filesystem;
namespace db = repos::db;
using domain::GroupId;
using domain::InstanceId;

struct Library : tarnel::testing::AppHarness {
    Library() : AppHarness({"instances", "temp"}) {}

    instance::InstanceManagerRef manager() { return app->instance_manager(app); }
    // The registry under its write lock, for set-ups and checks between operations.
    auto registry() { return run(manager()->instances.write()); }
    const repos::DbClient& client() { return *app->db_client; }

    // Writes a folder with an instance.json for `name`.
    fs::path make_folder(const std::string& shortpath, const std::string& name) {
        domain::info::Instance cfg;
        cfg.name = name;
        cfg.created_at = cfg.updated_at = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
        const auto dir = root / "instances" / shortpath;
        fs::create_directories(dir);
        std::ofstream(dir / "instance.json", std::ios::binary) << *instance::schema::make_instance_config(cfg);
        return dir;
    }

    db::instance::Data row(std::int32_t id) {
        auto q = client().instance().find_unique(db::instance::id.equals(id));
        return *run(q.exec()).value();
    }

    void set_trash(bool on) {
        auto q = client().app_configuration().update(db::app_configuration::id.equals(0),
                                                     {db::app_configuration::deletion_through_recycle_bin.set(on)});
        ASSERT_TRUE(run(q.exec()).ok());
    }
};

}  // namespace tarnel::instance_test
