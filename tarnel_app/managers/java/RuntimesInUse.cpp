/*
 * Keeps a shared table of numbered path entries, one per live lease: use adds one, dropping or
 * overwriting the lease erases it, and used_inside looks for an entry below a folder.
 */
#include "tarnel_app/managers/java/RuntimesInUse.hpp"

namespace tarnel::java {
namespace {

namespace fs = std::filesystem;

fs::path resolved(const fs::path& p) {
    std::error_code ec;
    fs::path out = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : out;
}

// Compares whole path components, so /r/jre-17/bin/java does not count as inside /r/jre-1; a
// folder counts as inside itself.
bool inside(const fs::path& path, const fs::path& folder) {
    auto f = folder.begin();
    auto p = path.begin();
    for (; f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

}  // namespace

RuntimesInUse::Lease& RuntimesInUse::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
        id_ = other.id_;
    }
    return *this;
}

void RuntimesInUse::Lease::release() {
    if (!state_) return;
    state_->lock()->paths.erase(id_);
    state_.reset();
}

RuntimesInUse::Lease RuntimesInUse::use(const fs::path& java) {
    fs::path path = resolved(java);
    auto uses = state_->lock();
    const std::uint64_t id = uses->next++;
    // Each use has its own number, so two games on one Java keep it in use until both leases are
    // gone.
    uses->paths.emplace(id, std::move(path));
    return Lease(state_, id);
}

std::optional<fs::path> RuntimesInUse::used_inside(const fs::path& folder) const {
    const fs::path dir = resolved(folder);
    auto uses = state_->lock();
    for (const auto& [id, path] : uses->paths)
        if (inside(path, dir)) return path;
    return std::nullopt;
}

}  // namespace tarnel::java
