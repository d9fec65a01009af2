/*
 * Normalises paths as text and joins a relative path to a base only when the result stays at or
 * below that base. Text is split into typed components, a stack resolves "..", and the stack is
 * written back as text. The join runs this on both inputs and again on their concatenation, then
 * compares components, so the disk is not consulted.
 */
#include "tarnel_rt_path/SecurePathJoin.hpp"

#include <string_view>
#include <vector>

#include "tarnel_core/text/DebugQuote.hpp"
#include "tarnel_rt_path/FolderName.hpp"

namespace tarnel::rt_path {

namespace fs = std::filesystem;

namespace {

enum class Part { Root, Cur, Parent, Normal };

// `name` is a view into the text that was split, so that text must outlive the component.
struct Component {
    Part part;
    std::string_view name;
};

// Unix path components: empty names dropped, "." kept only at the start of a
// relative path.
std::vector<Component> components(std::string_view text) {
    std::vector<Component> out;
    std::size_t i = 0;
    if (!text.empty() && text.front() == '/') {
        out.push_back({Part::Root, "/"});
        i = 1;
    }
    // With `<=` the last round may start at the very end, as for "a/", where it yields an empty
    // name that is dropped.
    while (i <= text.size()) {
        const auto end = std::min(text.find('/', i), text.size());
        const auto name = text.substr(i, end - i);
        if (name == ".") {
            // A leading "." stays visible here, so "./../x" starts with Cur and not Parent.
            if (out.empty()) out.push_back({Part::Cur, name});
        } else if (name == "..") {
            out.push_back({Part::Parent, name});
        } else if (!name.empty()) {
            out.push_back({Part::Normal, name});
        }
        i = end + 1;
    }
    return out;
}

std::vector<Component> clean(std::string_view text) {
    std::vector<Component> stack;
    for (const auto& c : components(text)) {
        switch (c.part) {
            case Part::Cur: break;
            case Part::Parent:
                // Nothing lies above the root, so "/../a" becomes "/a".
                if (!stack.empty() && stack.back().part == Part::Root) break;
                if (!stack.empty() && stack.back().part == Part::Normal) {
                    stack.pop_back();
                    break;
                }
                // With no name left to pop the ".." is kept, so "a/../../b" becomes "../b" and a
                // climb still shows.
                stack.push_back(c);
                break;
            case Part::Root:
            case Part::Normal: stack.push_back(c); break;
        }
    }
    return stack;
}

std::string join(const std::vector<Component>& parts) {
    // Without this "a/.." would become an empty path.
    if (parts.empty()) return ".";
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].part == Part::Root) {
            out = "/";
            continue;
        }
        // The root already ends in a slash, so "/" and "a" give "/a", not "//a".
        if (!out.empty() && out.back() != '/') out.push_back('/');
        out.append(parts[i].name);
    }
    return out;
}

}  // namespace

std::string PathTraversalError::display() const {
    const std::string shown = path.string();
    if (kind == Kind::PathHoldsNul)
        return "Path `" + readable_name(shown) + "` holds a NUL, which would end it early and name another path";
    if (kind == Kind::PathHasRoot)
        return "Path `" + shown + "` has a root component and joining it will cause a path traversal";
    return "Path `" + shown + "` climbs above it's root and joining it will cause a path traversal";
}

std::string PathTraversalError::debug() const {
    const char* name = kind == Kind::PathHasRoot    ? "PathHasRoot"
                       : kind == Kind::PathHoldsNul ? "PathHoldsNul"
                                                    : "PathClimbsAboveRoot";
    return std::string(name) + "(" +
           text::debug_quote(path.string()) + ")";
}

fs::path path_clean(const fs::path& path) { return fs::path(join(clean(path.native()))); }

Result<fs::path> secure_path_join(const fs::path& base, const fs::path& relative) {
    const std::string& rel = relative.native();
    // Tested first, so a path that is both absolute and holds a NUL is reported as PathHoldsNul.
    if (rel.find('\0') != std::string::npos) return PathTraversalError(PathTraversalError::Kind::PathHoldsNul, relative);
    if (!rel.empty() && rel.front() == '/') return PathTraversalError(PathTraversalError::Kind::PathHasRoot, relative);
    const auto first = components(rel);
    // Catches only a ".." in first place; one that comes later, or after "./", is left to the
    // comparison below.
    if (!first.empty() && first.front().part == Part::Parent)
        return PathTraversalError(PathTraversalError::Kind::PathClimbsAboveRoot, relative);

    // Kept in a named string because `base_parts` holds views into it.
    const std::string clean_base = join(clean(base.native()));
    const std::string clean_rel = join(clean(rel));
    const auto base_parts = clean(clean_base);
    const std::string joined_text = clean_base + "/" + clean_rel;  // the parts below point into it
    const auto joined_parts = clean(joined_text);
    // Comparing whole components keeps siblings apart: base "/srv/a" with "b/../../ab" joins to
    // "/srv/ab", and "ab" is not "a", though the text begins alike. Equal length is allowed, so an
    // empty relative path, or "b/..", gives the base itself.
    bool inside = joined_parts.size() >= base_parts.size();
    for (std::size_t i = 0; inside && i < base_parts.size(); ++i)
        inside = base_parts[i].part == joined_parts[i].part && base_parts[i].name == joined_parts[i].name;
    // Past the base only names may follow (a base of "." or ending in ".." has no name to pop).
    for (std::size_t i = base_parts.size(); inside && i < joined_parts.size(); ++i)
        inside = joined_parts[i].part == Part::Normal;
    if (!inside) return PathTraversalError(PathTraversalError::Kind::PathClimbsAboveRoot, relative);
    return fs::path(join(joined_parts));
}

}  // namespace tarnel::rt_path
