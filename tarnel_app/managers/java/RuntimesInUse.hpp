#pragma once
// The Java executables that running games use, so that the folder of a managed
// runtime is not deleted under one. A lease marks one use until it is dropped.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "tarnel_scheduler/Locked.hpp"

namespace tarnel::java {

class RuntimesInUse {
    struct Uses {
        std::uint64_t next = 0;
        std::map<std::uint64_t, std::filesystem::path> paths;  // canonical where it could be made so
    };
    using State = rt::Locked<Uses>;

public:
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept : state_(std::move(other.state_)), id_(other.id_) {}
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { release(); }
        void release();

    private:
        friend class RuntimesInUse;
        Lease(std::shared_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
        std::shared_ptr<State> state_;
        std::uint64_t id_ = 0;
    };

    // Marks `java` (links resolved) as used until the lease is dropped. Blocking (a path lookup).
    Lease use(const std::filesystem::path& java);
    // A Java in use that lies inside `folder` (links resolved), if any.
    std::optional<std::filesystem::path> used_inside(const std::filesystem::path& folder) const;

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tarnel::java
