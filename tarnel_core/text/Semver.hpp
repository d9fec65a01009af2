#pragma once
// Semantic versions and version requirements (comma-separated comparators with
// the operators = > >= < <= ~ ^, a bare version meaning ^, and * wildcards).

#include <optional>
#include <string_view>
#include <vector>

namespace tarnel::text {

struct Version {
    unsigned long long major = 0, minor = 0, patch = 0;
    auto operator<=>(const Version&) const = default;
};

std::optional<Version> parse_version(std::string_view text);

class VersionReq {
public:
    // nullopt when the text is no valid requirement.
    static std::optional<VersionReq> parse(std::string_view text);
    bool matches(const Version& v) const;

private:
    enum class Op { Exact, Greater, GreaterEq, Less, LessEq, Tilde, Caret, Wildcard };
    struct Comparator {
        Op op;
        unsigned long long major;
        std::optional<unsigned long long> minor, patch;
        bool matches(const Version& v) const;
    };
    std::vector<Comparator> comparators_;
};

}  // namespace tarnel::text
