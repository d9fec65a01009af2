/*
 * Checks that copying server.properties into the database updates the port, message, player limit
 * and online mode of a server's row. Each case builds a fresh library, gives the row known values,
 * places or omits the file, runs copy_properties_to_rows on the rows and reads the row back. The
 * row must be set before the rows are fetched, because the fetched rows are what the copy is
 * given.
 */
#include "tarnel_app/managers/server/PropertyCopies.hpp"

#include "tarnel_app/managers/server/tests/ServerFixture.hpp"
#include "tarnel_repos/db/Server.hpp"

namespace tarnel::server_test {
namespace {

// What a row holds of its server.properties after a start, whatever the row
// held before: the file's value when it reads as the column, else the row's.
TEST(PropertyCopies, TheRowTakesWhatItsServerPropertiesHold) {
    struct Copies {
        std::int32_t port;
        std::string motd;
        std::int32_t max_players;
        bool online_mode;
        // Lets one EXPECT_EQ compare the four columns together.
        bool operator==(const Copies&) const = default;
    };
    struct Case {
        const char* name;
        std::optional<std::string> file;  // none: no server.properties
        Copies expected;
    };
    const Copies row{25565, "From the row", 20, false};
    // Each column is decided by itself. "high" is no number and 99999999999 is above the 32-bit
    // limit of 2147483647, so both columns keep the row's value, while the empty motd in the same
    // file is a valid text and replaces it.
    const std::vector<Case> cases = {
        {"every value changed in the file",
         "server-port=25570\nmotd=From the file\nmax-players=7\nonline-mode=true\n",
         {25570, "From the file", 7, true}},
        {"the same values", "server-port=25565\nmotd=From the row\nmax-players=20\nonline-mode=false\n", row},
        {"values the file does not hold", "level-type=flat\n", row},
        {"values that do not read as the column", "server-port=high\nmax-players=99999999999\nmotd=\n", {25565, "", 20, false}},
        {"escaped text and another line break", "motd=\\u00A7aGreen\r\nserver-port= 25566\r\n", {25566, "\xC2\xA7" "aGreen", 20, false}},
        {"no file", std::nullopt, row},
    };
    for (const auto& c : cases) {
        ServerLibrary lib;
        const ServerId id = lib.add_server("Copies");
        namespace dbs = repos::db::server;
        ASSERT_TRUE(lib.run(lib.client()
                                .server()
                                .update(dbs::id.equals(id.value), {dbs::port.set(row.port), dbs::motd.set(row.motd),
                                                                   dbs::max_players.set(row.max_players),
                                                                   dbs::online_mode.set(row.online_mode)})
                                .exec())
                        .ok());
        const fs::path file = lib.data_dir(id) / "server.properties";
        std::error_code ec;
        // Makes sure the "no file" case starts without one; the error_code overload reports a
        // failure instead of throwing.
        fs::remove(file, ec);
        if (c.file) write_file(file, *c.file);
        auto rows = lib.run(lib.client().server().find_many({}).exec());
        ASSERT_TRUE(rows.ok());
        lib.run(server::copy_properties_to_rows(lib.app, *rows));
        // Fetched again because the earlier rows hold the values from before the copy.
        const auto after = lib.run(lib.client().server().find_unique(dbs::id.equals(id.value)).exec());
        ASSERT_TRUE(after.ok() && *after);
        const auto& r = **after;
        // The extra parentheses keep the macro from splitting the braced list at its commas.
        EXPECT_EQ((Copies{r.port, r.motd, r.max_players, r.online_mode}), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace tarnel::server_test
