/*
 * Gives each test an app of its own over a freshly migrated database in the temporary folder, with
 * a web client made before the app and tied to it afterwards.
 */
#include "tarnel_app/managers/modplatforms/tests/PlatformFixture.hpp"

namespace tarnel::modplatforms::test {

PlatformFixture::PlatformFixture() = default;
PlatformFixture::~PlatformFixture() = default;

void PlatformFixture::SetUp() {
    repos::LoadOptions options;
    options.print_line = [](std::string_view) {};
    options.total_memory_bytes = std::uint64_t{8} << 30;
    auto db = run(repos::load_and_migrate(dir_.path(), std::nullopt, std::move(options)));
    ASSERT_TRUE(db.ok()) << db.error().display_chain();
    // The shared web client as the service builds it: header layer, then the response cache.
    auto weak = std::make_shared<app::WeakApp>();
    net::HttpClient web_client = app::cache_middleware::new_client(weak, tarnel::testing::test_web_clients()->api());
    app_ = testing::make_test_app(rt::Broadcast<InvalidationEvent>::channel(1000).first,
                                  std::make_shared<repos::DbClient>(std::move(db).value()), dir_.path(),
                                  std::move(web_client));
    // The client needs a handle to the app and the app takes the client, so the handle starts
    // empty and is bound last.
    weak->bind(app_);
}

}  // namespace tarnel::modplatforms::test
