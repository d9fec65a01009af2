#pragma once
// A fresh folder under the system's temporary directory, unique to this
// object, removed with everything in it when the object goes (the owner's
// rights on it and everything below are given back first, so a test may have
// taken them away).

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <stdlib.h>

namespace tarnel::testkit {

class TempDir {
public:
    explicit TempDir(std::string_view prefix = "tarnel-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace tarnel::testkit
