/*
 * Holds the process-wide branding as an atomic pointer that goes from null to a value once. The
 * setter and the first read both build a candidate and offer it through the same compare-and-swap,
 * so whichever comes first wins. The winning object is not freed, which keeps the references
 * handed out valid.
 */
#include "pelmora/Branding.hpp"

#include <atomic>

#include "pelmora/Error.hpp"

namespace pelmora {
namespace {
std::atomic<const Branding*> g_branding{nullptr};

// Stores `value` unless the cell holds one; returns the value that stays.
const Branding* install(const Branding* value, bool& stored) {
    // A failed exchange overwrites this with the pointer already stored, which is then returned.
    const Branding* expected = nullptr;
    stored = g_branding.compare_exchange_strong(expected, value, std::memory_order_acq_rel);
    return stored ? value : expected;
}
}  // namespace

Branding Branding::make(std::string_view name, std::string_view email) {
    return Branding{std::string(name) + "/pelmora/0.1.21 <" + std::string(email) + ">",
                    "${" + std::string(name) + ".gameVersion}"};
}

Branding Branding::make_default() { return make("unbranded"); }

tarnel::Result<void> set_branding(Branding b) {
    auto* value = new Branding(std::move(b));  // lives for the whole process
    bool stored = false;
    install(value, stored);
    if (!stored) {
        delete value;
        return Error::branding_already_set();
    }
    return {};
}

const Branding& branding() {
    if (const Branding* b = g_branding.load(std::memory_order_acquire)) return *b;
    auto* value = new Branding(Branding::make_default());
    bool stored = false;
    const Branding* kept = install(value, stored);
    // The losing candidate was never published, so no other thread can hold it.
    if (!stored) delete value;
    return *kept;
}

}  // namespace pelmora
