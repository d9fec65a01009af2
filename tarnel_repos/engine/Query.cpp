/*
 * Emits here the special members that three query structs declare out of line.
 */
#include "tarnel_repos/engine/Query.hpp"

namespace tarnel::repos {

TARNEL_DEFAULT_SPECIAL_MEMBERS(Condition);
TARNEL_DEFAULT_SPECIAL_MEMBERS(Assignment);
TARNEL_DEFAULT_SPECIAL_MEMBERS(Include);

}  // namespace tarnel::repos
