#pragma once
// The asynchronous main body of the service and the port search.

#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "platform/StarterWatch.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::app {

// Binds 127.0.0.1 on the first free port from `first` to `last` (address reuse,
// largest backlog); nullopt when every port is taken.
rt::Task<std::optional<boost::asio::ip::tcp::acceptor>> get_available_port(unsigned first = 1025, unsigned last = 65535);

// `starter` is what main() read first.
rt::Task<void> main_body(const std::string& run_id, platform::StarterWatch::Starter starter);

}  // namespace tarnel::app
