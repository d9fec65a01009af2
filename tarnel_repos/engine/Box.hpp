#pragma once
// The related record a record holds (a loaded to-one relation).

#include <memory>
#include <utility>

namespace tarnel::repos {

// A related record held by a record; copies are deep. Empty means "loaded, none".
template <class U>
class Box {
public:
    Box() = default;
    explicit Box(U v) : p_(std::make_unique<U>(std::move(v))) {}
    Box(const Box& o) : p_(o.p_ ? std::make_unique<U>(*o.p_) : nullptr) {}
    Box& operator=(const Box& o) {
        if (this != &o) p_ = o.p_ ? std::make_unique<U>(*o.p_) : nullptr;
        return *this;
    }
    Box(Box&&) noexcept = default;
    Box& operator=(Box&&) noexcept = default;
    ~Box() = default;

    bool has_value() const { return p_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    U& operator*() { return *p_; }
    const U& operator*() const { return *p_; }
    U* operator->() { return p_.get(); }
    const U* operator->() const { return p_.get(); }

private:
    std::unique_ptr<U> p_;
};

}  // namespace tarnel::repos
