#pragma once
// The shared state with every manager, a real database in a temporary runtime
// folder, and fakes of the two platform APIs and of the version-metadata
// service, each on a loopback address of its own, so that the header layer
// tells their hosts apart.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/app/CacheMiddleware.hpp"
#include "tarnel_app/managers/app/CorvaneClient.hpp"
#include "tarnel_app/managers/modplatforms/ModplatformsManager.hpp"
#include "tarnel_app/managers/modplatforms/curseforge/CurseForge.hpp"
#include "tarnel_app/managers/modplatforms/modrinth/Modrinth.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_app/tests/support/TestApp.hpp"
#include "tarnel_repos/DatabaseManager.hpp"
#include "testkit/BlockOn.hpp"
#include "testkit/FakeHttpServer.hpp"
#include "testkit/ScopedEnv.hpp"
#include "testkit/SourceTree.hpp"

namespace tarnel::modplatforms::test {

inline constexpr const char* kTestApiKey = "cf-key-0123456789";

inline std::string fixture(std::string_view relative) {
    return ::tarnel::testkit::read_source_file("tarnel_platforms/tests/fixtures/" + std::string(relative));
}

class PlatformFixture : public ::testing::Test {
protected:
    PlatformFixture();
    ~PlatformFixture() override;

    void SetUp() override;
    void TearDown() override { app_.reset(); }

    template <class T>
    T run(rt::Task<T> task) {
        return testkit::block_on(runtime_, std::move(task));
    }

    ManagerRef<ModplatformsManager> platforms() { return app_->modplatforms_manager(app_); }
    const curseforge::CurseForge& curseforge() { return platforms()->curseforge_client().value().get(); }
    const modrinth::Modrinth& modrinth() { return platforms()->modrinth_client().value().get(); }

    testing::TempDir dir_;  // removed last
    rt::Runtime runtime_{2};
    testkit::FakeHttpServer curseforge_{"127.0.0.2"};
    testkit::FakeHttpServer modrinth_{"127.0.0.3"};
    testkit::FakeHttpServer meta_{"127.0.0.4"};
    // Read by the header layer on every request and by the manager when it is built.
    testkit::ScopedEnv curseforge_base_{"TARNEL_CURSEFORGE_API_BASE", curseforge_.url("/v1/")};
    testkit::ScopedEnv modrinth_base_{"TARNEL_MODRINTH_API_BASE", modrinth_.url("/v2/")};
    testkit::ScopedEnv curseforge_key_{"TARNEL_CURSEFORGE_API_KEY", kTestApiKey};
    testkit::ScopedEnv meta_base_{"TARNEL_VXL_META_BASE", meta_.url("/meta/")};
    AppHandle app_;
};

}  // namespace tarnel::modplatforms::test
