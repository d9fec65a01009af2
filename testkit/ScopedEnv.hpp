#pragma once
// Sets an environment variable for the life of the object; the old value (or
// its absence) comes back afterwards.

#include <cstdlib>
#include <optional>
#include <string>

namespace tarnel::testkit {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace tarnel::testkit
