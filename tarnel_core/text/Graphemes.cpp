#include "tarnel_core/text/Graphemes.hpp"

#include <utf8proc.h>

namespace tarnel::text {

std::vector<std::string_view> grapheme_clusters(std::string_view s) {
    std::vector<std::string_view> out;
    utf8proc_int32_t state = 0, prev = -1;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t end = i;
        for (;;) {
            utf8proc_int32_t c = -1;
            auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + end),
                                      static_cast<utf8proc_ssize_t>(s.size() - end), &c);
            const std::size_t len = n <= 0 ? 1 : static_cast<std::size_t>(n);
            if (n <= 0) c = -1;
            if (end != i && utf8proc_grapheme_break_stateful(prev, c, &state)) break;
            prev = c;
            end += len;
            if (end >= s.size()) break;
        }
        out.push_back(s.substr(i, end - i));
        i = end;
    }
    return out;
}

}  // namespace tarnel::text
