/*
 * Writes a small set of game files into a temporary folder and serves them, while a second fake
 * server answers with the JSON documents that describe them. hosted ties the two together: it
 * stores the bytes and returns the entry with their hash, size and address, which the documents
 * then embed. Construction registers the folders and publishes everything through serve; tests can
 * later swap the client jar, add loader documents and look at which files were requested.
 */
#include "tarnel_app/tests/support/VanillaHost.hpp"

namespace tarnel::testing {

std::string sha1_hex(std::string_view bytes) {
    digest::Hasher h(digest::Algorithm::Sha1);
    h.update(bytes);
    return h.finish_hex();
}

VanillaHost::VanillaHost() {
    files.route_dir("/files/", host);
    files.route_dir("/objects/", host / "objects");
    serve();
}

VanillaHost::~VanillaHost() = default;

// Size and hash come from the very bytes written, so a download that checks them passes. For
// "client.jar" holding "client classes" the entry has size 14 and an address ending in
// /files/client.jar. `with_path` adds `rel` as the path, which the library entries carry and the
// client jar, asset index and logging file do not.
Json VanillaHost::hosted(const std::string& rel, const std::string& bytes, bool with_path) {
    put_file(host / rel, bytes);
    Json d = {{"sha1", sha1_hex(bytes)}, {"size", bytes.size()}, {"url", files.url("/files/" + rel)}};
    if (with_path) d["path"] = rel;
    return d;
}

std::string VanillaHost::zip_bytes(const std::vector<std::pair<std::string, std::string>>& entries) {
    // The archive is built beside the host folder, not in it, so the temporary file is never among
    // the hosted ones.
    const auto tmp = host.parent_path() / (host.filename().string() + ".zip");
    auto zip = compression::ZipWriter::create(tmp);
    // finish has to come before the read: a zip's central directory is written at its end.
    for (const auto& [name, data] : entries) (void)zip->add_bytes(name, data);
    (void)zip->finish();
    auto bytes = slurp_file(tmp);
    std::filesystem::remove(tmp);
    return bytes;
}

void VanillaHost::serve_loader(const std::string& loader, const std::string& version_id, const Json& doc) {
    meta.route("GET", "/meta/" + loader + "/v2/versions/" + version_id + ".json",
               testkit::FakeResponse::json(doc.dump()));
}

// The route holds a dumped string, not the live document, so changing `version` alone would not
// alter what is served; it has to be dumped and routed again. The new bytes overwrite the old
// client.jar on the host.
void VanillaHost::set_client_jar(const std::string& bytes) {
    version["downloads"]["client"] = hosted("client.jar", bytes, false);
    meta.route("GET", "/meta/minecraft/v2/versions/1.20.1.json", testkit::FakeResponse::json(version.dump()));
}

std::vector<std::string> VanillaHost::file_requests() {
    std::vector<std::string> out;
    // Asset objects, libraries and the client jar all stay in the list, and a file fetched twice
    // appears twice.
    for (const auto& r : files.requests())
        if (r.method == "GET" && r.path != "/files/indexes/5.json") out.push_back(r.path);
    return out;
}

void VanillaHost::serve() {
    // Natives are found in two steps: the system name picks a classifier, and the classifier picks
    // a jar. So "osx" leads to "natives-macos" and the archive with liblwjgl.dylib, "linux" to
    // "natives-linux" and the one with liblwjgl.so.
    Json lwjgl = {{"id", "LWJGL 3"},
                  {"version", "3.3.1"},
                  {"uid", "org.lwjgl3"},
                  {"releaseTime", kTime},
                  {"type", "release"},
                  {"libraries",
                   Json::array({{{"name", "org.lwjgl:lwjgl:3.3.1"},
                                 {"downloads",
                                  {{"artifact", hosted("org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar", "lwjgl classes")},
                                   {"classifiers",
                                    {{"natives-macos",
                                      hosted("org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-macos.jar",
                                             zip_bytes({{"liblwjgl.dylib", "native code"}}))},
                                     {"natives-linux",
                                      hosted("org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar",
                                             zip_bytes({{"liblwjgl.so", "native code"}}))}}}}},
                                 {"natives", {{"osx", "natives-macos"}, {"linux", "natives-linux"}}}}})}};
    meta.route("GET", "/meta/minecraft/v2/libraries/org.lwjgl3/3.3.1.json", testkit::FakeResponse::json(lwjgl.dump()));

    objects = {{"minecraft/sounds/step.ogg", "step sound"}, {"minecraft/lang/en_us.json", "{\"a\":1}"}};
    Json index_objects = Json::object();
    for (const auto& [name, bytes] : objects) {
        const std::string hash = sha1_hex(bytes);
        // Objects are stored by content, under the first two hex digits of their hash: one
        // starting with ab12 lies in objects/ab/. The asset's name appears only in the index.
        put_file(host / "objects" / hash.substr(0, 2) / hash, bytes);
        index_objects[name] = {{"hash", hash}, {"size", bytes.size()}};
    }
    // Dumped once, so that the hash in the version document covers exactly the index text that is
    // served.
    const std::string index = Json{{"objects", index_objects}}.dump();
    Json asset_index = hosted("indexes/5.json", index, false);
    // The same 5 is the version's `assets` value and part of the path that file_requests leaves
    // out.
    asset_index["id"] = "5";
    asset_index["totalSize"] = 20;

    Json logging_file = hosted("client-1.12.xml", "<Configuration/>", false);
    logging_file["id"] = "client-1.12.xml";
    // Built after the asset index and logging entries because it embeds copies of them. LWJGL is
    // not among its libraries: `requires` names the uid and version 3.3.1, which lead to the
    // separate document routed above.
    version = {
        {"arguments",
         {{"game", Json::array({"--username", "${auth_player_name}", "--version", "${version_name}", "--gameDir",
                                "${game_directory}", "--assetsDir", "${assets_root}", "--assetIndex",
                                "${assets_index_name}", "--accessToken", "${auth_access_token}"})},
          {"jvm", Json::array({"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"})}}},
        {"assetIndex", asset_index},
        {"assets", "5"},
        {"downloads", {{"client", hosted("client.jar", "client classes", false)}}},
        {"id", "1.20.1"},
        {"javaVersion", {{"component", "java-runtime-gamma"}, {"majorVersion", 17}}},
        {"libraries",
         Json::array({{{"name", "org.example:core:1.0"},
                       {"downloads", {{"artifact", hosted("org/example/core/1.0/core-1.0.jar", "core")}}}}})},
        {"logging",
         {{"client",
           {{"argument", "-Dlog4j.configurationFile=${path}"}, {"file", logging_file}, {"type", "log4j2-xml"}}}}},
        {"mainClass", "net.minecraft.client.main.Main"},
        {"minimumLauncherVersion", 21},
        {"releaseTime", kTime},
        {"time", kTime},
        {"type", "release"},
        {"requires", Json::array({{{"uid", "org.lwjgl3"}, {"equals", "3.3.1"}}})}};
    meta.route("GET", "/meta/minecraft/v2/versions/1.20.1.json", testkit::FakeResponse::json(version.dump()));
}

}  // namespace tarnel::testing
