#pragma once
// Internal: streaming compressors for zip entry data.

#include <memory>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::compression {

enum class ZipMethod { Store, Deflate, Bzip2, Zstd };

namespace detail {

class ZipEncoder {
public:
    virtual ~ZipEncoder() = default;
    // Compresses `in` and appends the output to `out`; `last` finishes the stream.
    virtual Result<void> feed(std::string_view in, bool last, std::string& out) = 0;

    static Result<std::unique_ptr<ZipEncoder>> make(ZipMethod method);
};

// The method number recorded in zip headers and the version needed to extract.
std::uint16_t method_code(ZipMethod method);
std::uint16_t version_needed(ZipMethod method);

}  // namespace detail
}  // namespace tarnel::compression
