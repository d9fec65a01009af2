/*
 * Builds the three JSON documents a launcher would read for one game version, in memory and from
 * one random stream. generate_version seeds the engine, collects the libraries and wraps them in
 * the version document, then fills the LWJGL group and the asset index. Every digest is drawn from
 * that same engine, so adding, dropping or reordering one draw changes all digests after it. Equal
 * arguments give equal documents. The digests and sizes are invented and describe no real bytes.
 */
#pragma once
// A real-shaped game version generated with a fixed seed: libraries of five
// shapes (plain, excluded on x86-64 macOS, natives, Linux only, macOS only),
// an LWJGL group and an asset index.

#include <cstdint>
#include <random>
#include <string>

#include "tarnel_core/Json.hpp"

namespace tarnel::minecraft::test {

// The documents refer to each other by fixed values: the version's requires entry names the uid
// and version of lwjgl, and its assetIndex carries the address passed in for assets. Change both
// sides together.
struct GeneratedVersion {
    Json version;
    Json lwjgl;
    Json assets;
};

// Takes 40 draws, one per character, which is the length of a SHA-1 in hex. 16 divides the
// engine's range evenly, so each digit is equally likely.
inline std::string hex_digest(std::mt19937_64& rng) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out(40, '0');
    for (char& c : out) c = hex[rng() % 16];
    return out;
}

// Library i has shape i % 5; on x86-64 macOS shapes 0, 2 and 4 give one download each.
inline Json generated_library(std::size_t i, std::mt19937_64& rng, std::string_view host) {
    // The moduli make groups and versions repeat while the artifact stays unique. For i = 18 this
    // gives com.example.g1, lib18 and 3.8.0, in shape 3.
    const std::string group = "com.example.g" + std::to_string(i % 17);
    const std::string artifact = "lib" + std::to_string(i);
    const std::string version = std::to_string(1 + i % 4) + "." + std::to_string(i % 10) + ".0";
    auto download = [&](const std::string& file) {
        // substr(12) drops "com.example." and keeps "g1". The host is joined as it stands, so it
        // must end in a slash.
        return Json{{"path", "com/example/" + group.substr(12) + "/" + artifact + "/" + version + "/" + file},
                    {"sha1", hex_digest(rng)},
                    {"size", 1000 + i},
                    {"url", std::string(host) + "com/example/" + group.substr(12) + "/" + artifact + "/" + version + "/" + file}};
    };
    const std::string jar = artifact + "-" + version + ".jar";
    Json lib = {{"name", group + ":" + artifact + ":" + version}};
    switch (i % 5) {
        case 0: lib["downloads"] = {{"artifact", download(jar)}}; break;
        case 1:
            lib["downloads"] = {{"artifact", download(jar)}};
            // The order matters: the bare allow matches every system and the later disallow takes
            // macOS back, as the last matching rule decides.
            lib["rules"] = Json::array({{{"action", "allow"}}, {{"action", "disallow"}, {"os", {{"name", "osx"}}}}});
            break;
        case 2:
            lib["name"] = group + ":" + artifact + ":" + version + ":natives";
            // ${arch} is filled in by the reader; with 64 it gives natives-windows-64, the one
            // Windows classifier listed below.
            lib["natives"] = {{"osx", "natives-macos"}, {"linux", "natives-linux"}, {"windows", "natives-windows-${arch}"}};
            lib["downloads"] = {{"classifiers",
                                 {{"natives-macos", download(artifact + "-" + version + "-natives-macos.jar")},
                                  {"natives-linux", download(artifact + "-" + version + "-natives-linux.jar")},
                                  {"natives-windows-64", download(artifact + "-" + version + "-natives-windows-64.jar")}}}};
            break;
        case 3:
            lib["downloads"] = {{"artifact", download(jar)}};
            lib["rules"] = Json::array({{{"action", "allow"}, {"os", {{"name", "linux"}}}}});
            break;
        default:
            lib["downloads"] = {{"artifact", download(jar)}};
            lib["rules"] = Json::array({{{"action", "allow"}, {"os", {{"name", "osx"}}}}});
            break;
    }
    return lib;
}

// Changing the object count leaves version and lwjgl untouched, as the asset digests are drawn
// last; changing the library count shifts the digests of all three.
inline GeneratedVersion generate_version(std::size_t libraries, std::size_t objects, std::string_view lib_host,
                                         std::string_view index_url, std::uint64_t seed = 42) {
    std::mt19937_64 rng(seed);
    GeneratedVersion g;
    Json libs = Json::array();
    for (std::size_t i = 0; i < libraries; ++i) libs.push_back(generated_library(i, rng, lib_host));
    g.version = {
        {"arguments",
         {{"game", Json::array({"--username", "${auth_player_name}", "--version", "${version_name}",
                                {{"rules", Json::array({{{"action", "allow"}, {"features", {{"is_demo_user", true}}}}})},
                                 {"value", "--demo"}}})},
          {"jvm", Json::array({{{"rules", Json::array({{{"action", "allow"}, {"os", {{"name", "osx"}}}}})},
                                {"value", Json::array({"-XstartOnFirstThread"})}},
                               "-cp", "${classpath}"})}}},
        {"assetIndex", {{"id", "5"}, {"sha1", hex_digest(rng)}, {"size", 400000}, {"totalSize", 600000000}, {"url", index_url}}},
        {"assets", "5"},
        {"complianceLevel", 1},
        {"downloads",
         {{"client", {{"sha1", hex_digest(rng)}, {"size", 23000000}, {"url", std::string(lib_host) + "client.jar"}}},
          {"server", {{"sha1", hex_digest(rng)}, {"size", 49000000}, {"url", std::string(lib_host) + "server.jar"}}}}},
        {"id", "1.20.1"},
        {"javaVersion", {{"component", "java-runtime-gamma"}, {"majorVersion", 17}}},
        {"libraries", libs},
        {"logging",
         {{"client",
           {{"argument", "-Dlog4j.configurationFile=${path}"},
            {"file", {{"id", "client-1.12.xml"}, {"sha1", hex_digest(rng)}, {"size", 888}, {"url", std::string(lib_host) + "client-1.12.xml"}}},
            {"type", "log4j2-xml"}}}}},
        {"mainClass", "net.minecraft.client.main.Main"},
        {"minimumLauncherVersion", 21},
        {"releaseTime", "2023-06-12T13:25:51+00:00"},
        {"time", "2023-06-12T13:25:51+00:00"},
        {"type", "release"},
        {"requires", Json::array({{{"uid", "org.lwjgl3"}, {"suggests", "3.3.1"}}})}};
    Json lwjgl_libs = Json::array();
    for (std::size_t i = 0; i < 6; ++i) {
        Json lib = generated_library(i * 5, rng, lib_host);  // shape 0: one artifact each
        // Only the name is replaced: for i = 1 the download still has the path of lib5, with a
        // newly drawn digest.
        lib["name"] = "org.lwjgl:lwjgl-part" + std::to_string(i) + ":3.3.1";
        lwjgl_libs.push_back(lib);
    }
    g.lwjgl = {{"id", "LWJGL 3"},   {"version", "3.3.1"}, {"uid", "org.lwjgl3"}, {"releaseTime", "2022-05-09T13:15:51+00:00"},
               {"type", "release"}, {"libraries", lwjgl_libs}};
    // Starts as an object so that zero objects still give {} and not null.
    Json objs = Json::object();
    // 7919 and 100003 share no factor, so names differ for the first 100003 objects and scatter
    // instead of counting up: i = 13 gives 2944. Beyond that a name recurs and overwrites its
    // earlier entry.
    for (std::size_t i = 0; i < objects; ++i)
        objs["minecraft/sounds/generated/" + std::to_string(i * 7919 % 100003) + ".ogg"] = {{"hash", hex_digest(rng)},
                                                                                           {"size", 100 + i}};
    g.assets = {{"objects", objs}};
    return g;
}

}  // namespace tarnel::minecraft::test
