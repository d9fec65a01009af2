#pragma once
// Turns the prepared process into a serving one and announces readiness.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "platform/StopSignals.hpp"
#include "tarnel_scheduler/CancellationToken.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::api {

// The program that started the service has gone (platform/StarterWatch.hpp):
// `token` is cancelled once `why` holds the line to log.
struct StarterGone {
    rt::CancellationToken token;
    std::shared_ptr<std::string> why = std::make_shared<std::string>();
};

// Serves until a stop signal (`stop_signals`, taken over before the start-up)
// arrives or the program that started the service has gone (`starter`, or a
// readiness line nobody could read), then records in the folder's lock record
// that the service stops, shuts it down and returns; fatal start-up failures
// end the process.
rt::Task<void> start_router(boost::asio::ip::tcp::acceptor listener, std::filesystem::path runtime_path,
                            std::string vxl_base_api, StarterGone starter, platform::StopSignals stop_signals);

// Probes GET /health every 200 ms (each probe bounded by `probe_limit`) and prints
// the readiness line at the first answer; gives up after 200 probes. Yields
// whether the line could be written.
rt::Task<bool> readiness_task(std::string token, std::chrono::steady_clock::time_point start, std::uint16_t port,
                              std::chrono::milliseconds probe_limit = std::chrono::seconds(2));

}  // namespace tarnel::api
