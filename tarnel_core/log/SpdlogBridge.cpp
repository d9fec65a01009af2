/*
 * Takes over spdlog's default logger, so that code logging through spdlog ends up in this logger
 * instead. route_spdlog installs a logger whose one sink is a BridgeSink; for each record the sink
 * maps the level, picks a target and hands a copy of the text to detail::emit_runtime.
 */
#include "tarnel_core/log/SpdlogBridge.hpp"

#include <mutex>

#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "tarnel_core/log/Logger.hpp"

namespace tarnel::log {

namespace {

std::optional<Level> map_level(spdlog::level::level_enum l) {
    switch (l) {
        case spdlog::level::trace: return Level::Trace;
        case spdlog::level::debug: return Level::Debug;
        case spdlog::level::info: return Level::Info;
        case spdlog::level::warn: return Level::Warn;
        case spdlog::level::err:
        case spdlog::level::critical: return Level::Error;
        // Reached by spdlog's off level, for which BridgeSink drops the record.
        default: return std::nullopt;
    }
}

class BridgeSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        auto level = map_level(msg.level);
        if (!level) return;
        std::string_view target(msg.logger_name.data(), msg.logger_name.size());
        if (target.empty()) target = "spdlog";
        const char* file = msg.source.empty() ? nullptr : msg.source.filename;
        detail::emit_runtime(*level, target, file, msg.source.line,
                             std::string(msg.payload.data(), msg.payload.size()));
    }
    void flush_() override {}
};

}  // namespace

void route_spdlog() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto logger = std::make_shared<spdlog::logger>("", std::make_shared<BridgeSink>());
        // spdlog's own level check comes before the sink; at trace it lets every severity through
        // to this logger's filter.
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(std::move(logger));
    });
}

}  // namespace tarnel::log
