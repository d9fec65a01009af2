/*
 * Copies the old value before overwriting it, then restores it or unsets the variable on
 * destruction.
 */
#include "testkit/ScopedEnv.hpp"

#include <cstdlib>

namespace tarnel::testkit {

// Only the pointer to the name is kept, so the name must outlive the object.
ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
}

}  // namespace tarnel::testkit
