/*
 * Sets up a library in which tests can start servers: the constructor installs the server manager,
 * writes the fake java script and records it in the database as a Java 21, and add_server then
 * adds a row, its files and a runtime entry.
 */
#include "tarnel_app/managers/server/tests/ServerFixture.hpp"

#include "tarnel_repos/db/Java.hpp"
#include "tarnel_repos/db/Server.hpp"
#include "tarnel_repos/db/ServerGroup.hpp"

namespace tarnel::server_test {

ServerLibrary::ServerLibrary(server::ServerManager::RestartPolicy restart, server::ServerManager::StopTimes stop)
    : AppHarness({"servers", "temp"}, 3) {
    io::ignore_sigpipe();  // as the service does: a write to an ended server fails instead
    app->install(std::make_shared<server::ServerManager>(restart, stop));
    app->java_manager(app)->set_version_manifest(std::make_shared<const EmptyManifest>());
    java = write_script(root / "bin" / "java", kFakeServer);
    auto created = run(client().java().create(java.string(), 21, "21.0.1", "local", "linux", "x64", "Test").exec());
    // ASSERT macros cannot be used in a constructor, so a failed setup throws.
    if (!created.ok()) throw std::runtime_error(created.error().display());
}

ServerId ServerLibrary::add_server(const std::string& name, bool eula) {
    // The folder follows from the name, so two servers in one library need different names.
    const std::string shortpath = name + "_1";
    auto row = run(client().server().create(name, shortpath, 0, db::server_group::id.equals(1), "1.20.1").exec());
    if (!row.ok()) throw std::runtime_error(row.error().display());
    write_file(data_dir(shortpath) / "server.jar", "jar");
    if (eula) write_file(data_dir(shortpath) / "eula.txt", "eula=true\n");
    // Loading comes last, once the row and its files exist.
    auto loaded = run(server::load_servers(manager()));
    if (!loaded.ok()) throw std::runtime_error(loaded.error().display());
    return ServerId{row->id};
}

fs::path ServerLibrary::data_dir(ServerId id) {
    auto row = run(client().server().find_unique(db::server::id.equals(id.value)).exec());
    return data_dir((*row)->shortpath);
}

}  // namespace tarnel::server_test
