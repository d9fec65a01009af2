/*
 * Parses library coordinates and derives file names, relative paths and download URLs from them.
 * Parsing splits the text into fields and refuses segments that could alter a path, and the other
 * methods join those fields again without checking them. The file name feeds both path forms, and
 * the URL is built from the slash-separated one, so the layout on disk and on the server stay the
 * same.
 */
#include "pelmora/GradleCoordinates.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "pelmora/Error.hpp"
#include "tarnel_core/text/Url.hpp"

namespace pelmora {
namespace {

// Looks for ".." anywhere, so a version such as "1..2" is refused too. NUL is included because it
// would end a C string early.
bool unsafe_segment(std::string_view segment) {
    return segment.find_first_of("/\\?#") != std::string_view::npos || segment.find("..") != std::string_view::npos ||
           segment.find('\0') != std::string_view::npos;
}

// Keeps what a URL path may hold as is (RFC 3986 pchar and `/`); encodes the rest, `%` included.
std::string encode_path(std::string_view path) { return tarnel::text::percent_encode(path, "!$&'()*+,;=:@/"); }

}  // namespace

tarnel::Result<GradleSpecifier> GradleSpecifier::from_str(std::string_view text) {
    const std::string whole(text);
    GradleSpecifier out;
    std::string_view body = text;
    if (auto at = text.find('@'); at != std::string_view::npos) {
        body = text.substr(0, at);
        std::string_view rest = text.substr(at + 1);
        // Text from a second `@` on is dropped: "a:b:1@zip@x" has the extension "zip".
        out.extension = std::string(rest.substr(0, rest.find('@')));
        if (out.extension.empty()) return Error::parse_error("Empty file extension for library " + whole);
    }
    std::vector<std::string_view> segments;
    for (std::size_t start = 0;;) {
        auto colon = body.find(':', start);
        segments.push_back(body.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    // The split yields at least one segment, so one means the name is missing and two that the
    // version is.
    if (segments.size() < 2) return Error::parse_error("Unable to find name for library " + whole);
    if (segments.size() < 3) return Error::parse_error("Unable to find version for library " + whole);
    out.package = std::string(segments[0]);
    out.name = std::string(segments[1]);
    out.version = std::string(segments[2]);
    if (segments.size() > 3) {
        std::string classifier;
        // Further segments are joined into one classifier: "a:b:1:x:y" gives "x-y", and to_string
        // then writes "a:b:1:x-y".
        for (std::size_t i = 3; i < segments.size(); ++i) {
            if (i > 3) classifier += '-';
            classifier += segments[i];
        }
        out.classifier = std::move(classifier);
    }
    // Checked once all fields are filled, so the joined classifier and the extension are covered
    // as well.
    if (unsafe_segment(out.package) || unsafe_segment(out.name) || unsafe_segment(out.version) ||
        unsafe_segment(out.extension) || (out.classifier && unsafe_segment(*out.classifier)))
        return Error::parse_error("Library " + whole + " has a segment with `/`, `\\`, `..`, `?` or `#`");
    return out;
}

std::string GradleSpecifier::to_string() const {
    std::string out = package + ":" + name + ":" + version;
    if (classifier) out += ":" + *classifier;
    if (extension != "jar") out += "@" + extension;
    return out;
}

std::string GradleSpecifier::filename() const {
    std::string out = name + "-" + version;
    if (classifier) out += "-" + *classifier;
    return out + "." + extension;
}

std::string GradleSpecifier::base() const {
    std::string pkg = package;
    // For "org.lwjgl:lwjgl:3.3.1" the result is "org/lwjgl/lwjgl/3.3.1".
    for (char& c : pkg)
        if (c == '.') c = '/';
    return pkg + "/" + name + "/" + version;
}

std::string GradleSpecifier::path() const { return base() + "/" + filename(); }

std::filesystem::path GradleSpecifier::into_path() const {
    std::filesystem::path out;
    for (std::size_t start = 0;;) {
        auto dot = package.find('.', start);
        // Appending a component that starts with `/` would replace the path so far; from_str
        // refuses such segments.
        out /= package.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    out /= name;
    out /= version;
    out /= filename();
    return out;
}

tarnel::Result<std::string> GradleSpecifier::into_url(std::string_view base_url) const {
    auto base = boost::urls::parse_absolute_uri(base_url);
    if (!base) return tarnel::Error::msg("invalid base URL `" + std::string(base_url) + "`: " + base.error().message());
    // Encoded before parsing, since the parser rejects characters such as a blank.
    const std::string rel = encode_path(path());
    auto ref = boost::urls::parse_relative_ref(rel);
    if (!ref) return tarnel::Error::msg("invalid library path `" + rel + "`: " + ref.error().message());
    boost::urls::url out;
    auto resolved = boost::urls::resolve(*base, *ref, out);
    if (!resolved) return tarnel::Error::msg("cannot resolve `" + rel + "`: " + resolved.error().message());
    return std::string(out.buffer());
}

// The second colon is written even without a classifier, as in "a:b:", so a missing and an empty
// classifier give the same name.
std::string GradleSpecifier::get_computed_name() const {
    return package + ":" + name + ":" + classifier.value_or("");
}

// Looks at the versions only; that both specifiers name the same library is up to the caller.
tarnel::Result<std::strong_ordering> GradleSpecifier::compare_versions(const GradleSpecifier& other) const {
    auto order = compare_lenient_versions(version, other.version);
    if (!order) return Error::parse_error("Unable to parse version");
    return *order;
}

}  // namespace pelmora
