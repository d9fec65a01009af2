/*
 * Runs the service as a child process and talks to it over its output pipes, HTTP and WebSocket.
 * The constructor builds the environment, spawns the child, starts one reader thread per pipe and,
 * if asked, waits for the ready line that carries the port and token used by later requests. The
 * readers and the waiting methods share their state under one mutex and condition variable, and
 * stopping kills and reaps the child before it joins the readers. Network clients run their own
 * io_context on the calling thread, which lets HTTP answers and WebSocket reads have a time limit.
 */
#include "tarnel_app/tests/support/ServiceProcess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <atomic>
#include <cstdlib>
#include <sstream>
#include <system_error>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "tarnel_app/tests/support/Files.hpp"
#include "testkit/Eventually.hpp"

extern char** environ;

namespace tarnel::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

// Names compare without regard to case; when a header occurs more than once, the first value is
// returned.
std::optional<std::string> HttpResult::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (beast::iequals(k, name)) return v;
    return std::nullopt;
}

namespace {

// Starts `program` with `args` and `env`, standard input from /dev/null and
// standard output and error into the given pipes' write ends. posix_spawn runs
// none of this process's code between the fork and the exec: a child forked
// from these many-threaded tests must not allocate (another thread may hold
// the allocator's lock at the fork, and the child would wait on it forever).
pid_t spawn_service(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& env, int out, int err) {
    // The program comes first as argv[0], so `args` holds only what follows it. The pointers
    // borrow from the caller's strings, which must live until posix_spawn returns; the const_cast
    // only suits its C signature. Both lists must end with a null pointer.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // The child applies these in the order added, before the exec. The copies made by dup2 do not
    // carry the close-on-exec flag, so they survive while the original pipe ends close.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "could not start " + program);
    return pid;
}

// Closes a descriptor at the end of its scope.
struct Closing {
    int fd;
    ~Closing() { ::close(fd); }
};

// A pipe whose ends are not inherited by children (the child gets copies of
// the write ends as its standard output and error).
std::pair<int, int> make_pipe() {
    int fds[2];
    // The flag is set as the pipe is made, leaving no moment in which another thread's spawn could
    // inherit an end. A write end held by an unrelated child would keep the reader from seeing the
    // end of the output.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    return {fds[0], fds[1]};
}

// As the exit code of a process that exited, or the signal that ended it.
int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return WTERMSIG(status);
    return status;
}

}  // namespace

// The mutex guards `status`, `lines`, `err_text` and `out_closed`; `pid` is set before the reader
// threads start. `ctx` is declared ahead of the pipes built on it and is never run, as the pipes
// are read with blocking calls.
struct ServiceProcess::Proc {
    asio::io_context ctx;
    asio::readable_pipe out{ctx};
    asio::readable_pipe err{ctx};
    pid_t pid = 0;
    std::optional<int> status;  // the wait status, once reaped
    std::thread out_reader, err_reader;
    mutable std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> lines;
    std::string err_text;
    bool out_closed = false;
};

int ServiceProcess::pid() const { return proc_->pid; }

ServiceProcess::ServiceProcess(const std::filesystem::path& runtime_path, Options options)
    : proc_(std::make_unique<Proc>()) {
    // Arguments given by the test replace the default ones entirely, including the runtime path.
    std::vector<std::string> args = options.args;
    if (args.empty()) args = {"--runtime_path", runtime_path.string()};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view kv(*e);
        bool overridden = false;
        for (const auto& [k, v] : options.env)
            if (kv.starts_with(k + "=")) overridden = true;
        if (!overridden) env.emplace_back(kv);
    }
    for (const auto& [k, v] : options.env) env.push_back(k + "=" + v);
    // The metadata cache asks both platforms about installed content in the
    // background: a test that names no fake sends them to a closed loopback port.
    // The start-up scan meets only the Javas a test gives it (VXL_JAVA_PATH,
    // custom ones), never the machine's, whose probes would run a real JVM.
    for (const auto& [k, v] : {std::pair<std::string, std::string>{"TARNEL_CURSEFORGE_API_BASE", "http://127.0.0.1:9/v1/"},
                               std::pair<std::string, std::string>{"TARNEL_MODRINTH_API_BASE", "http://127.0.0.1:9/v2/"},
                               std::pair<std::string, std::string>{"TARNEL_SYSTEM_JAVA_DIRS", ""}}) {
        // Looks at the finished list, so a value inherited from the test's own environment counts
        // as named too and is kept.
        const bool named = std::any_of(env.begin(), env.end(), [&k](const std::string& kv) { return kv.starts_with(k + "="); });
        if (!named) env.push_back(k + "=" + v);
    }
    {
        // The write ends close here on every path: the readers then see the
        // end of the output once the service exits.
        const auto [out_read, out_write] = make_pipe();
        // The pipe object owns the read end from here on, so it is closed with Proc even if a
        // later step throws.
        proc_->out.assign(out_read);
        const Closing out_end{out_write};
        const auto [err_read, err_write] = make_pipe();
        proc_->err.assign(err_read);
        const Closing err_end{err_write};
        if (options.starter.empty()) {
            proc_->pid = spawn_service(binary().string(), args, env, out_write, err_write);
        } else {
            // The starter's first element is the program to run and its others precede the
            // service's path and arguments: {"/bin/x", "-a"} runs /bin/x -a <service> <args>.
            // posix_spawn does not search PATH, so the starter must be given as a path. The
            // recorded pid is that of the process started here.
            std::vector<std::string> started(options.starter.begin() + 1, options.starter.end());
            started.push_back(binary().string());
            started.insert(started.end(), args.begin(), args.end());
            proc_->pid = spawn_service(options.starter.front(), started, env, out_write, err_write);
        }
    }
    // The thread holds a plain pointer to Proc, so it must be joined before Proc goes away; stop()
    // does that.
    proc_->out_reader = std::thread([p = proc_.get()] {
        std::string pending;
        char buf[4096];
        for (;;) {
            boost::system::error_code ec;
            size_t n = p->out.read_some(asio::buffer(buf), ec);
            if (ec) break;
            pending.append(buf, n);
            size_t nl;
            // One read may bring several lines or part of one. After "ab\ncd", "ab" is published
            // and "cd" waits in `pending`, which only this thread touches and which needs no lock.
            while ((nl = pending.find('\n')) != std::string::npos) {
                std::lock_guard lock(p->mutex);
                p->lines.push_back(pending.substr(0, nl));
                pending.erase(0, nl + 1);
                p->cv.notify_all();
            }
        }
        std::lock_guard lock(p->mutex);
        // Output that ended without a newline still counts as a last line. It is added before
        // `out_closed` is set, so a waiter that sees the flag sees that line too.
        if (!pending.empty()) p->lines.push_back(pending);
        p->out_closed = true;
        p->cv.notify_all();
    });
    // Text is kept as it comes, not split into lines. The end of this pipe sets no flag, so
    // wait_for_stderr can run to its full timeout after the service has exited.
    proc_->err_reader = std::thread([p = proc_.get()] {
        char buf[4096];
        for (;;) {
            boost::system::error_code ec;
            size_t n = p->err.read_some(asio::buffer(buf), ec);
            if (ec) break;
            std::lock_guard lock(p->mutex);
            p->err_text.append(buf, n);
            p->cv.notify_all();
        }
    });
    // Without this wait, port and token are not read here, and the HTTP and WebSocket calls depend
    // on both.
    if (options.wait_ready) {
        auto line = wait_for_line([](const std::string& l) { return l.starts_with("_STATUS_:READY|"); },
                                  options.ready_timeout);
        if (!line) {
            // A throwing constructor runs no destructor: end the child and its readers here.
            const std::string err = stderr_text();
            stop();
            throw std::runtime_error("service did not become ready; stderr: " + err);
        }
        // "_STATUS_:READY|4000|abc" leaves "4000|abc", which gives port 4000 and token "abc".
        auto rest = line->substr(std::string("_STATUS_:READY|").size());
        auto bar = rest.find('|');
        port_ = static_cast<std::uint16_t>(std::stoi(rest.substr(0, bar)));
        token_ = rest.substr(bar + 1);
    }
}

ServiceProcess::~ServiceProcess() { stop(); }

void ServiceProcess::stop() {
    // running() takes the mutex itself, so it must be called before the lock below. It also reaps
    // a child that has already exited, in which case no signal goes to a pid the system may have
    // given to another process.
    if (running()) ::kill(proc_->pid, SIGKILL);
    {
        std::lock_guard lock(proc_->mutex);
        // A second waitpid on a reaped child would fail, so a stored status skips it. Together
        // with the joinable checks, this lets stop() run again from the destructor.
        if (proc_->pid > 0 && !proc_->status) {
            int status = 0;
            while (::waitpid(proc_->pid, &status, 0) < 0 && errno == EINTR) {
            }
            proc_->status = status;
        }
    }
    // Joined after the child is gone, because the readers leave their loops only when the pipes
    // end or fail. The mutex is free by now; the readers need it to finish.
    if (proc_->out_reader.joinable()) proc_->out_reader.join();
    if (proc_->err_reader.joinable()) proc_->err_reader.join();
}

std::vector<std::string> ServiceProcess::lines() const {
    std::lock_guard lock(proc_->mutex);
    return proc_->lines;
}

std::string ServiceProcess::stderr_text() const {
    std::lock_guard lock(proc_->mutex);
    return proc_->err_text;
}

std::string ServiceProcess::wait_for_stderr(std::string_view text, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(proc_->mutex);
    // The result is ignored: the caller gets whatever has arrived, with or without the text.
    proc_->cv.wait_for(lock, timeout, [&] { return proc_->err_text.find(text) != std::string::npos; });
    return proc_->err_text;
}

std::optional<std::string> ServiceProcess::wait_for_line(const std::function<bool(const std::string&)>& pred,
                                                         std::chrono::milliseconds timeout) {
    std::unique_lock lock(proc_->mutex);
    std::optional<std::string> found;
    // `pred` runs with the mutex held, so it must not call methods of this object that lock it,
    // such as lines(). Lines received before the call are searched as well, and the end of the
    // output ends the wait early when nothing matches.
    proc_->cv.wait_for(lock, timeout, [&] {
        for (const auto& l : proc_->lines)
            if (pred(l)) {
                found = l;
                return true;
            }
        return proc_->out_closed;
    });
    if (!found)
        for (const auto& l : proc_->lines)
            if (pred(l)) found = l;
    return found;
}

bool ServiceProcess::running() const {
    std::lock_guard lock(proc_->mutex);
    if (proc_->pid <= 0 || proc_->status) return false;
    int status = 0;
    const pid_t reaped = ::waitpid(proc_->pid, &status, WNOHANG);
    // Zero means that the child exists and has not ended. An interrupted call says nothing about
    // it, so it counts as running until the next query.
    if (reaped == 0 || (reaped < 0 && errno == EINTR)) return true;
    // The status can be collected from the system only once, so it is stored for stop() and
    // wait_exit(). If waitpid fails for another reason, the stored status reads as exit code 255.
    proc_->status = reaped == proc_->pid ? status : W_EXITCODE(255, 0);  // not our child any more: gone
    return false;
}

std::optional<int> ServiceProcess::wait_exit(std::chrono::milliseconds timeout) {
    if (!testkit::eventually([&] { return !running(); }, timeout)) return std::nullopt;
    std::lock_guard lock(proc_->mutex);
    // running() has returned false, which for a spawned child means that it has stored the status.
    return exit_code_of(*proc_->status);
}

HttpResult ServiceProcess::request(const std::string& method, const std::string& target,
                                   std::vector<std::pair<std::string, std::string>> headers, const std::string& body,
                                   bool with_token) const {
    asio::io_context ioc;
    tcp::socket socket(ioc);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    bhttp::request<bhttp::string_body> req{bhttp::string_to_verb(method), target, 11};
    req.set(bhttp::field::host, "127.0.0.1");
    if (with_token) req.set("x-api-token", token_);
    // insert adds beside an existing field where set would replace it, so a test can send a
    // repeated header, even a second host or token.
    for (auto& [k, v] : headers) req.insert(k, v);
    req.body() = body;
    // Derives the length header from the body, so it has to come after the body is assigned.
    req.prepare_payload();
    std::ostringstream wire;
    wire << req;
    const std::string bytes = wire.str();
    HttpResult out;
    beast::flat_buffer buffer;
    bhttp::response_parser<bhttp::string_body> parser;
    // 64 MiB. A larger body makes the read fail, and the result then has status 0.
    parser.body_limit(64u << 20);
    boost::system::error_code rec;
    bool done = false;
    asio::async_write(socket, asio::buffer(bytes), [&](boost::system::error_code wec, std::size_t) {
        if (wec) {
            rec = wec;
            done = true;
            return;
        }
        bhttp::async_read(socket, buffer, parser, [&](boost::system::error_code ec, std::size_t) {
            rec = ec;
            done = true;
        });
    });
    // Bounded: a service that never answers gives status 0 instead of a hung test.
    ioc.run_for(std::chrono::seconds(120));
    if (!done || rec || !parser.is_done()) return out;  // status 0: no answer
    auto res = parser.release();
    out.status = res.result_int();
    for (const auto& f : res) out.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    out.body = res.body();
    boost::system::error_code ec;
    // The server may have closed first; an error here does not change the answer already read.
    socket.shutdown(tcp::socket::shutdown_both, ec);
    return out;
}

struct WsClient::Impl {
    asio::io_context ioc;
    // The client never offers compression: no deflate code, no timed stream layer.
    beast::websocket::stream<tcp::socket, false> ws{ioc};
    beast::flat_buffer buffer;
    bool reading = false;
    bool done = false;
    bool failed = false;
};

WsClient::WsClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The move and the destructor are defaulted here because unique_ptr needs the complete Impl to
// delete it.
WsClient::WsClient(WsClient&&) noexcept = default;
WsClient::~WsClient() = default;

void WsClient::send_text(const std::string& text) {
    impl_->ws.text(true);
    impl_->ws.write(asio::buffer(text));
}

void WsClient::send_binary(const std::string& bytes) {
    impl_->ws.binary(true);
    impl_->ws.write(asio::buffer(bytes));
}

void WsClient::ping() { impl_->ws.ping({}); }

std::optional<std::string> WsClient::read(std::chrono::milliseconds timeout) {
    // A failed read is final: later calls return at once instead of reading from a broken stream.
    if (impl_->failed) return std::nullopt;
    // A read left over from a call that timed out is taken up again. The stream allows one read at
    // a time, and clearing the buffer under it would lose what has arrived.
    if (!impl_->reading) {
        impl_->reading = true;
        impl_->done = false;
        impl_->buffer.clear();
        // Captures the Impl and not the client, so a pending read stays valid when the WsClient is
        // moved.
        impl_->ws.async_read(impl_->buffer, [p = impl_.get()](beast::error_code ec, size_t) {
            p->done = true;
            if (ec) p->failed = true;
        });
    }
    // An earlier run that finished its work leaves the context stopped; without the restart,
    // run_for would return at once. It returns before the timeout when the read completes, as no
    // other work is left.
    impl_->ioc.restart();
    impl_->ioc.run_for(timeout);
    if (!impl_->done) return std::nullopt;  // the read stays pending for the next call
    impl_->reading = false;
    if (impl_->failed) return std::nullopt;
    return beast::buffers_to_string(impl_->buffer.data());
}

void WsClient::close() {
    boost::system::error_code ec;
    // The error is dropped, so closing a connection that the service has already ended does not
    // throw.
    impl_->ws.close(beast::websocket::close_code::normal, ec);
}

WsClient connect_websocket(std::uint16_t port, const std::string& target,
                           const std::vector<std::pair<std::string, std::string>>& headers) {
    auto impl = std::make_unique<WsClient::Impl>();
    beast::get_lowest_layer(impl->ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    // The decorator changes the upgrade request while it is being built, so it must be set before
    // the handshake.
    impl->ws.set_option(beast::websocket::stream_base::decorator([headers](beast::websocket::request_type& req) {
        for (auto& [k, v] : headers) req.set(k, v);
    }));
    impl->ws.handshake("127.0.0.1", target);
    impl->ws.read_message_max(std::uint64_t{1} << 30);  // a test measures what the service sends
    return WsClient(std::move(impl));
}

WsClient ServiceProcess::websocket(const std::string& target, bool with_token,
                                   std::vector<std::pair<std::string, std::string>> headers) const {
    if (with_token) headers.emplace_back("x-api-token", token_);
    return connect_websocket(port_, target, headers);
}

std::size_t ServiceProcess::count_lines(std::string_view prefix) const {
    // Works on a copy, so the mutex is not held during the count.
    const auto all = lines();
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

std::string read_logs(const std::filesystem::path& runtime) {
    std::string all;
    std::error_code ec;
    // With the error code, a log folder that does not exist yet gives no entries and thus an empty
    // string. The files come in no fixed order.
    for (const auto& e : std::filesystem::directory_iterator(runtime / "__vxl_logs__", ec)) all += slurp_file(e.path());
    return all;
}

bool log_contains(const std::filesystem::path& runtime, const std::string& text, std::chrono::milliseconds timeout) {
    // The logs are read afresh on each try, so text written while waiting is found.
    return testkit::eventually([&] { return read_logs(runtime).find(text) != std::string::npos; }, timeout,
                               std::chrono::milliseconds(50));
}

}  // namespace tarnel::testing
