/*
 * Puts the separately defined scripts into one numbered list, whose order is what a file's
 * user_version counts along.
 */
#include "tarnel_repos/migrations/Migrations.hpp"

#include <array>

#include "tarnel_repos/migrations/Scripts.hpp"

namespace tarnel::repos {

std::span<const Migration> get_migrations() {
    using namespace scripts;
    // Built on the first call and kept until the program ends, so the returned spans stay valid
    // and share one address, which the baseline check compares. New scripts go at the end, with
    // the size raised: an entry put in earlier would shift the numbers that existing files have
    // stored.
    static const std::array<Migration, 25> list = {{
        {k001}, {k002}, {k003}, {k004}, {k005}, {k006}, {k007}, {k008}, {k009},
        {k010}, {k011}, {k012}, {k013}, {k014}, {k015}, {k016}, {k017}, {k018},
        {k019}, {k020}, {k021}, {k022}, {k023}, {k024}, {k025},
    }};
    return list;
}

}  // namespace tarnel::repos
