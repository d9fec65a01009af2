/*
 * Defines the special members that Category, File and Mod declare in their header.
 */
#include "tarnel_platforms/curseforge/Records.hpp"

namespace tarnel::platforms::curseforge {

TARNEL_DEFAULT_SPECIAL_MEMBERS(Category);
TARNEL_DEFAULT_SPECIAL_MEMBERS(File);
TARNEL_DEFAULT_SPECIAL_MEMBERS(Mod);

}  // namespace tarnel::platforms::curseforge
