#pragma once
// Turns the prepared process into a serving one and announces readiness.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "tarnel_scheduler/Task.hpp"

namespace tarnel::platform {
class ParentWatch;
}

namespace tarnel::api {

// Serves until a stop signal (SIGTERM, SIGINT) arrives or the process that
// started the service ends, then shuts the service down and returns; fatal
// start-up failures end the process.
rt::Task<void> start_router(boost::asio::ip::tcp::acceptor listener, std::filesystem::path runtime_path,
                            std::string vxl_base_api, platform::ParentWatch parent);

// Probes GET /health every 200 ms (each probe bounded by `probe_limit`) and prints
// the readiness line at the first answer; gives up after 200 probes.
rt::Task<void> readiness_task(std::string token, std::chrono::steady_clock::time_point start, std::uint16_t port,
                              std::chrono::milliseconds probe_limit = std::chrono::seconds(2));

}  // namespace tarnel::api
