#pragma once
// The JSON value type of the service: members keep their insertion order.
//
// Both nlohmann value types (this one and the plain `nlohmann::json` of tests
// and tools) are instantiated once, in Json.cpp, with the classes that parse
// and print them: a file that includes this header (the precompiled headers
// do) calls their members instead of generating them again. Include this
// header, not <nlohmann/json.hpp>.

#include <nlohmann/json.hpp>

namespace tarnel {
using Json = nlohmann::ordered_json;
}  // namespace tarnel

// `PREFIX` is `extern` for the declarations, empty for the one definition;
// `MAP` the object type's map template (empty: std::map), `J` the value type.
#define TARNEL_JSON_CLASSES(PREFIX, MAP, J)                                                              \
    PREFIX template class nlohmann::basic_json<MAP>;                                                     \
    PREFIX template class std::vector<J>;                                                                \
    PREFIX template class nlohmann::detail::json_ref<J>;                                                 \
    PREFIX template class nlohmann::detail::serializer<J>;                                               \
    PREFIX template class nlohmann::detail::json_sax_dom_parser<J>;                                      \
    PREFIX template class nlohmann::detail::json_sax_dom_callback_parser<J>;                             \
    PREFIX template class nlohmann::detail::lexer<J, nlohmann::detail::iterator_input_adapter<const char*>>; \
    PREFIX template class nlohmann::detail::parser<J, nlohmann::detail::iterator_input_adapter<const char*>>; \
    PREFIX template class nlohmann::detail::lexer<                                                       \
        J, nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;                       \
    PREFIX template class nlohmann::detail::parser<                                                      \
        J, nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;

TARNEL_JSON_CLASSES(extern, , nlohmann::json)
TARNEL_JSON_CLASSES(extern, nlohmann::ordered_map, nlohmann::ordered_json)
extern template class nlohmann::ordered_map<std::string, nlohmann::ordered_json>;
