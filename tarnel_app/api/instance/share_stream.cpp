// GET /instance/shareInstance and GET /instance/importShareInstance: a share
// upload and an import by share code as background tasks whose progress goes
// out as server-sent events. The first event is always progress 0, a value
// equal to the last one sent is dropped, and one final event ends the stream.
// A stream that ends before its final event (the client went away, a send
// failed) cancels the task's token and stops the task at once: the stream
// watches its connection while it waits, so a client that leaves is noticed
// then, not at the next event.

#include <exception>

#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/system/system_error.hpp>

#include "tarnel_app/api/instance/instance.hpp"
#include "tarnel_app/api/instance/transfer.hpp"
#include "tarnel_app/api/rpc/replies.hpp"
#include "tarnel_app/http/WebSocket.hpp"
#include "tarnel_app/error/FeError.hpp"
#include "tarnel_app/managers/account/vxl/InstanceShareError.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/exports/ShareInstance.hpp"
#include "tarnel_app/managers/importer/ShareCodeImport.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/Query.hpp"
#include "tarnel_core/serde/SerdeText.hpp"

namespace tarnel::api::instance {
namespace {

namespace ex = ::tarnel::exports;
namespace imp = ::tarnel::importer;
using ::tarnel::domain::InstanceId;
constexpr std::string_view kStreamLog = "tarnel_app::api::instance";

// ---- query strings ----

struct ShareQuery {
    std::int32_t instance_id = 0;
    std::optional<std::string> title;
    std::optional<std::int32_t> expiration_days;
    std::optional<std::int32_t> max_downloads;
    std::optional<bool> include_saves;
};
BOOST_DESCRIBE_STRUCT(ShareQuery, (), (instance_id, title, expiration_days, max_downloads, include_saves))
TARNEL_SERDE_CONFIG(ShareQuery, c) { c.rename_all(serde::Case::Camel); }

Result<ex::ShareRequest> decode_share_query(std::string_view query) {
    auto decoded = TRY(serde::from_query<ShareQuery>(query));
    ex::ShareRequest out;
    out.id = InstanceId{decoded.instance_id};
    out.title = std::move(decoded.title);
    out.expiration_days = decoded.expiration_days;
    out.max_downloads = decoded.max_downloads;
    out.saves = decoded.include_saves.value_or(false) ? ex::SharedSaves::Included : ex::SharedSaves::Excluded;
    return out;
}

struct ImportQuery {
    std::string share_code;
};
BOOST_DESCRIBE_STRUCT(ImportQuery, (), (share_code))
TARNEL_SERDE_CONFIG(ImportQuery, c) { c.rename_all(serde::Case::Camel); }

// ---- streams ----

// Stops the task when the stream ends before its final event: logs the
// disconnection, cancels the token and aborts the task, once. Disarmed just
// before the final event.
struct CancelGuard {
    rt::CancellationToken token;
    rt::AbortHandle abort;
    std::string_view disconnected;
    bool disarmed = false;

    CancelGuard(rt::CancellationToken t, rt::AbortHandle a, std::string_view line)
        : token(std::move(t)), abort(std::move(a)), disconnected(line) {}
    CancelGuard(const CancelGuard&) = delete;
    CancelGuard& operator=(const CancelGuard&) = delete;
    ~CancelGuard() { fire(); }

    void fire() {
        if (disarmed) return;
        disarmed = true;
        TLOG_INFO(kStreamLog, "{}", disconnected);
        token.cancel();
        abort.abort();
    }
};

// What a stream owns; members go in reverse order: the guard, then the task.
template <class T>
struct StreamState {
    rt::JoinHandle<Result<T>> task;
    rt::Mpsc<std::int32_t>::Receiver progress;
    CancelGuard guard;
};

template <class T>
rt::Task<Result<T>> join_task(rt::JoinHandle<Result<T>>& task) {
    std::optional<Result<T>> out;
    try {
        out.emplace(co_await task.join());
    } catch (const boost::system::system_error& e) {
        // The wait itself was cancelled: the client left.
        if (e.code() == boost::asio::error::operation_aborted) throw;
        out.emplace(Error::msg(e.what()));
    } catch (const std::exception& e) {
        out.emplace(Error::msg(e.what()));
    } catch (...) {
        out.emplace(Error::msg("task ended abnormally"));
    }
    co_return std::move(*out);
}

// Sends progress 0, then every changed value until the task drops its sender;
// false once the client is gone.
template <class Event>
rt::Task<bool> relay_progress(http::EventStream& events, rt::Mpsc<std::int32_t>::Receiver& progress) {
    std::int32_t last = 0;
    std::string first = serde::to_string(Event{serde::kind<StreamEventKind::Progress>, 0});
    auto sent = co_await events.send("", first);
    if (!sent.ok()) co_return false;
    while (auto value = co_await progress.recv()) {
        if (*value == last) continue;
        last = *value;
        std::string data = serde::to_string(Event{serde::kind<StreamEventKind::Progress>, last});
        auto relayed = co_await events.send("", data);
        if (!relayed.ok()) co_return false;
    }
    co_return true;
}

FEShareError share_error(const Error& e) {
    if (const auto* large = e.find<ex::InstanceTooLargeError>()) {
        FEShareSizeDetails details{static_cast<double>(large->total_bytes), static_cast<double>(large->limit_bytes), {}};
        for (const auto& f : large->largest_folders)
            details.largest_folders.push_back({f.name, static_cast<double>(f.bytes)});
        return FEShareError{"INSTANCE_TOO_LARGE",
                            "instance is too large to share: " + std::to_string(large->total_bytes) +
                                " bytes exceeds the " + std::to_string(large->limit_bytes) + " byte limit",
                            std::move(details)};
    }
    if (const auto* share = e.find<::tarnel::account::clients::InstanceShareError>())
        return FEShareError{share->error_code(), share->display(), std::nullopt};
    return FEShareError{"UNKNOWN_ERROR", FeError::display_of(e), std::nullopt};
}

// Runs `body` until it ends or the client leaves; either way the guard then
// fires, unless the final event went out.
template <class T>
rt::Task<void> watch_client(std::shared_ptr<StreamState<T>> state, http::EventStream& events, rt::Task<void> body) {
    using namespace boost::asio::experimental::awaitable_operators;
    co_await (std::move(body) || events.closed());
    state->guard.fire();
}

rt::Task<void> share_stream(std::shared_ptr<StreamState<std::string>> state, http::EventStream& events) {
    if (!co_await relay_progress<FEShareInstanceProgress>(events, state->progress)) co_return;
    auto result = co_await join_task(state->task);
    std::string data;
    if (result.ok()) {
        TLOG_INFO(kStreamLog, "Share instance finished with result: {}", *result);
        data = serde::to_string(FEShareInstanceProgress{serde::kind<StreamEventKind::Finished>, *result});
    } else {
        TLOG_ERROR(kStreamLog, "Share instance failed with error: {}", result.error().display());
        data = serde::to_string(FEShareInstanceProgress{serde::kind<StreamEventKind::Error>, share_error(result.error())});
    }
    state->guard.disarmed = true;
    co_await events.send("", data);
}

rt::Task<void> import_stream(std::shared_ptr<StreamState<void>> state, http::EventStream& events) {
    if (!co_await relay_progress<FEImportShareCodeProgress>(events, state->progress)) co_return;
    auto result = co_await join_task(state->task);
    std::string event;
    std::string data;
    if (result.ok()) {
        TLOG_INFO(kStreamLog, "Import share instance finished successfully");
        data = serde::to_string(FEImportShareCodeProgress{serde::kind<StreamEventKind::Finished>, std::string("ok")});
    } else {
        TLOG_ERROR(kStreamLog, "Import share instance failed with error: {}", result.error().display());
        FEImportShareCodeError error{"UNKNOWN_ERROR", FeError::display_of(result.error())};
        if (const auto* share = result.error().find<::tarnel::account::clients::InstanceShareError>())
            error = FEImportShareCodeError{share->error_code(), share->display()};
        event = "error";
        data = serde::to_string(FEImportShareCodeProgress{serde::kind<StreamEventKind::Error>, std::move(error)});
    }
    state->guard.disarmed = true;
    co_await events.send(event, data);
}

rt::Task<http::Reply> start_share(AppHandle app, http::Request& req) {
    auto request = decode_share_query(req.query.value_or(""));
    if (!request.ok()) co_return rpc::bad_query(request.error());
    rt::CancellationToken token;
    auto starting = ex::share_instance(app->instance_export_manager(app), std::move(request).value(), token);
    auto started = co_await std::move(starting);
    if (!started.ok()) co_return rpc::error_reply(started.error());
    auto abort = started->task.abort_handle();
    std::shared_ptr<StreamState<std::string>> state(new StreamState<std::string>{
        std::move(started->task), std::move(started->progress),
        CancelGuard(token, std::move(abort), "ShareInstance: client disconnected, cancelling task")});
    co_return http::Reply::stream(
        [state](http::EventStream& events) { return watch_client(state, events, share_stream(state, events)); });
}

http::Reply start_import(AppHandle app, http::Request& req) {
    auto code = serde::from_query<ImportQuery>(req.query.value_or(""));
    if (!code.ok()) return rpc::bad_query(code.error());
    rt::CancellationToken token;
    auto [tx, rx] = rt::Mpsc<imp::ImportShareCodeProgress>::channel(10);
    auto importing = imp::import_instance_share_code_with_progress(app, std::move(code->share_code), std::move(tx), token);
    rt::JoinHandle<Result<void>> task(std::move(importing), "import share instance");
    auto abort = task.abort_handle();
    std::shared_ptr<StreamState<void>> state(
        new StreamState<void>{std::move(task), std::move(rx),
                              CancelGuard(token, std::move(abort), "ImportShareInstance: client disconnected, cancelling task")});
    return http::Reply::stream(
        [state](http::EventStream& events) { return watch_client(state, events, import_stream(state, events)); });
}

}  // namespace

http::Handler share_instance_route(AppHandle app) {
    return [app](http::Request& req) { return start_share(app, req); };
}

http::Handler import_share_instance_route(AppHandle app) {
    return [app](http::Request& req) -> rt::Task<http::Reply> { co_return start_import(app, req); };
}

}  // namespace tarnel::api::instance
