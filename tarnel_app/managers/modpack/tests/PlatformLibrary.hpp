/*
 * Points the code under test at local HTTP servers by holding environment variables for as long as
 * the fixture lives. The constructor publishes a small version list, and a test adds the routes it
 * needs before it starts the call. The static builders make platform records whose sizes and
 * hashes are computed from the given content, so a download of the same content passes its checks.
 */
#pragma once
// The launch library with fakes of both platforms, the version-metadata
// service and a file host, each on a loopback address of its own.

#include <memory>

#include "pelmora/minecraft/VersionInfo.hpp"
#include "tarnel_app/managers/modpack/tests/PackFixture.hpp"
#include "tarnel_app/managers/launch/tests/LaunchFixture.hpp"
#include "tarnel_core/serde/Serde.hpp"
#include "tarnel_platforms/curseforge/Records.hpp"
#include "tarnel_platforms/modrinth/Project.hpp"
#include "tarnel_platforms/modrinth/Version.hpp"
#include "testkit/FakeHttpServer.hpp"
#include "testkit/ScopedEnv.hpp"

namespace tarnel::instance_test {

namespace cf = platforms::curseforge;
namespace mr = platforms::modrinth;
using testkit::FakeResponse;

struct FakePlatforms {
    testkit::FakeHttpServer curseforge{"127.0.0.2"};
    testkit::FakeHttpServer modrinth{"127.0.0.3"};
    testkit::FakeHttpServer meta{"127.0.0.4"};
    testkit::FakeHttpServer files{"127.0.0.5"};
    // Members are built in the order of declaration, so the servers must stay above the variables
    // that take their URLs. Destruction runs backwards, which restores the environment while the
    // servers still exist.
    testkit::ScopedEnv cf_base{"TARNEL_CURSEFORGE_API_BASE", curseforge.url("/v1/")};
    testkit::ScopedEnv mr_base{"TARNEL_MODRINTH_API_BASE", modrinth.url("/v2/")};
    testkit::ScopedEnv cf_key{"TARNEL_CURSEFORGE_API_KEY", "cf-key-0123456789"};
    testkit::ScopedEnv meta_base{"TARNEL_VXL_META_BASE", meta.url("/meta/")};

    FakePlatforms() {
        pelmora::minecraft::VersionManifest manifest;
        // These are the Minecraft versions the fake service knows, and an entry carries nothing
        // but its id.
        for (const char* id : {"1.20.1", "1.12.2", "1.6.1", "1.5.2"}) {
            pelmora::minecraft::Version v;
            v.id = id;
            manifest.versions.push_back(v);
        }
        meta.route("GET", "/meta/minecraft/v2/manifest.json", FakeResponse::json(serde::to_string(manifest)));
    }

    // A file served by the file host; its URL.
    std::string serve(const std::string& name, const std::string& content) {
        files.route("GET", "/files/" + name, FakeResponse::text(content));
        return files.url("/files/" + name);
    }
    // Counts the requests made for a served file, so a test can tell a download from a reused
    // file.
    std::size_t fetches(const std::string& name) const { return files.requests_to("/files/" + name).size(); }

    template <class T>
    static std::string cf_json(const T& data) {
        // Puts the record under the "data" member of the response type, so a route can return it
        // as a complete reply.
        cf::CurseForgeResponse<T> r;
        r.data = data;
        return serde::to_string(r);
    }

    // The name serves as both display name and file name. A nullopt url leaves the record without
    // a download address.
    static cf::File cf_file(std::int32_t project, std::int32_t id, const std::string& name, const std::string& content,
                            std::optional<std::string> url) {
        cf::File f;
        f.id = id;
        f.mod_id = project;
        f.display_name = name;
        f.file_name = name;
        f.file_length = static_cast<std::uint32_t>(content.size());
        f.hashes = {{hex_digest(digest::Algorithm::Sha1, content), cf::HashAlgo::Sha1},
                    {hex_digest(digest::Algorithm::Md5, content), cf::HashAlgo::Md5}};
        f.download_url = std::move(url);
        return f;
    }
    static cf::Mod cf_mod(std::int32_t id, cf::ClassId cls) {
        cf::Mod m;
        m.id = id;
        m.class_id = cls;
        return m;
    }
    static mr::VersionFile mr_file(const std::string& name, const std::string& content, std::string url,
                                   bool primary = true) {
        mr::VersionFile f;
        f.filename = name;
        f.url = std::move(url);
        f.primary = primary;
        f.size = static_cast<std::uint32_t>(content.size());
        f.hashes.sha1 = hex_digest(digest::Algorithm::Sha1, content);
        f.hashes.sha512 = hex_digest(digest::Algorithm::Sha512, content);
        return f;
    }
};

// The order of the bases matters: FakePlatforms is built first, so the environment variables are
// already set when the constructor of LaunchLibrary runs.
struct PlatformLibrary : FakePlatforms, LaunchLibrary {};

}  // namespace tarnel::instance_test
