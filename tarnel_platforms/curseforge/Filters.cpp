/*
 * Both methods pass the whole object to to_query_string and return its Result unchanged, so an
 * error there reaches the caller.
 */
#include "tarnel_platforms/curseforge/Filters.hpp"

#include "tarnel_platforms/lib/QueryString.hpp"

namespace tarnel::platforms::curseforge {

Result<std::string> ModSearchParametersQuery::into_query_parameters() const { return to_query_string(*this); }

Result<std::string> ModFilesParametersQuery::into_query_parameters() const { return to_query_string(*this); }

}  // namespace tarnel::platforms::curseforge
