/*
 * Parses the leading part of a version string with one regular expression and formats the result
 * back to text. try_from matches, copies the captured groups into a JavaVersion, then rearranges
 * the fields if the major number is 1. Numeric parts go through parse_u16, so an out-of-range
 * number fails the whole parse.
 */
#include "tarnel_app/domain/java/JavaVersion.hpp"

#include <re2/re2.h>

#include "tarnel_core/text/DebugQuote.hpp"

namespace tarnel::domain::java {
namespace {

const RE2& version_pattern() {
    // Compiled once on first use and then shared. Adding or reordering a capturing group shifts
    // the indexes that try_from relies on.
    static const RE2 re(
        R"(^(?P<major>0|[1-9]\d*)(?:\.(?P<minor>0|[1-9]\d*))?(?:\.(?P<patch>0|[1-9]\d*(?:\.[0-9]+)?))?)"
        R"((?:_(?P<update_number>[0-9]+)?)?)"
        R"((?:-(?P<prerelease>(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*)(?:\.(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*))*))?)"
        R"((?:\+(?P<build_metadata>[0-9a-zA-Z-]+(?:\.[0-9a-zA-Z-]+)*))?)");
    return re;
}

}  // namespace

Result<std::uint16_t> parse_u16(std::string_view digits) {
    if (digits.empty()) return Error::msg("cannot parse integer from empty string");
    if (digits.front() == '+' && digits.size() > 1) digits.remove_prefix(1);
    std::uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return Error::msg("invalid digit found in string");
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after each digit, so value never exceeds 65535 * 10 + 9 and the 32-bit
        // accumulator cannot wrap however long the input is.
        if (value > 65535) return Error::msg("number too large to fit in target type");
    }
    return static_cast<std::uint16_t>(value);
}

Result<JavaVersion> JavaVersion::try_from(std::string_view text) {
    // One slot per capturing group, in pattern order.
    re2::StringPiece groups[7];
    const RE2& re = version_pattern();
    if (!re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::ANCHOR_START, groups, 7))
        return Error::msg("Could not parse java version in string: " + std::string(text));
    // A group that took no part in the match has a null data pointer; the field then keeps its
    // default, so "17" becomes 17.0.0.
    auto present = [&](int i) { return groups[i].data() != nullptr; };
    auto str = [&](int i) { return std::string(groups[i].data(), groups[i].size()); };

    JavaVersion v;
    v.major = TRY(parse_u16(str(1)));
    if (present(2)) v.minor = TRY(parse_u16(str(2)));
    if (present(3)) v.patch = str(3);
    if (present(4)) v.update_number = str(4);
    if (present(5)) v.prerelease = str(5);
    if (present(6)) v.build_metadata = str(6);

    // Legacy numbering shifts each part one place left. For "1.8.0_312", patch "0" is parsed as
    // the new minor, major takes 8, and patch takes "312", giving 8.0.312. The old patch must be
    // parsed before it is overwritten, and a dotted one such as "0.1" fails here as not a number.
    if (v.major == 1) {
        const std::uint16_t minor = TRY(parse_u16(v.patch));
        v.major = v.minor;
        v.minor = minor;
        v.patch = v.update_number.value_or("0");
        // Cleared because the number now lives in patch; otherwise to_string would print it twice.
        v.update_number.reset();
    }
    return v;
}

std::string JavaVersion::to_string() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + patch;
    if (update_number) out += "_" + *update_number;
    if (prerelease) out += "-" + *prerelease;
    if (build_metadata) out += "+" + *build_metadata;
    return out;
}

std::string JavaVersion::debug() const {
    return "JavaVersion { major: " + std::to_string(major) + ", minor: " + std::to_string(minor) +
           ", patch: " + text::debug_quote(patch) + ", update_number: " + text::debug_quote_opt(update_number) +
           ", prerelease: " + text::debug_quote_opt(prerelease) + ", build_metadata: " + text::debug_quote_opt(build_metadata) + " }";
}

}  // namespace tarnel::domain::java
