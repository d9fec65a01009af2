#pragma once
// A temporary directory removed with its contents at the end of a test.

#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>

namespace tarnel::log::testing {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tarnel-log-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void touch(const std::filesystem::path& p, std::filesystem::file_time_type when) {
    std::ofstream(p) << "x";
    std::filesystem::last_write_time(p, when);
}

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tarnel::log::testing
