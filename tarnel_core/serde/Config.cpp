/*
 * Rewrites C++ member and enumerator names into the spelling a case rule asks for, and aborts the
 * process on a configuration mistake. Fields and enumerators have separate functions because each
 * assumes a different input style, so the same rule can be a plain copy in one and a rewrite in
 * the other. Both work byte by byte on a copy and keep no state.
 */
#include "tarnel_core/serde/Config.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace tarnel::serde {
namespace {

std::string upper(std::string s) {
    // The cast to unsigned char matters: toupper is undefined for negative values, which a plain
    // char can hold.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string replace(std::string s, char from, char to) {
    for (char& c : s)
        if (c == from) c = to;
    return s;
}

}  // namespace

std::string apply_case_to_field(Case c, std::string_view name) {
    switch (c) {
        // Lower returns the name untouched because a field is taken to be lowercase already; an
        // uppercase letter in it would survive.
        case Case::AsIs:
        case Case::Lower:
        case Case::Snake: return std::string(name);
        case Case::Upper:
        case Case::ScreamingSnake: return upper(std::string(name));
        case Case::Pascal:
        case Case::Camel: {
            std::string out;
            // Starting true capitalizes the first letter, and underscores are dropped: max_memory
            // gives MaxMemory, then maxMemory for Camel. A leading underscore vanishes too, so _id
            // gives Id or id.
            bool capitalize = true;
            for (char ch : name) {
                if (ch == '_') {
                    capitalize = true;
                } else if (capitalize) {
                    out += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                    capitalize = false;
                } else {
                    out += ch;
                }
            }
            if (c == Case::Camel && !out.empty())
                out[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[0])));
            return out;
        }
        case Case::Kebab: return replace(std::string(name), '_', '-');
        case Case::ScreamingKebab: return replace(upper(std::string(name)), '_', '-');
    }
    return std::string(name);
}

std::string apply_case_to_variant(Case c, std::string_view name) {
    switch (c) {
        case Case::AsIs:
        case Case::Pascal: return std::string(name);
        case Case::Lower: return lower(std::string(name));
        case Case::Upper: return upper(std::string(name));
        case Case::Camel: {
            std::string out(name);
            if (!out.empty()) out[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[0])));
            return out;
        }
        case Case::Snake:
        case Case::ScreamingSnake:
        case Case::Kebab:
        case Case::ScreamingKebab: {
            std::string snake;
            for (std::size_t i = 0; i < name.size(); ++i) {
                const auto ch = static_cast<unsigned char>(name[i]);
                // Each capital after the first character starts a word, so MaxMemory gives
                // max_memory but HTTPError gives h_t_t_p_error. Digits start none.
                if (i > 0 && std::isupper(ch)) snake += '_';
                snake += static_cast<char>(std::tolower(ch));
            }
            if (c == Case::ScreamingSnake) return upper(snake);
            if (c == Case::Kebab) return replace(snake, '_', '-');
            if (c == Case::ScreamingKebab) return replace(upper(snake), '_', '-');
            return snake;
        }
    }
    return std::string(name);
}

void config_misuse(std::string_view what) {
    // The explicit length is needed because a string_view need not end in a null byte.
    std::fprintf(stderr, "serde configuration error: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

}  // namespace tarnel::serde
