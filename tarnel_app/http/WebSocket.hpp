#pragma once
// A WebSocket session after the upgrade, and a stream of server-sent events.
// Both wrap the Beast stream of the connection (kept out of this header).

#include <memory>
#include <string>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::http {

struct WsMessage {
    enum class Kind { Text, Binary };
    Kind kind = Kind::Text;
    std::string data;
};

// The peer closed the connection (or it broke): the normal end of a session.
class WsClosedError final : public ErrorValue {
public:
    std::string display() const override { return "websocket closed"; }
};

class WebSocket {
public:
    struct Impl;
    explicit WebSocket(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

    // Next data message; ping/pong/close frames are handled underneath.
    rt::Task<Result<WsMessage>> read();
    rt::Task<Result<void>> send_text(std::string text);
    rt::Task<void> close();
    // Completes when the peer closes or the connection breaks; reads and drops
    // whatever the peer sends meanwhile (for send-only streams).
    rt::Task<void> drain_until_closed();

private:
    std::shared_ptr<Impl> impl_;
};

class EventStream {
public:
    struct Impl;
    explicit EventStream(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

    // Sends one event ("event: name" when not empty, then "data:" lines).
    rt::Task<Result<void>> send(std::string_view event, std::string_view data);
    // Completes when the peer closes the connection or it breaks; reads and
    // drops whatever the peer sends meanwhile. Run it beside the sends (on the
    // stream's own executor) to notice a client that leaves between events.
    rt::Task<void> closed();

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace tarnel::http
