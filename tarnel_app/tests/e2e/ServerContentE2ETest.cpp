// Servers with content through the real binary: modpack servers, properties,
// player lists and content files, against loopback fakes of both platforms,
// the profile service and a file host; files are real files in the folders.

#include "tarnel_app/tests/e2e/ServerService.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::testing {
namespace {

// Fakes of both platforms, of the game vendor's profile service and of a file
// host, each on a loopback address of its own, and the settings that point the
// service at them.
struct OutsideServices {
    // The hosts are members, so they are already listening when the constructor body adds routes
    // and when `env` asks for their addresses.
    testkit::FakeHttpServer curseforge{"127.0.0.2"};
    testkit::FakeHttpServer modrinth{"127.0.0.3"};
    testkit::FakeHttpServer profiles{"127.0.0.5"};
    // Packs, jars and icons are downloaded from here, while the platform fakes give out just the
    // metadata that points to them.
    testkit::FakeHttpServer files{"127.0.0.6"};

    // A known player for every name starting with "Player", 404 otherwise.
    OutsideServices() {
        profiles.route_prefix("GET", "/users/profiles/minecraft/", [](const testkit::RecordedRequest& r) {
            const std::string name = r.path.substr(std::string("/users/profiles/minecraft/").size());
            if (!name.starts_with("Player")) return FakeResponse::with_status(404);
            // The id is 28 fixed hex digits followed by the length of the name, padded to 4
            // digits, which makes the 32 digits of a UUID. `Player1` has 7 characters and ends in
            // `0007`. Two names of equal length would share an id, so players used together need
            // names of different lengths.
            std::string size = std::to_string(name.size());
            size.insert(0, 4 - size.size(), '0');
            return FakeResponse::json(R"({"id":"0123456789abcdef0123456789ab)" + size + R"(","name":")" + name + R"("})");
        });
    }
    // The service takes these settings when it is constructed, so an OutsideServices has to be
    // declared before its ServerService. That order also keeps the fake hosts alive until the
    // service has been destroyed.
    std::vector<std::pair<std::string, std::string>> env() const {
        return {{"TARNEL_CURSEFORGE_API_BASE", curseforge.url("/v1/")},
                {"TARNEL_MODRINTH_API_BASE", modrinth.url("/v2/")},
                {"TARNEL_CURSEFORGE_API_KEY", "cf-key-0123456789"},
                {"TARNEL_MOJANG_API_BASE", profiles.url("/")}};
    }
    // Publishes the content and returns its address, ready to go into platform metadata or an
    // `iconUrl`. Serving `m.jar` yields the address of `/files/m.jar` on the file host.
    std::string serve(const std::string& name, const std::string& content) {
        files.route("GET", "/files/" + name, FakeResponse::text(content));
        return files.url("/files/" + name);
    }
    // Registers the metadata of a file and not its bytes: the download address inside `f` usually
    // comes from `serve`. Mod 100 with file 201 is answered at `/v1/mods/100/files/201`.
    void route_cf_file(const server_test::cf::File& f) {
        curseforge.route("GET", "/v1/mods/" + std::to_string(f.mod_id) + "/files/" + std::to_string(f.id),
                         FakeResponse::json(server_test::PackHosts::cf_json(f)));
    }
    void route_mr_version(const server_test::mr::Version& v) {
        modrinth.route("GET", "/v2/version/" + v.id, FakeResponse::json(serde::to_string(v)));
    }
};

using server_test::PackHosts;
// The signature followed by a few bytes that are no image data. That is enough both for
// setServerIcon and for an icon fetched by address.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "icon";
// The encoded form of kPng: its 12 bytes take 16 characters without padding. Change both together,
// because the icon test sends this and expects kPng back from the icon route.
const std::string kPngBase64 = "iVBORw0KGgppY29u";

// The details of a server once its install has ended.
json settled(const ServerService& s, int id) {
    // The outcome of the wait is not looked at. If the install is still going after 30 seconds,
    // the details returned say `installing` and the caller's comparison of the state fails.
    testkit::eventually([&] { return s.status(id) != "installing"; }, 30s, 20ms);
    return s.details(id);
}

TEST(ServerApiE2E, ModpackServersAreCreatedInstalledAndReinstalled) {
    OutsideServices out;
    ServerService s(out.env());
    const fs::path scratch = s.dir.path() / "scratch.zip";

    // A CurseForge server pack under one top folder; its file names the loader and the game version.
    const std::string cf_pack = server_test::zip_bytes(
        scratch, {{"Pack/", ""}, {"Pack/server.jar", "pack jar"}, {"Pack/fabric-server-launch.jar", "launcher"},
                  {"Pack/mods/a.jar", "mod a"}});
    // Just the server pack, file 201, is routed. The client file 200 named in the source has no
    // route, so the install has to go by `server_pack_file_id`.
    out.route_cf_file(PackHosts::cf_file(100, 201, "server-pack.zip", cf_pack, out.serve("server-pack.zip", cf_pack),
                                         {"Fabric", "1.20.1"}));
    const json cf_source = {{"curseforge", {{"project_id", 100}, {"file_id", 200}, {"server_pack_file_id", 201}}}};
    // The call answers with the id of the new server while its install may still be running, so
    // what the pack brings is checked after `settled`.
    const int cf = s.data(s.mutation("server.createServerFromModpack", {{"name", "CF Pack"},
                                                                        {"port", 25570},
                                                                        {"modpackSource", cf_source},
                                                                        {"iconUrl", out.serve("icon.png", kPng)}}))
                       .get<int>();
    json details = settled(s, cf);
    // The whole state object is compared, so a leftover `failed_task` would fail here even with
    // the status at `stopped`.
    EXPECT_EQ(details["state"], json({{"status", "stopped"}})) << "installed without a failed task";
    EXPECT_EQ(details["gameVersion"], "1.20.1");
    // Both the loader and the game version come from the version list of the platform's file,
    // `Fabric` and `1.20.1`. The request itself names neither.
    EXPECT_EQ(details["serverType"], "fabric");
    EXPECT_EQ(details["port"], 25570);
    EXPECT_EQ(details["iconRevision"], 1);
    // The recorded file is 201, the server pack, and not the client file 200. Ids are given as
    // strings although the request sent numbers.
    EXPECT_EQ(details["modpackInfo"], json({{"platform", "curseforge"}, {"projectId", "100"}, {"fileId", "201"}}));
    const fs::path cf_data = s.server_dir("CF Pack") / "server";
    // The pack's single top folder is dropped: `Pack/mods/a.jar` lands at `mods/a.jar` below the
    // server's data folder.
    EXPECT_EQ(slurp_file(cf_data / "server.jar"), "pack jar");
    EXPECT_EQ(slurp_file(cf_data / "mods" / "a.jar"), "mod a");
    EXPECT_EQ(s.svc->request("GET", "/server/serverIcon?id=" + std::to_string(cf)).body, kPng);
    // The pack brings no server.properties, so the port was written there by the service, and it
    // reads back as text.
    EXPECT_EQ(s.data(s.query("server.getServerProperties", cf))["server-port"], "25570");

    // An icon that is not a PNG, or not there, leaves the server without one; the server is made all the same.
    struct Icon {
        // One icon is fetched but is not a PNG, one is missing on a working host, and one has an
        // address that cannot be reached. The three names also tell the server folders apart.
        std::string name, url;
    } icons[] = {
        {"Gif", out.serve("icon.gif", "GIF89a not a png")},
        {"Missing", out.files.url("/files/missing.png")},
        {"Unreachable", "http://127.0.0.1:1/icon.png"},
    };
    for (const auto& icon : icons) {
        const int id = s.data(s.mutation("server.createServerFromModpack",
                                         {{"name", icon.name}, {"modpackSource", cf_source}, {"iconUrl", icon.url}}))
                           .get<int>();
        details = settled(s, id);
        EXPECT_TRUE(details["iconRevision"].is_null()) << icon.name;
        EXPECT_EQ(details["state"], json({{"status", "stopped"}})) << icon.name;
        // icon.png belongs in the server's own folder, next to the `server` folder with the game
        // files and not inside it.
        EXPECT_FALSE(fs::exists(s.server_dir(icon.name) / "icon.png")) << icon.name;
    }

    // A Modrinth pack: its index file and server overrides, never the client's.
    const std::string mod = "mod from index";
    server_test::mr::ModpackIndex index;
    index.version_id = "1";
    index.name = "Pack";
    index.dependencies.minecraft = "1.20.1";
    server_test::mr::ModrinthFile indexed;
    indexed.path = "mods/m.jar";
    // Hashes and size are computed from the very bytes that are served, so the downloaded file
    // agrees with the index. If the content of `mod` changes, they follow.
    indexed.hashes.sha512 = server_test::hex_of(digest::Algorithm::Sha512, mod);
    indexed.hashes.sha1 = server_test::hex_of(digest::Algorithm::Sha1, mod);
    indexed.downloads = {out.serve("m.jar", mod)};
    indexed.file_size = static_cast<std::uint32_t>(mod.size());
    index.files = {indexed};
    // The overrides folders lose their prefix on install: `overrides/config/o.toml` becomes
    // `config/o.toml`, and `server-overrides/server.jar` becomes `server.jar`. The client entry is
    // there to prove it is left out.
    const std::string mrpack = server_test::zip_bytes(scratch, {{"modrinth.index.json", index.to_string_pretty()},
                                                                {"overrides/config/o.toml", "o"},
                                                                {"server-overrides/server.jar", "pack jar"},
                                                                {"client-overrides/options.txt", "client"}});
    out.route_mr_version(
        PackHosts::mr_version("v1", {PackHosts::mr_file("pack.mrpack", mrpack, out.serve("v1.mrpack", mrpack))}));
    const json mr_source = {{"modrinth", {{"project_id", "proj"}, {"version_id", "v1"}}}};
    const int mr = s.data(s.mutation("server.createServerFromModpack", {{"name", "MR Pack"}, {"modpackSource", mr_source}}))
                       .get<int>();
    details = settled(s, mr);
    EXPECT_EQ(details["state"], json({{"status", "stopped"}}));
    // The request gave no port, so the server has the default one.
    EXPECT_EQ(details["port"], 25565);
    EXPECT_EQ(details["modpackInfo"], json({{"platform", "modrinth"}, {"projectId", "proj"}, {"fileId", "v1"}}));
    const fs::path root = s.server_dir("MR Pack");
    const fs::path mr_data = root / "server";
    EXPECT_EQ(slurp_file(mr_data / "mods" / "m.jar"), mod);
    EXPECT_EQ(slurp_file(mr_data / "config" / "o.toml"), "o");
    EXPECT_FALSE(fs::exists(mr_data / "options.txt"));

    // Reinstall: the pack's files again, the world and the edited settings kept, the launch configuration gone.
    put_file(mr_data / "world" / "level.dat", "my world");
    put_file(mr_data / "mods" / "extra.jar", "user mod");
    // Upper case on purpose: the old jar has to be cleared away whatever the case of its
    // extension.
    put_file(mr_data / "Old.JAR", "old");
    // This one lies in the server's own folder, above the game files, so clearing the data folder
    // alone would miss it.
    put_file(root / "modloader_config.json", "{}");
    EXPECT_EQ(s.data(s.mutation("server.updateServerProperties", {{"id", mr}, {"properties", {{"motd", "edited"}}}})),
              nullptr);
    const json task = s.data(s.mutation("server.reinstallServer", mr));
    ASSERT_TRUE(task.is_number_integer()) << task.dump();
    // Read once, right after the call, while the reinstall runs in the background. A small pack
    // can be finished by then, so both `installing` with this task's id and a clean `stopped` are
    // correct.
    const json state = s.details(mr)["state"];
    EXPECT_TRUE(state == json({{"status", "installing"}, {"task_id", task}}) || state == json({{"status", "stopped"}}))
        << state.dump();
    EXPECT_EQ(settled(s, mr)["state"], json({{"status", "stopped"}}));
    // The world and the edited message survive, whereas `mods/extra.jar` is removed although the
    // user had added it: the mods folder goes back to what the pack contains.
    EXPECT_EQ(slurp_file(mr_data / "world" / "level.dat"), "my world");
    EXPECT_EQ(s.data(s.query("server.getServerProperties", mr))["motd"], "edited");
    EXPECT_FALSE(fs::exists(mr_data / "mods" / "extra.jar"));
    EXPECT_EQ(slurp_file(mr_data / "mods" / "m.jar"), mod);
    EXPECT_FALSE(fs::exists(mr_data / "Old.JAR"));
    EXPECT_FALSE(fs::exists(root / "modloader_config.json"));
    EXPECT_EQ(slurp_file(mr_data / "server.jar"), "pack jar");

    // A pack the platform does not know fails its install task, not the call.
    const json gone = {{"modrinth", {{"project_id", "proj"}, {"version_id", "gone"}}}};
    // The version `gone` has no route on the Modrinth fake. The creation still returns an id, and
    // the failure turns up later as `failed_task` in the state.
    const int broken =
        s.data(s.mutation("server.createServerFromModpack", {{"name", "Broken"}, {"modpackSource", gone}})).get<int>();
    EXPECT_EQ(keys_of(settled(s, broken)["state"]), (std::vector<std::string>{"status", "failed_task"}));

    // Created without a pack, so a reinstall has nothing to go back to and is refused.
    const int plain = s.create("plain");
    const Refusal refusals[] = {
        {"reinstallServer", 999, "Server not found"},
        {"reinstallServer", plain, "Server does not have an associated modpack to reinstall"},
        {"createServerFromModpack", {{"name", ""}, {"modpackSource", mr_source}}, "server name cannot be empty"},
    };
    s.expect_refusals(refusals);
}

// A deletion while the pack's icon is still being fetched: the install that
// would follow is cancelled and awaited, so nothing fills the folder afterwards.
TEST(ServerApiE2E, AModpackServerDeletedDuringItsIconFetchLeavesNoFolder) {
    OutsideServices out;
    ServerService s(out.env());
    const std::string pack =
        server_test::zip_bytes(s.dir.path() / "scratch.zip", {{"server.jar", "pack jar"}, {"mods/a.jar", "mod a"}});
    out.route_cf_file(PackHosts::cf_file(100, 201, "server-pack.zip", pack, out.serve("server-pack.zip", pack),
                                         {"1.20.1"}));
    // The delay holds the creation inside its icon fetch long enough for the deletion below to
    // arrive in the middle of it.
    out.files.route("GET", "/files/slow.png", FakeResponse::text(kPng)).delay(1500ms);

    const json source = {{"curseforge", {{"project_id", 100}, {"file_id", 200}, {"server_pack_file_id", 201}}}};
    // The creating call does not answer until the icon fetch is over, so it runs on its own thread
    // while this one deletes the server.
    std::thread creating([&] {
        s.data(s.mutation("server.createServerFromModpack",
                          {{"name", "Doomed"}, {"modpackSource", source}, {"iconUrl", out.files.url("/files/slow.png")}}));
    });
    // Once the icon request has reached the host, the creation is known to be inside the fetch.
    // Deleting earlier could come before the server exists.
    ASSERT_TRUE(s.eventually([&] { return !out.files.requests_to("/files/slow.png").empty(); }));
    // The creating call has not returned yet, so the id has to come from the listing, where the
    // server already appears.
    const json listed = s.data(s.query("server.getAllServers"));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(s.data(s.mutation("server.deleteServer", listed[0]["id"])), nullptr);
    // Joined before the checks, so the creation has run to its end and whatever it would have
    // started has had its chance to start.
    creating.join();
    std::this_thread::sleep_for(1000ms);  // room for an install that would still run
    // A server's folder name begins with the server's name and an underscore, so the prefix finds
    // the folder without knowing the rest.
    for (const auto& e : fs::directory_iterator(s.dir.path() / "servers"))
        EXPECT_FALSE(e.path().filename().string().starts_with("Doomed_")) << e.path();
    // The pack was never requested, so the install stopped before its download and did not merely
    // clean up after itself.
    EXPECT_TRUE(out.files.requests_to("/files/server-pack.zip").empty());
    EXPECT_TRUE(s.data(s.query("server.getAllServers")).empty());
}

TEST(ServerApiE2E, PropertiesAndTheIconAreReadAndWritten) {
    ServerService s;
    const int id = s.create("props");
    const fs::path file = s.server_dir("props") / "server" / "server.properties";
    put_file(file,
             "#Minecraft server properties\n"
             "#Thu Jan 01 00:00:00 UTC 2026\n"
             "level-type=minecraft\\:normal\n"
             "motd=\\u00A7aHello \\!\n"
             "resource-pack=https\\://example.org/p.zip\n"
             "server-port=25565\n");
    // Comment lines are not reported as settings, and every value is a string, the port included.
    EXPECT_EQ(s.data(s.query("server.getServerProperties", id)),
              json({{"level-type", "minecraft:normal"},
                    {"motd", "\u00a7aHello !"},
                    {"resource-pack", "https://example.org/p.zip"},
                    {"server-port", "25565"}}));

    // Values go in escaped and come back as sent; the record follows the port and the message.
    const json changes = {{"motd", "Caf\u00e9 = ok: #1"}, {"server-port", "25570"}, {"max-players", "abc"}};
    EXPECT_EQ(s.data(s.mutation("server.updateServerProperties", {{"id", id}, {"properties", changes}})), nullptr);
    const json read = s.data(s.query("server.getServerProperties", id));
    for (const auto& [key, value] : changes.items()) EXPECT_EQ(read[key], value) << key;
    // A key that was not part of the change still has its value, so an update merges into the file
    // and does not replace it.
    EXPECT_EQ(read["level-type"], "minecraft:normal");
    const std::string written = slurp_file(file);
    // The two comment lines at the top stay, with the old date line unchanged.
    EXPECT_TRUE(written.starts_with("#Minecraft server properties\n#Thu Jan 01 00:00:00 UTC 2026\n")) << written;
    // An untouched line keeps its escaped spelling.
    EXPECT_NE(written.find("level-type=minecraft\\:normal\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("Caf\u00e9"), std::string::npos) << "non-ASCII is escaped: " << written;
    const json details = s.details(id);
    EXPECT_EQ(details["port"], 25570);
    EXPECT_EQ(details["motd"], "Caf\u00e9 = ok: #1");
    // The file accepts `abc` as it was sent, but the record needs a number and stays at 20. The
    // two can therefore differ after an edit.
    EXPECT_EQ(details["maxPlayers"], 20);

    // The icon: a PNG is stored and served, and the revision moves on.
    EXPECT_TRUE(details["iconRevision"].is_null());
    EXPECT_EQ(s.data(s.mutation("server.setServerIcon", {{"id", id}, {"base64Data", kPngBase64}})), nullptr);
    const json revision = s.details(id)["iconRevision"];
    // Any integer will do for the first revision, but it must be one, because the comparison below
    // reads it as a number.
    ASSERT_TRUE(revision.is_number_integer()) << revision.dump();
    EXPECT_EQ(s.svc->request("GET", "/server/serverIcon?id=" + std::to_string(id)).body, kPng);
    // The very same image is sent again and the revision must still rise: it counts the times an
    // icon was set and not the changes of its content.
    EXPECT_EQ(s.data(s.mutation("server.setServerIcon", {{"id", id}, {"base64Data", kPngBase64}})), nullptr);
    EXPECT_GT(s.details(id)["iconRevision"].get<int>(), revision.get<int>());

    // Line breaks are refused in keys but not in values, which the next test relies on. The two
    // bad images fail at different stages: one does not decode as base64, while the other decodes
    // but is not a PNG. The NUL value needs its explicit length of 3 to keep the character.
    const Refusal refusals[] = {
        {"updateServerProperties", {{"id", id}, {"properties", {{"motd", std::string("a\0b", 3)}}}},
         "Property keys and values cannot contain NUL characters"},
        {"updateServerProperties", {{"id", id}, {"properties", {{"a\rb", "x"}}}},
         "Property keys cannot contain line breaks"},
        {"updateServerProperties", {{"id", 999}, {"properties", {{"motd", "x"}}}}, "Server not found"},
        {"getServerProperties", 999, "Server not found", Call::Query},
        {"setServerIcon", {{"id", id}, {"base64Data", "AAA"}}, "Invalid base64 image data"},
        {"setServerIcon", {{"id", id}, {"base64Data", "R0lGODlhLW5vdC1wbmc="}},
         "Icon must be a valid PNG image"},
        {"setServerIcon", {{"id", 999}, {"base64Data", kPngBase64}}, "Server not found"},
    };
    s.expect_refusals(refusals);
    EXPECT_EQ(s.data(s.query("server.getServerProperties", id))["motd"], "Caf\u00e9 = ok: #1") << "refused edits change nothing";
}

// A form saved whole, as the UI does: what was not changed keeps its bytes,
// and a message of the day with a line break is saved and read back.
TEST(ServerApiE2E, ASavedFormKeepsTheFileAsWritten) {
    ServerService s;
    const int id = s.create("form");
    const fs::path file = s.server_dir("form") / "server" / "server.properties";
    const std::string original =
        "#Minecraft server properties\n"
        "#Thu Jan 01 00:00:00 UTC 2026\n"
        "enable-command-block=true\n"
        "level-type=minecraft\\:normal\n"
        "motd=\\u00A7aHello \\!\\n\\u00A7bSecond line\n"
        "resource-pack=https\\://example.org/p.zip\n"
        "server-port=25565\n"
        "white-list=false\n";
    put_file(file, original);
    json form = s.data(s.query("server.getServerProperties", id));
    // In the file `\!` stands for a plain exclamation mark and `\n` for a line break, so the form
    // holds two lines of text.
    EXPECT_EQ(form["motd"], "\u00a7aHello !\n\u00a7bSecond line");

    // Every key is sent back with the value it was read with. A setting whose value is equal must
    // keep its line as it stands, since writing it anew could change escapes such as `\!` that the
    // writer would spell differently.
    EXPECT_EQ(s.data(s.mutation("server.updateServerProperties", {{"id", id}, {"properties", form}})), nullptr);
    EXPECT_EQ(slurp_file(file), original);

    // After the line break comes text that looks like a setting. Written unescaped it would form a
    // line of its own and switch the whitelist on.
    form["motd"] = "First\nwhite-list=true";
    EXPECT_EQ(s.data(s.mutation("server.updateServerProperties", {{"id", id}, {"properties", form}})), nullptr);
    std::string expected = original;
    const std::string old_motd = "motd=\\u00A7aHello \\!\\n\\u00A7bSecond line\n";
    // Just the message's line is exchanged in the expected text. The line break is written as `\n`
    // and the equals sign in the value as `\=`, so the message stays on one line and the rest
    // matches byte for byte.
    expected.replace(expected.find(old_motd), old_motd.size(), "motd=First\\nwhite-list\\=true\n");
    EXPECT_EQ(slurp_file(file), expected);
    const json read = s.data(s.query("server.getServerProperties", id));
    EXPECT_EQ(read["motd"], "First\nwhite-list=true");
    // Still false: the second line of the message was read as part of `motd` and not as a setting.
    EXPECT_EQ(read["white-list"], "false");
    EXPECT_EQ(s.details(id)["motd"], "First\nwhite-list=true");
}

// A file an editor saved with a UTF-8 byte-order mark: the mark is no part of
// the first key, and an edit of that key replaces its line and keeps the mark.
// A file saved in UTF-16 is refused by name and left as it is.
TEST(ServerApiE2E, ForeignEncodingsOfTheSettingsFile) {
    ServerService s;
    const int id = s.create("marked");
    const fs::path file = s.server_dir("marked") / "server" / "server.properties";
    const std::string mark = "\xEF\xBB\xBF";
    // The lines end in CRLF as well, so the comparison after the edit also covers line endings.
    put_file(file, mark + "motd=Marked\r\nserver-port=25565\r\n");
    const json read = s.data(s.query("server.getServerProperties", id));
    // With the mark counted as text, the first key would be the mark followed by `motd`, and an
    // edit of `motd` would add a second line instead of replacing the first.
    EXPECT_EQ(keys_of(read), (std::vector<std::string>{"motd", "server-port"}));
    EXPECT_EQ(read["motd"], "Marked");

    EXPECT_EQ(s.data(s.mutation("server.updateServerProperties", {{"id", id}, {"properties", {{"motd", "Edited"}}}})),
              nullptr);
    // The whole file is compared: the mark is still in front, the edited line keeps its CRLF, and
    // the port line is unchanged.
    EXPECT_EQ(slurp_file(file), mark + "motd=Edited\r\nserver-port=25565\r\n");
    EXPECT_EQ(s.data(s.query("server.getServerProperties", id))["motd"], "Edited");

    // The bytes FF FE are the byte-order mark of little-endian UTF-16.
    std::string utf16 = "\xFF\xFE";
    // Each ASCII character becomes two bytes, itself and a zero, so `m` is 6D 00. Appending an
    // initializer list keeps the zero, which appending a C string would lose.
    for (char c : std::string("motd=Wide\r\n")) utf16 += {c, '\0'};
    put_file(file, utf16);
    const std::string refusal = "the text is UTF-16 (little-endian), which is not read: save it as UTF-8";
    // Both calls are made while this list is built, before the loop body runs, so reading and
    // editing are tried on the same UTF-16 file.
    for (const auto& [key, answer] :
         {std::pair{"server.getServerProperties", s.query("server.getServerProperties", id)},
          std::pair{"server.updateServerProperties",
                    s.mutation("server.updateServerProperties", {{"id", id}, {"properties", {{"motd", "x"}}}})}}) {
        const json fe = ServerService::fe_error(answer, key);
        // The chain has to have at least three levels. The first two are pinned, the outer one
        // naming the file and the next giving the reason, and deeper levels are left open.
        ASSERT_GE(fe["cause"].size(), 3u) << fe.dump();
        EXPECT_EQ(fe["cause"][0]["display"], "Failed to read server.properties") << key;
        EXPECT_EQ(fe["cause"][1]["display"], refusal) << key;
    }
    EXPECT_EQ(slurp_file(file), utf16);
    // The record keeps the message of the last good edit, since neither refused call may touch it.
    EXPECT_EQ(s.details(id)["motd"], "Edited");
}

TEST(ServerApiE2E, PlayerListsAreEditedInTheirFiles) {
    OutsideServices out;
    ServerService s(out.env());
    const int id = s.create("lists");
    const fs::path data_dir = s.server_dir("lists") / "server";
    // Rebuilds the id that the profile fake gives for a name, with dashes: `Player1` has 7
    // characters and gets `01234567-89ab-cdef-0123-456789ab0007`. It has to stay in step with the
    // OutsideServices constructor.
    auto uuid_of = [](const std::string& name) {
        std::string size = std::to_string(name.size());
        size.insert(0, 4 - size.size(), '0');
        return "01234567-89ab-cdef-0123-456789ab" + size;
    };

    // The game's own file, with a key the service does not know.
    put_file(data_dir / "whitelist.json", R"([{"uuid":"aaaa","name":"Old","extra":1}])");
    // The unknown `extra` key is accepted and left out of the answer. The id `aaaa` is no
    // well-formed UUID, yet the entry is listed and can be removed by it.
    EXPECT_EQ(s.data(s.query("server.getWhitelist", id)), json::parse(R"([{"uuid":"aaaa","name":"Old"}])"));
    EXPECT_EQ(s.data(s.mutation("server.addToWhitelist", {{"serverId", id}, {"username", "Player1"}})), nullptr);
    EXPECT_EQ(s.data(s.mutation("server.removeFromWhitelist", {{"serverId", id}, {"uuid", "aaaa"}})), nullptr);
    EXPECT_EQ(s.data(s.query("server.getWhitelist", id)), json::array({{{"uuid", uuid_of("Player1")}, {"name", "Player1"}}}));
    EXPECT_NE(slurp_file(data_dir / "whitelist.json").find("\"Player1\""), std::string::npos);

    // The level comes back as sent. `bypassesPlayerLimit` was not part of the request and is
    // false.
    EXPECT_EQ(s.data(s.mutation("server.addOp", {{"serverId", id}, {"username", "Player22"}, {"level", 4}})), nullptr);
    EXPECT_EQ(s.data(s.query("server.getOps", id)),
              json::array({{{"uuid", uuid_of("Player22")}, {"name", "Player22"}, {"level", 4}, {"bypassesPlayerLimit", false}}}));
    EXPECT_EQ(s.data(s.mutation("server.removeOp", {{"serverId", id}, {"uuid", uuid_of("Player22")}})), nullptr);
    EXPECT_EQ(s.data(s.query("server.getOps", id)), json::array());

    // Banned without a reason, so the entry gets the text `Banned by operator`. The next ban
    // brings its own reason, and the two entries are listed in the order they were made.
    EXPECT_EQ(s.data(s.mutation("server.banPlayer", {{"serverId", id}, {"username", "Player333"}})), nullptr);
    EXPECT_EQ(s.data(s.mutation("server.banPlayer", {{"serverId", id}, {"username", "Player4444"}, {"reason", "grief"}})),
              nullptr);
    json banned = s.data(s.query("server.getBannedPlayers", id));
    ASSERT_EQ(banned.size(), 2u) << banned.dump();
    EXPECT_EQ(keys_of(banned[0]), (std::vector<std::string>{"uuid", "name", "created", "source", "expires", "reason"}));
    EXPECT_EQ(banned[0]["reason"], "Banned by operator");
    EXPECT_EQ(banned[1]["reason"], "grief");
    // Removal goes by id. Player333 and Player4444 have ids ending in `0009` and `0010`, so one
    // can be lifted without the other.
    EXPECT_EQ(s.data(s.mutation("server.unbanPlayer", {{"serverId", id}, {"uuid", uuid_of("Player333")}})), nullptr);
    banned = s.data(s.query("server.getBannedPlayers", id));
    ASSERT_EQ(banned.size(), 1u);
    EXPECT_EQ(banned[0]["name"], "Player4444");

    // An address is checked before it can reach the list or a console command.
    struct Ip {
        // The invalid rows include a valid address followed by a command, with a space and with a
        // line break between them, one with a leading space, an octet of 256, a host name and the
        // empty text. An address has to match in full to be accepted.
        std::string ip;
        bool valid;
    } ips[] = {
        {"10.0.0.1", true},        {"::1", true},          {"2001:db8::7", true},     {"", false},
        {"10.0.0.1 op Steve", false}, {"10.0.0.1\nop Steve", false}, {"10.0.0.256", false}, {" 10.0.0.1", false},
        {"example.org", false},
    };
    for (const auto& ip : ips) {
        // Sent for valid and invalid rows alike, with the answer judged further down. For an
        // invalid row this is the attempt that must not add an entry.
        const json ban = s.mutation("server.banIp", {{"serverId", id}, {"ip", ip.ip}, {"reason", "r"}});
        const json unban_input = {{"serverId", id}, {"ip", ip.ip}};
        if (!ip.valid) {
            EXPECT_TRUE(s.error_text(ban, "server.banIp").starts_with("Invalid IP address")) << ip.ip;
            EXPECT_TRUE(s.error_text(s.mutation("server.unbanIp", unban_input), "server.unbanIp").starts_with("Invalid IP address"))
                << ip.ip;
            continue;
        }
        EXPECT_EQ(s.data(ban), nullptr) << ip.ip;
        const json listed = s.data(s.query("server.getBannedIps", id));
        // Each valid address is unbanned again at the end of its turn, so exactly one entry is
        // expected here whatever rows came before.
        ASSERT_EQ(listed.size(), 1u) << listed.dump();
        // The address is listed in the form it was sent, so the compressed `2001:db8::7` is not
        // expanded.
        EXPECT_EQ(listed[0]["ip"], ip.ip);
        EXPECT_EQ(listed[0]["reason"], "r");
        EXPECT_EQ(s.data(s.mutation("server.unbanIp", unban_input)), nullptr) << ip.ip;
        EXPECT_EQ(s.data(s.query("server.getBannedIps", id)), json::array()) << ip.ip;
    }
    EXPECT_EQ(s.data(s.query("server.getBannedIps", id)), json::array()) << "refused addresses never landed";

    // A list the service cannot read is reported and left as it is.
    put_file(data_dir / "ops.json", "{not json");
    const json player = {{"serverId", id}, {"username", "Player1"}};
    // `Nobody` does not start with `Player`, so the profile fake answers 404 and the name is
    // reported as not found.
    const Refusal refusals[] = {
        {"addToWhitelist", {{"serverId", id}, {"username", "Nobody"}}, "Player 'Nobody' not found"},
        {"getOps", id, "Failed to parse ops.json", Call::Query},
        {"addOp", {{"serverId", id}, {"username", "Player1"}, {"level", 4}}, "Failed to parse ops.json"},
        {"getWhitelist", 999, "Server not found", Call::Query},
        {"getBannedIps", 999, "Server not found", Call::Query},
        {"banPlayer", {{"serverId", 999}, {"username", "Player1"}}, "Server not found"},
    };
    s.expect_refusals(refusals);
    EXPECT_EQ(slurp_file(data_dir / "ops.json"), "{not json");
}

TEST(ServerApiE2E, ContentIsListedSwitchedDeletedAndInstalled) {
    OutsideServices out;
    ServerService s(out.env());
    const int id = s.create("content");
    // A second server, which owns an entry the first must not be able to switch and which later
    // receives the installs.
    const int other = s.create("other");
    const fs::path data_dir = s.server_dir("content") / "server";
    put_file(data_dir / "mods" / "x.jar", "x");
    // A switched-off file has `.disabled` appended to its name on disk, while its database row
    // below holds the plain `pack.zip` with `enabled` false.
    put_file(data_dir / "world" / "datapacks" / "pack.zip.disabled", "dp");
    // Builds the metadata row and the file row that refers to it, so an addon can be listed
    // without the service having scanned its file. For `x` the metadata id is `meta-x`.
    auto row = [](const std::string& addon, int server, const std::string& file, const char* type, bool enabled) {
        return "INSERT INTO ModMetadata (id, murmur2, sha512, sha1, modloaders) VALUES ('meta-" + addon +
               "', 0, x'00', x'00', '');"
               "INSERT INTO ServerModFileCache (id, serverId, filename, filesize, enabled, addonType, metadataId) "
               "VALUES ('" + addon + "', " + std::to_string(server) + ", '" + file + "', 1, " +
               (enabled ? "true" : "false") + ", '" + type + "', 'meta-" + addon + "');";
    };
    // `ghost` has a row but no file on disk, which the refused deletion near the end needs.
    // `theirs` belongs to the other server and must stay out of this one's listing.
    exec_sql(s.dir.path(), "BEGIN;" + row("x", id, "x.jar", "mods", true) +
                               row("dp", id, "pack.zip", "datapacks", false) +
                               row("ghost", id, "ghost.jar", "mods", true) + row("theirs", other, "t.jar", "mods", true) +
                               "COMMIT;");

    json addons = s.data(s.query("server.getServerAddons", id));
    ASSERT_EQ(addons.size(), 3u) << addons.dump();
    EXPECT_EQ(keys_of(addons[0]), (std::vector<std::string>{"id", "filename", "displayName", "enabled", "addonType",
                                                            "fileSize", "hasImage", "curseforgeProjectId",
                                                            "modrinthProjectId"}));
    // The rows come sorted by file name, `ghost.jar`, `pack.zip`, `x.jar`, although they were
    // inserted in another order. The index checks below depend on this.
    EXPECT_EQ(addons[0]["filename"], "ghost.jar");
    EXPECT_EQ(addons[1]["filename"], "pack.zip");
    EXPECT_EQ(addons[1]["addonType"], "datapacks");
    EXPECT_EQ(addons[1]["enabled"], false);
    EXPECT_EQ(addons[2]["id"], "x");

    // Returns the raw answer, so that callers can pass it to `data` for a success or to
    // `error_text` for a refusal.
    auto enable = [&](const std::string& addon, bool on) {
        return s.mutation("server.enableServerAddon", {{"serverId", id}, {"addonId", addon}, {"enabled", on}});
    };
    // Switching off renames the file: `x.jar` goes and `x.jar.disabled` appears.
    EXPECT_EQ(s.data(enable("x", false)), nullptr);
    EXPECT_TRUE(fs::exists(data_dir / "mods" / "x.jar.disabled"));
    EXPECT_FALSE(fs::exists(data_dir / "mods" / "x.jar"));
    // The opposite direction, and in another folder: data packs live under the world, so the
    // addon's type has to lead to the right place.
    EXPECT_EQ(s.data(enable("dp", true)), nullptr);
    EXPECT_EQ(slurp_file(data_dir / "world" / "datapacks" / "pack.zip"), "dp");
    addons = s.data(s.query("server.getServerAddons", id));
    // The positions are as before, because the listed names do not include the `.disabled` suffix.
    EXPECT_EQ(addons[1]["enabled"], true);
    EXPECT_EQ(addons[2]["enabled"], false);
    // The addon is switched off at this point, so the deletion has to find the file under its
    // `.disabled` name. The row goes as well, which leaves two entries.
    EXPECT_EQ(s.data(s.mutation("server.deleteServerAddon", {{"serverId", id}, {"addonId", "x"}})), nullptr);
    EXPECT_FALSE(fs::exists(data_dir / "mods" / "x.jar.disabled"));
    EXPECT_EQ(s.data(s.query("server.getServerAddons", id)).size(), 2u);

    // (Before an install there rescans the other server's folder.)
    EXPECT_EQ(s.error_text(enable("theirs", true), "server.enableServerAddon"),
              "Addon theirs does not belong to server " + std::to_string(id));

    // Installs from both platforms land in the other server's mods folder, verified.
    const fs::path other_mods = s.server_dir("other") / "server" / "mods";
    const std::string jar = "mod bytes";
    out.route_cf_file(PackHosts::cf_file(10, 11, "good.jar", jar, out.serve("good.jar", jar)));
    // No download address is given, so the platform knows the file but does not let it be fetched.
    // It is meant for the refusal table.
    out.route_cf_file(PackHosts::cf_file(10, 12, "locked.jar", jar, std::nullopt));
    out.route_cf_file(PackHosts::cf_file(10, 13, "../../escape.jar", jar, out.serve("escape.jar", jar)));
    out.route_mr_version(PackHosts::mr_version("mv", {PackHosts::mr_file("mr.jar", jar, out.serve("mr.jar", jar))}));
    // Two files for one mod, the first for 1.19 and the second for 1.20.1. The install of the
    // latest version has to pick `fits.jar`, so taking the first entry unchecked would fail.
    server_test::cf::CurseForgeResponse<std::vector<server_test::cf::File>> latest;
    latest.data = {PackHosts::cf_file(20, 1, "old.jar", jar, out.serve("old.jar", jar), {"1.19"}),
                   PackHosts::cf_file(20, 2, "fits.jar", jar, out.serve("fits.jar", jar), {"1.20.1"})};
    out.curseforge.route("GET", "/v1/mods/20/files", FakeResponse::json(serde::to_string(latest)));
    // The chosen file can also be asked for by its id, just like the files installed directly.
    out.route_cf_file(latest.data[1]);
    // Mod 21 offers nothing but the 1.19 file, so there is no version to choose and the install is
    // refused. The empty Modrinth list below leads to the same text.
    out.curseforge.route("GET", "/v1/mods/21/files",
                         FakeResponse::json(PackHosts::cf_json(std::vector<server_test::cf::File>{latest.data[0]})));
    out.modrinth.route("GET", "/v2/project/mrp/version",
                       FakeResponse::json(serde::to_string(std::vector<server_test::mr::Version>{
                           PackHosts::mr_version("mv", {PackHosts::mr_file("mr.jar", jar, out.serve("mr.jar", jar))})})));
    out.modrinth.route("GET", "/v2/project/none/version", FakeResponse::json("[]"));

    struct Install {
        const char* key;
        json source;
        std::string file;
    } installs[] = {
        {"installServerMod", {{"Curseforge", {{"project_id", 10}, {"file_id", 11}}}}, "good.jar"},
        {"installServerMod", {{"Modrinth", {{"project_id", "proj"}, {"version_id", "mv"}}}}, "mr.jar"},
        {"installLatestServerMod", {{"Curseforge", 20}}, "fits.jar"},
        {"installLatestServerMod", {{"Modrinth", "mrp"}}, "mr.jar"},
    };
    for (const auto& i : installs) {
        // Two rows install `mr.jar`. If the first copy stayed, the second row would pass without
        // having installed anything.
        fs::remove_all(other_mods / i.file);
        const std::string key = std::string("server.") + i.key;
        // The answer is the id of a background task and not a finished install, so the file is
        // awaited below.
        const json task = s.data(s.mutation(key, {{"serverId", other}, {"modSource", i.source}}));
        EXPECT_TRUE(task.is_number_integer()) << key << " " << task.dump();
        EXPECT_TRUE(s.eventually([&] { return fs::exists(other_mods / i.file); })) << key << " " << i.source.dump();
        // A file can become visible before its bytes are complete, so the content gets a wait of
        // its own after the existence check.
        EXPECT_TRUE(s.eventually([&] { return slurp_file(other_mods / i.file) == jar; })) << i.file;
    }

    // File 12 is the one without a download address, and file 13 carries a name that would lead
    // out of the mods folder. Mod 21 and project `none` have no fitting version. `dp` exists, but
    // with server 999 the missing server is what gets reported.
    const Refusal refusals[] = {
        {"enableServerAddon", {{"serverId", id}, {"addonId", "nope"}, {"enabled", true}}, "Addon cache entry not found: nope"},
        {"deleteServerAddon", {{"serverId", id}, {"addonId", "ghost"}}, "Addon file not found: ghost.jar"},
        {"deleteServerAddon", {{"serverId", 999}, {"addonId", "dp"}}, "Server not found"},
        {"installServerMod", {{"serverId", other}, {"modSource", {{"Curseforge", {{"project_id", 10}, {"file_id", 12}}}}}},
         "Mod cannot be downloaded without privileged API key"},
        {"installServerMod", {{"serverId", other}, {"modSource", {{"Curseforge", {{"project_id", 10}, {"file_id", 13}}}}}},
         "Invalid file name `../../escape.jar` from the platform"},
        {"installServerMod", {{"serverId", 999}, {"modSource", {{"Modrinth", {{"project_id", "p"}, {"version_id", "mv"}}}}}},
         "Server not found"},
        {"installLatestServerMod", {{"serverId", other}, {"modSource", {{"Curseforge", 21}}}},
         "Can't find a compatible version for this server"},
        {"installLatestServerMod", {{"serverId", other}, {"modSource", {{"Modrinth", "none"}}}},
         "Can't find a compatible version for this server"},
    };
    s.expect_refusals(refusals);
    // The bad name was refused before any download: the file host never saw a request for it.
    EXPECT_EQ(out.files.requests_to("/files/escape.jar").size(), 0u);
    EXPECT_EQ(s.error_text(s.query("server.getServerAddons", 999), "server.getServerAddons"), "Server not found");
    EXPECT_EQ(s.data(s.mutation("server.prioritizeServerCache", id)), nullptr);
    // The server id may be left out, and both forms answer with null.
    EXPECT_EQ(s.data(s.mutation("server.prioritizeServerCache")), nullptr);
    EXPECT_EQ(s.error_text(s.mutation("server.openServerFolder", 999), "server.openServerFolder"),
              "Server not found in database");
}

// Each edit announces the queries whose answers it changed, and only those.
TEST(ServerApiE2E, FileEditsAnnounceTheQueriesTheyChange) {
    ServerService s;
    const int id = s.create("announced");
    const fs::path data_dir = s.server_dir("announced") / "server";
    put_file(data_dir / "mods" / "x.jar", "x");
    exec_sql(s.dir.path(),
             "INSERT INTO ModMetadata (id, murmur2, sha512, sha1, modloaders) VALUES ('meta-x', 0, x'00', x'00', '');"
             "INSERT INTO ServerModFileCache (id, serverId, filename, filesize, metadataId) VALUES ('x', " +
                 std::to_string(id) + ", 'x.jar', 1, 'meta-x');");
    // Opened after the server was created and the rows were inserted, so the stream is there for
    // the edits that follow.
    auto events = s.svc->websocket("/invalidations");
    // Runs one mutation, then collects announced keys in order of arrival until 500 ms pass
    // without a message. Each call therefore takes at least that long, and it leaves no message
    // behind that could be counted for the next edit.
    auto keys_after = [&](const std::string& key, const json& input) {
        EXPECT_EQ(s.data(s.mutation(key, input)), nullptr) << key;
        std::vector<std::string> out;
        while (auto e = events.read(500ms)) out.push_back(json::parse(*e)["key"].get<std::string>());
        return out;
    };
    // The result is dropped on purpose. The call also empties the stream of whatever had been
    // announced up to here, so the first case starts from nothing.
    keys_after("server.setFavorite", {{"id", id}, {"favorite", true}});  // the stream is live

    const std::vector<std::string> details = {"server.getAllServers", "server.getServerDetails"};
    // The rows are run in order and build on each other: the addon is switched off before it is
    // deleted, and the address is banned before it is unbanned.
    struct Case {
        const char* key;
        json input;
        std::vector<std::string> announced;
    } cases[] = {
        {"server.updateServerProperties", {{"id", id}, {"properties", {{"motd", "hi"}}}}, details},
        {"server.setServerIcon", {{"id", id}, {"base64Data", kPngBase64}}, details},
        {"server.enableServerAddon", {{"serverId", id}, {"addonId", "x"}, {"enabled", false}}, {"server.getServerAddons"}},
        {"server.deleteServerAddon", {{"serverId", id}, {"addonId", "x"}}, {"server.getServerAddons"}},
        {"server.banIp", {{"serverId", id}, {"ip", "10.0.0.1"}}, {}},
        {"server.unbanIp", {{"serverId", id}, {"ip", "10.0.0.1"}}, {}},
    };
    // Whole lists are compared, so an extra key, a missing one or a different order fails. An
    // empty list means that the edit announces nothing.
    for (const auto& c : cases) EXPECT_EQ(keys_after(c.key, c.input), c.announced) << c.key;
}


// A change that would make a server file larger than the service reads back
// is refused whole: the file keeps its bytes.
TEST(ServerApiE2E, ChangesPastTheReadCapOfAServerFileAreRefused) {
    ServerService s;
    const int id = s.create("full");
    const fs::path data = s.server_dir("full") / "server";
    // 32 << 20 is 33554432, the number in the expected error text.
    const std::size_t cap = 32u << 20;
    // Left open inside the `reason` string, so that the padding can go there. The case below
    // closes it, and the file stays valid JSON.
    const std::string entry = R"({"ip": "10.0.0.1", "created": "c", "source": "s", "expires": "forever", "reason": ")";
    // The properties file has 1 + (cap - 20) + 8 bytes, which is 11 below the cap. Replacing the
    // one-character message with 100 characters adds 99 and ends 88 above it. The ban list is 6
    // bytes below the cap, less than a second entry needs.
    const struct {
        const char* file;
        std::string content;  // just under the cap
        const char* key;
        json input;
    } cases[] = {
        {"server.properties", "#" + std::string(cap - 20, 'c') + "\nmotd=x\n", "updateServerProperties",
         {{"id", id}, {"properties", {{"motd", std::string(100, 'm')}}}}},
        {"banned-ips.json", "[" + entry + std::string(cap - entry.size() - 10, 'r') + "\"}]", "banIp",
         {{"serverId", id}, {"ip", "10.0.0.2"}}},
    };
    for (const auto& c : cases) {
        put_file(data / c.file, c.content);
        // The starting file must itself be within the cap. Otherwise the call could fail on
        // reading it, and the check on the size of the result would not be reached.
        ASSERT_LE(c.content.size(), cap);
        const std::string key = std::string("server.") + c.key;
        EXPECT_EQ(s.error_text(s.mutation(key, c.input), key),
                  std::string(c.file) + " would be larger than 33554432 bytes");
        EXPECT_EQ(fs::file_size(data / c.file), c.content.size()) << c.file;
    }
}

}  // namespace
}  // namespace tarnel::testing
