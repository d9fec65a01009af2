#pragma once
// Sends this process's standard output to a file until `restore` (or the end),
// so a test can read what the code under test printed.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tarnel_app/tests/support/Files.hpp"

namespace tarnel::testing {

class StdoutCapture {
public:
    // Into a fresh temporary file, removed at the end.
    StdoutCapture() : StdoutCapture(fresh_path(), true) {}
    // Into `file`, which stays.
    explicit StdoutCapture(std::filesystem::path file) : StdoutCapture(std::move(file), false) {}
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    ~StdoutCapture() {
        restore();
        std::error_code ec;
        if (owned_) std::filesystem::remove(file_, ec);
    }

    void restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    // What was printed; standard output is restored first.
    std::string text() {
        restore();
        return slurp_file(file_);
    }
    std::vector<std::string> lines() { return lines_of(text()); }

private:
    StdoutCapture(std::filesystem::path file, bool owned) : file_(std::move(file)), owned_(owned) {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    static std::filesystem::path fresh_path() {
        return std::filesystem::temp_directory_path() /
               ("tarnel-stdout-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    }

    std::filesystem::path file_;
    bool owned_;
    int saved_ = -1;
};

}  // namespace tarnel::testing
