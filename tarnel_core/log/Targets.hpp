#pragma once
// Log targets of the library layers (HTTP client, HTTP server, TLS, HTTP/2,
// WebSocket, database). Code in those layers logs with these constants; the
// built-in filter list names them.

#include <string_view>

namespace tarnel::log::targets {

inline constexpr std::string_view kApp = "tarnel_app";

// Core HTTP client library (libcurl easy handles and their connection cache).
inline constexpr std::string_view kCurlPool = "curl::pool";
inline constexpr std::string_view kCurlTcp = "curl::tcp";
inline constexpr std::string_view kCurlDns = "curl::dns";
// High-level HTTP client (request layers over curl).
inline constexpr std::string_view kCurlConnect = "curl::connect";
inline constexpr std::string_view kCurlAsync = "curl::async";
// HTTP client utilities (the curl multi driver).
inline constexpr std::string_view kCurlMultiPool = "curl::multi::pool";
inline constexpr std::string_view kCurlMultiTcp = "curl::multi::tcp";
inline constexpr std::string_view kCurlMultiDns = "curl::multi::dns";
inline constexpr std::string_view kCurlMultiClient = "curl::multi::client";
// HTTP/1 server connection internals.
inline constexpr std::string_view kBeastConn = "beast::http::conn";
inline constexpr std::string_view kBeastIo = "beast::http::io";
inline constexpr std::string_view kBeastDecode = "beast::http::decode";
// Database engine and its connector.
inline constexpr std::string_view kSqliteMetrics = "sqlite::connector::metrics";
inline constexpr std::string_view kSqlitePoolManager = "sqlite::connector::pool";
inline constexpr std::string_view kSqliteTransaction = "sqlite::transaction";
inline constexpr std::string_view kSqliteExec = "sqlite::exec";
inline constexpr std::string_view kSqlitePool = "sqlite::pool";
// TLS client.
inline constexpr std::string_view kTlsHandshake = "openssl::handshake";
inline constexpr std::string_view kTls13 = "openssl::tls13";
inline constexpr std::string_view kTlsClient = "openssl::client";
// HTTP/2.
inline constexpr std::string_view kHttp2Client = "http2::client";
inline constexpr std::string_view kHttp2FrameRead = "http2::frame::read";
inline constexpr std::string_view kHttp2FrameWrite = "http2::frame::write";
inline constexpr std::string_view kHttp2Settings = "http2::settings";
// WebSocket.
inline constexpr std::string_view kWebSocket = "websocket::protocol";

}  // namespace tarnel::log::targets
