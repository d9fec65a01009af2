#pragma once
// The patch wrapper {"Set": value} of procedure arguments (declared with the domain types).

#include "tarnel_app/domain/Set.hpp"

namespace tarnel::api {
using domain::Set;
using domain::SetCase;
}  // namespace tarnel::api
