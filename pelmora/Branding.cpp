#include "pelmora/Branding.hpp"

#include <atomic>
#include <stdexcept>

namespace pelmora {
namespace {
std::atomic<const Branding*> g_branding{nullptr};
}

Branding Branding::make(std::string_view name, std::string_view email) {
    return Branding{std::string(name) + "/pelmora/0.1.21 <" + std::string(email) + ">",
                    "${" + std::string(name) + ".gameVersion}"};
}

bool set_branding(Branding b) {
    auto* value = new Branding(std::move(b));  // lives for the whole process
    const Branding* expected = nullptr;
    if (!g_branding.compare_exchange_strong(expected, value)) {
        delete value;
        return false;
    }
    return true;
}

const Branding& branding() {
    const Branding* b = g_branding.load(std::memory_order_acquire);
    if (!b) throw std::logic_error("branding not set");
    return *b;
}

}  // namespace pelmora
