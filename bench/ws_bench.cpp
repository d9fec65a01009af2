// Sequential echo calls over one WebSocket: sends a request, waits for its
// answer, repeats. Prints one line "calls=N seconds=S calls_per_s=R p50_us=A p99_us=B max_us=C".
//
// usage: tarnel_ws_bench PORT TOKEN [CALLS] [MAX_SECONDS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

double percentile_us(std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    auto idx = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(idx, sorted.size() - 1)];
}

int run(unsigned short port, const std::string& token, long calls, double max_seconds) {
    asio::io_context ioc;
    websocket::stream<beast::tcp_stream> ws(ioc);
    // The TCP layer is connected first, as the WebSocket handshake runs over it. This overload and
    // the calls below that take no error code throw, which ends in main's handler.
    beast::get_lowest_layer(ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    // Turns off Nagle's algorithm, which could hold back small frames and distort the latencies.
    beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true));
    // Must be set before the handshake, because the decorator adds the token header to the upgrade
    // request.
    ws.set_option(websocket::stream_base::decorator(
        [&](websocket::request_type& req) { req.set("x-api-token", token); }));
    ws.handshake("127.0.0.1", "/rspc/ws");
    ws.text(true);

    std::vector<double> lat;
    lat.reserve(static_cast<size_t>(calls));
    beast::flat_buffer buffer;
    const auto start = Clock::now();
    // Checked only after an answer has arrived, so the run may pass the limit by the length of its
    // last call.
    const auto deadline = start + std::chrono::duration<double>(max_seconds);
    for (long i = 1; i <= calls; ++i) {
        const std::string id = std::to_string(i);
        const std::string msg = R"({"id":)" + id + R"(,"method":"query","params":{"path":"echo","input":"x"}})";
        // Started after the message is built, so a sample covers just the write and the read.
        const auto t0 = Clock::now();
        ws.write(asio::buffer(msg));
        // Reading appends to the buffer; without the clear, the previous answer would still be in
        // front of the new one.
        buffer.clear();
        ws.read(buffer);
        const auto t1 = Clock::now();
        const std::string answer = beast::buffers_to_string(buffer.data());
        // The comma after the id keeps call 1 from accepting an answer with id 12.
        if (answer.find(R"("id":)" + id + ",") == std::string::npos || answer.find(R"("data":"x")") == std::string::npos) {
            std::fprintf(stderr, "unexpected answer to call %ld: %s\n", i, answer.c_str());
            return 1;
        }
        lat.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        if (t1 > deadline) break;
    }
    // Spans the whole loop, building and checking messages included, so the rate is a little lower
    // than the latencies alone suggest.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    beast::error_code ec;
    // The error code overload keeps a failed close from throwing and losing the figures.
    ws.close(websocket::close_code::normal, ec);

    // percentile_us and the maximum, read from the back, both need this order.
    std::sort(lat.begin(), lat.end());
    std::printf("calls=%zu seconds=%.3f calls_per_s=%.0f p50_us=%.1f p99_us=%.1f max_us=%.1f\n", lat.size(), seconds,
                static_cast<double>(lat.size()) / seconds, percentile_us(lat, 0.50), percentile_us(lat, 0.99),
                lat.empty() ? 0.0 : lat.back());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PORT TOKEN [CALLS] [MAX_SECONDS]\n", argv[0]);
        return 2;
    }
    const auto port = static_cast<unsigned short>(std::atoi(argv[1]));
    const long calls = argc > 3 ? std::atol(argv[3]) : 20000;
    const double max_seconds = argc > 4 ? std::atof(argv[4]) : 30.0;
    try {
        return run(port, argv[2], calls, max_seconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ws bench failed: %s\n", e.what());
        return 1;
    }
}
