// What the running service holds stays its own: every descriptor beyond its
// three standard streams is close-on-exec, so no program it starts can hold
// its listener, its connections, its database or its logs.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace tarnel::testing {
namespace {

using testkit::FakeHttpServer;
using testkit::FakeResponse;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr unsigned long kCloseOnExec = 02000000;  // O_CLOEXEC in /proc/<pid>/fdinfo flags

struct Descriptor {
    int fd;
    std::string target;
    unsigned long flags;
};

std::vector<Descriptor> descriptors_of(int pid) {
    std::vector<Descriptor> out;
    const fs::path proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(proc / "fd", ec)) {
        Descriptor d{std::stoi(entry.path().filename().string()), fs::read_symlink(entry.path(), ec).string(), 0};
        std::ifstream info(proc / "fdinfo" / entry.path().filename());
        if (!info) continue;  // closed meanwhile
        for (std::string line; std::getline(info, line);)
            if (line.starts_with("flags:")) d.flags = std::stoul(line.substr(6), nullptr, 8);
        out.push_back(std::move(d));
    }
    return out;
}

TEST(DescriptorsE2E, EverythingTheServiceHoldsIsCloseOnExec) {
    TempDir dir;
    FakeHttpServer product;
    product.route_prefix("GET", "/", FakeResponse::json("{}"));
    ServiceProcess svc(dir.path(), {.args = {"--runtime_path", dir.path().string(), "--base_api", product.base_url()}});
    // Held open while looking: a WebSocket, a kept-alive connection, the
    // outgoing connection to the product service.
    auto ws = svc.websocket("/invalidations");
    EXPECT_EQ(svc.request("GET", "/health", {}, {}, false).status, 200u);
    ASSERT_TRUE(product.wait_for_requests(1, 10s));

    // A library may open a descriptor without the flag and set it just after
    // (the transfer engine's wake-up pipe, made when the engine first serves):
    // what counts is a descriptor held so, seen in two looks a while apart.
    auto unflagged = [&](std::size_t* sockets) {
        std::vector<std::string> out;
        for (const auto& d : descriptors_of(svc.pid())) {
            if (d.fd < 3) continue;
            if (sockets && d.target.starts_with("socket:")) ++*sockets;
            if (!(d.flags & kCloseOnExec)) out.push_back(std::to_string(d.fd) + " -> " + d.target);
        }
        return out;
    };
    std::size_t sockets = 0;
    const std::vector<std::string> first = unflagged(&sockets);
    std::this_thread::sleep_for(200ms);
    std::vector<std::string> inherited;
    for (const auto& entry : unflagged(nullptr))
        if (std::find(first.begin(), first.end(), entry) != first.end()) inherited.push_back(entry);
    EXPECT_GE(sockets, 2u);  // at least the listener and the WebSocket
    std::ostringstream list;
    for (const auto& entry : inherited) list << entry << "\n";
    EXPECT_TRUE(inherited.empty()) << "descriptors a child would inherit:\n" << list.str();
}

}  // namespace
}  // namespace tarnel::testing
