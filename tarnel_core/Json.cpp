/*
 * Instantiates the parser, printer and value templates that Json.hpp declares extern.
 */
#include "tarnel_core/Json.hpp"

TARNEL_JSON_CLASSES(, , nlohmann::json)
TARNEL_JSON_CLASSES(, nlohmann::ordered_map, nlohmann::ordered_json)
template class nlohmann::ordered_map<std::string, nlohmann::ordered_json>;
