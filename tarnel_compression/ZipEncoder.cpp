/*
 * Gives the four zip methods one feed() interface, so add_entry can stream data without knowing
 * the codec. make() builds the encoder and reports a library that would not start; the caller then
 * feeds blocks in order and sets `last` on the final one. Each library encoder grows the caller's
 * string by a chunk, lets the codec fill the new tail and cuts off what stayed unused. Codec state
 * lives on between calls, so an encoder serves one stream.
 */
#include "tarnel_compression/ZipEncoder.hpp"

#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>

#include "tarnel_compression/ArchiveError.hpp"

namespace tarnel::compression::detail {
namespace {

constexpr std::size_t kOutChunk = 1 << 16;

ArchiveError failure(std::string what) { return ArchiveError(ArchiveErrorKind::Write, std::move(what)); }

class StoreEncoder final : public ZipEncoder {
public:
    Result<void> feed(std::string_view in, bool, std::string& out) override {
        out.append(in);
        return ok();
    }
};

class DeflateEncoder final : public ZipEncoder {
public:
    // Negative window bits produce raw deflate without the zlib header and trailer, which is the
    // form zip entries hold.
    DeflateEncoder() { ready_ = deflateInit2(&z_, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~DeflateEncoder() override { deflateEnd(&z_); }
    bool ready() const { return ready_; }

    Result<void> feed(std::string_view in, bool last, std::string& out) override {
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z_.avail_in = static_cast<uInt>(in.size());
        for (;;) {
            const std::size_t at = out.size();
            out.resize(at + kOutChunk);
            z_.next_out = reinterpret_cast<Bytef*>(out.data() + at);
            z_.avail_out = kOutChunk;
            int rc = deflate(&z_, last ? Z_FINISH : Z_NO_FLUSH);
            // Keeps just the bytes produced: with at = 100 and 65,000 bytes of room left over, the
            // string ends at 100 + 65,536 - 65,000 = 636.
            out.resize(at + kOutChunk - z_.avail_out);
            if (rc == Z_STREAM_ERROR) return failure("deflate failed");
            // A completely filled chunk may mean deflate still holds output, so mid-stream the
            // loop also waits for spare room. Z_BUF_ERROR, meaning no progress was possible, then
            // counts as success.
            if (last ? rc == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out != 0)) return ok();
        }
    }

private:
    z_stream z_{};
    bool ready_ = false;
};

class ZstdEncoder final : public ZipEncoder {
public:
    ~ZstdEncoder() override { ZSTD_freeCCtx(ctx_); }
    bool ready() const { return ctx_ != nullptr; }

    Result<void> feed(std::string_view in, bool last, std::string& out) override {
        ZSTD_inBuffer input{in.data(), in.size(), 0};
        for (;;) {
            const std::size_t at = out.size();
            out.resize(at + kOutChunk);
            ZSTD_outBuffer output{out.data() + at, kOutChunk, 0};
            std::size_t rc = ZSTD_compressStream2(ctx_, &output, &input, last ? ZSTD_e_end : ZSTD_e_continue);
            out.resize(at + output.pos);
            if (ZSTD_isError(rc)) return failure(std::string("zstd compression failed: ") + ZSTD_getErrorName(rc));
            // With ZSTD_e_end a return of 0 means the frame is fully written; before that,
            // consumed input is enough, as the context keeps unflushed data for the next call.
            if (last ? rc == 0 : input.pos == input.size) return ok();
        }
    }

private:
    ZSTD_CCtx* ctx_ = ZSTD_createCCtx();
};

class Bzip2Encoder final : public ZipEncoder {
public:
    Bzip2Encoder() { ready_ = BZ2_bzCompressInit(&bz_, 9, 0, 0) == BZ_OK; }
    ~Bzip2Encoder() override { BZ2_bzCompressEnd(&bz_); }
    bool ready() const { return ready_; }

    Result<void> feed(std::string_view in, bool last, std::string& out) override {
        bz_.next_in = const_cast<char*>(in.data());
        bz_.avail_in = static_cast<unsigned>(in.size());
        for (;;) {
            const std::size_t at = out.size();
            out.resize(at + kOutChunk);
            bz_.next_out = out.data() + at;
            bz_.avail_out = kOutChunk;
            // BZ_RUN without input returns BZ_PARAM_ERROR, so an empty block has to come with
            // `last` set, as add_entry sends it.
            int rc = BZ2_bzCompress(&bz_, last ? BZ_FINISH : BZ_RUN);
            out.resize(at + kOutChunk - bz_.avail_out);
            if (rc < 0) return failure("bzip2 compression failed");
            if (last ? rc == BZ_STREAM_END : bz_.avail_in == 0) return ok();
        }
    }

private:
    bz_stream bz_{};
    bool ready_ = false;
};

// Constructors cannot return a Result, so they record whether the library started, and this check
// turns a failure into an error before feed() can run.
template <class E>
Result<std::unique_ptr<ZipEncoder>> ready_or_fail(std::unique_ptr<E> e, const char* name) {
    if (!e->ready()) return failure(std::string("could not start ") + name + " compression");
    return std::unique_ptr<ZipEncoder>(std::move(e));
}

}  // namespace

Result<std::unique_ptr<ZipEncoder>> ZipEncoder::make(ZipMethod method) {
    switch (method) {
        case ZipMethod::Store: return std::unique_ptr<ZipEncoder>(std::make_unique<StoreEncoder>());
        case ZipMethod::Deflate: return ready_or_fail(std::make_unique<DeflateEncoder>(), "deflate");
        case ZipMethod::Bzip2: return ready_or_fail(std::make_unique<Bzip2Encoder>(), "bzip2");
        case ZipMethod::Zstd: return ready_or_fail(std::make_unique<ZstdEncoder>(), "zstd");
    }
    return failure("unknown compression method");
}

std::uint16_t method_code(ZipMethod method) {
    switch (method) {
        case ZipMethod::Store: return 0;
        case ZipMethod::Deflate: return 8;
        case ZipMethod::Bzip2: return 12;
        case ZipMethod::Zstd: return 93;
    }
    return 0;
}

// The values are zip versions times ten, so 63 means 6.3. add_entry raises a lower one to 45 for
// zip64 entries.
std::uint16_t version_needed(ZipMethod method) {
    switch (method) {
        case ZipMethod::Store: return 10;
        case ZipMethod::Deflate: return 20;
        case ZipMethod::Bzip2: return 46;
        case ZipMethod::Zstd: return 63;
    }
    return 20;
}

}  // namespace tarnel::compression::detail
