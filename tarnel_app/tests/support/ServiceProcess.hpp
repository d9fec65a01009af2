#pragma once
// Starts the real service binary on a runtime directory, reads its standard
// output, and talks to it over HTTP and WebSocket (synchronous, for tests).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testkit/TempDir.hpp"

namespace tarnel::testing {

struct HttpResult {
    unsigned status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<std::string> header(std::string_view name) const;
};

class WsClient {
public:
    struct Impl;
    explicit WsClient(std::unique_ptr<Impl> impl);
    WsClient(WsClient&&) noexcept;
    ~WsClient();
    void send_text(const std::string& text);
    void send_binary(const std::string& bytes);
    void ping();
    // Next text or binary message; nullopt on time-out or close.
    std::optional<std::string> read(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void close();

private:
    std::unique_ptr<Impl> impl_;
};

// Opens a WebSocket to 127.0.0.1:`port` (throws when the upgrade is refused).
WsClient connect_websocket(std::uint16_t port, const std::string& target,
                           const std::vector<std::pair<std::string, std::string>>& headers = {});

class ServiceProcess {
public:
    struct Options {
        std::vector<std::string> args;  // after the program name; empty: --runtime_path <runtime>
        // Added to this process's environment. Unless named here, the mod platforms
        // point at a closed loopback port and the system Java search at nothing.
        std::vector<std::pair<std::string, std::string>> env;
        bool wait_ready = true;
        std::chrono::milliseconds ready_timeout{30000};
        // A program that starts the service, as the launcher's UI does: run
        // with these arguments followed by the service's path and arguments.
        // The process is then this program, and its output what it passes on.
        std::vector<std::string> starter;
    };

    ServiceProcess(const std::filesystem::path& runtime_path, Options options);
    explicit ServiceProcess(const std::filesystem::path& runtime_path) : ServiceProcess(runtime_path, Options{}) {}
    ~ServiceProcess();

    static std::filesystem::path binary();

    std::uint16_t port() const { return port_; }
    // The service's process id (the starter's, with a starter).
    int pid() const;
    const std::string& token() const { return token_; }

    std::vector<std::string> lines() const;
    // How many standard-output lines so far start with `prefix`.
    std::size_t count_lines(std::string_view prefix) const;
    // Waits until a line satisfies `pred`; returns it.
    std::optional<std::string> wait_for_line(const std::function<bool(const std::string&)>& pred,
                                             std::chrono::milliseconds timeout);
    // Exit code once the process has ended (nullopt on time-out).
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    std::string stderr_text() const;
    // The standard error text once it contains `text` (the pipe may lag the exit), or as it is at the time-out.
    std::string wait_for_stderr(std::string_view text, std::chrono::milliseconds timeout) const;
    bool running() const;

    HttpResult request(const std::string& method, const std::string& target,
                       std::vector<std::pair<std::string, std::string>> headers = {}, const std::string& body = {},
                       bool with_token = true) const;
    WsClient websocket(const std::string& target, bool with_token = true,
                       std::vector<std::pair<std::string, std::string>> headers = {}) const;

private:
    // Ends the child (if running), reaps it and joins the output readers.
    void stop();

    struct Proc;
    std::unique_ptr<Proc> proc_;
    std::uint16_t port_ = 0;
    std::string token_;
};

using testkit::TempDir;

// Every log file of the service under `runtime`, concatenated.
std::string read_logs(const std::filesystem::path& runtime);
// Waits until the log files hold `text`.
bool log_contains(const std::filesystem::path& runtime, const std::string& text,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace tarnel::testing
