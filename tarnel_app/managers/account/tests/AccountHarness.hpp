#pragma once
// An in-process shared state with a real database in a temporary directory, the
// account manager pointed at loopback fakes, and the published invalidations.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "tarnel_app/managers/account/AccountManager.hpp"
#include "tarnel_app/managers/account/enroll/EnrollmentStatus.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/tests/support/StdoutCapture.hpp"
#include "tarnel_app/tests/support/AppHarness.hpp"
#include "tarnel_app/tests/support/TestApp.hpp"
#include "tarnel_app/managers/account/tests/SignInFakes.hpp"
#include "tarnel_repos/DatabaseManager.hpp"
#include "tarnel_repos/db/Account.hpp"
#include "testkit/BlockOn.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::account::testing {

// Two account ids the tests use.
inline constexpr const char* kA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
inline constexpr const char* kB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

using namespace std::chrono_literals;

struct AccountHarness : tarnel::testing::AppHarness {
    SignInFakes fakes;

    AccountHarness() : AppHarness({}) {
        auto m = manager();
        m->endpoints = fakes.endpoints();
        m->sign_in_retry_base = 1ms;
        m->account_service = clients::VXLAccountTask(*app->web_clients, net::HttpClient(), fakes.vxl.base_url());
    }
    // The runtime stops before the fakes go.
    ~AccountHarness() { runtime.shutdown(); }

    AccountRef manager() { return app->account_manager(app); }

    // Asks for the enrollment status until it is the one named `name` (or 10 s
    // have passed); the last status seen.
    std::optional<EnrollmentStatus> wait_for_status(std::string_view name) {
        std::optional<EnrollmentStatus> status;
        testkit::eventually([&] {
            status = run(get_enrollment_status(manager()));
            return status && status_name(*status) == name;
        });
        return status;
    }

    // Stores a row directly.
    void insert(repos::db::account::Data row) {
        using namespace repos::db::account;
        auto create = app->db_client->account().create(
            row.uuid, row.username, row.last_used,
            {access_token.set(row.access_token), token_expires.set(row.token_expires),
             ms_refresh_token.set(row.ms_refresh_token), id_token.set(row.id_token), vxl_token.set(row.vxl_token),
             skin_id.set(row.skin_id)});
        auto r = run(create.exec());
        if (!r.ok()) throw std::runtime_error(r.error().display_chain());
    }
    std::optional<repos::db::account::Data> row(const std::string& uuid) {
        auto q = app->db_client->account().find_unique(repos::db::account::uuid.equals(uuid));
        return *run(q.exec());
    }

    // A Microsoft account row whose tokens expire `in` from now.
    static repos::db::account::Data microsoft_row(std::string uuid, std::chrono::seconds in = 24h,
                                                   std::chrono::seconds last_used_ago = 0s) {
        repos::db::account::Data r;
        r.uuid = std::move(uuid);
        r.username = "player-" + r.uuid.substr(0, 4);
        r.access_token = "stored-access";
        r.token_expires = std::chrono::system_clock::now() + in;
        r.ms_refresh_token = "stored-refresh";
        r.id_token = "stored-id";
        r.vxl_token = "stored-vxl";
        r.last_used = std::chrono::system_clock::now() - last_used_ago;
        return r;
    }
    static repos::db::account::Data offline_row(std::string uuid) {
        repos::db::account::Data r;
        r.uuid = std::move(uuid);
        r.username = "offline";
        r.last_used = std::chrono::system_clock::now();
        return r;
    }
};

using tarnel::testing::StdoutCapture;

}  // namespace tarnel::account::testing
