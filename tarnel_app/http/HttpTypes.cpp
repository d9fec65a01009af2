#include "tarnel_app/http/HttpTypes.hpp"

#include <algorithm>
#include <cctype>
#include <exception>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "tarnel_core/log/Logger.hpp"

namespace tarnel::http {

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return std::string_view(v);
    return std::nullopt;
}

void set_header(Headers& headers, std::string_view name, std::string value) {
    std::erase_if(headers, [&](const auto& h) { return iequals(h.first, name); });
    headers.emplace_back(std::string(name), std::move(value));
}

Response Response::text(unsigned status, std::string body) {
    Response r;
    r.status = status;
    r.set("content-type", "text/plain; charset=utf-8");
    r.body = std::move(body);
    return r;
}

Response Response::json(unsigned status, std::string body) {
    Response r;
    r.status = status;
    r.set("Content-Type", "application/json");
    r.body = std::move(body);
    return r;
}

Response Response::empty(unsigned status) {
    Response r;
    r.status = status;
    return r;
}

Reply handler_fault(const Request& req) {
    std::string thrown;
    try {
        throw;
    } catch (const boost::system::system_error& e) {
        if (e.code() == boost::asio::error::operation_aborted) {
            TLOG_DEBUG("tarnel_app::http", "The handler of {} {} was cancelled", req.method, req.path);
            return Reply(Response::text(500, "internal error"));
        }
        thrown = e.what();
    } catch (const std::exception& e) {
        thrown = e.what();
    } catch (...) {
        thrown = "an exception of unknown type";
    }
    TLOG_ERROR("tarnel_app::http", "The handler of {} {} failed: {}", req.method, req.path, thrown);
    return Reply(Response::text(500, "internal error"));
}

}  // namespace tarnel::http
