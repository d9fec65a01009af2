#pragma once
// An owned file descriptor: closed when it goes, or earlier by `close`.

#include <utility>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::rt_path {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd();
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now, reporting the error a deferred write may surface here.
    Result<void> close();
    // Gives the descriptor up without closing it.
    int release() && { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

}  // namespace tarnel::rt_path
