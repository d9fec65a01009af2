/*
 * Builds the package's errors and turns them into text in two forms. Each factory sets the kind
 * and only the fields that kind uses, leaving the others empty, and display and debug then switch
 * on the kind to pick those fields. A new kind therefore needs a factory and a case in both
 * switches.
 */
#include "pelmora/Error.hpp"

#include "tarnel_core/text/DebugQuote.hpp"

namespace pelmora {
Error Error::checksum_failure(std::string hash, std::string url) {
    Error e(ErrorKind::ChecksumFailure);
    e.hash_ = std::move(hash);
    e.url_ = std::move(url);
    return e;
}
Error Error::json_error(tarnel::Error inner) {
    Error e(ErrorKind::JsonError);
    e.inner_ = std::move(inner);
    return e;
}
// `item` completes the sentence "Unable to fetch ..." in display, so it should read as the name of
// a thing.
Error Error::fetch_error(tarnel::Error inner, std::string item) {
    Error e(ErrorKind::FetchError);
    e.inner_ = std::move(inner);
    e.item_ = std::move(item);
    return e;
}
Error Error::task_error(tarnel::Error inner) {
    Error e(ErrorKind::TaskError);
    e.inner_ = std::move(inner);
    return e;
}
Error Error::parse_error(std::string message) {
    Error e(ErrorKind::ParseError);
    e.text_ = std::move(message);
    return e;
}
Error Error::branding_already_set() { return Error(ErrorKind::BrandingAlreadySet); }
Error Error::invalid_minecraft_java_profile(std::string profile) {
    Error e(ErrorKind::InvalidMinecraftJavaProfile);
    e.text_ = std::move(profile);
    return e;
}
Error Error::mirrors_failed(std::string message) {
    Error e(ErrorKind::MirrorsFailed);
    e.text_ = std::move(message);
    return e;
}

// The readable message. It leaves the inner error out; of the kinds that carry free text, only
// ParseError shows it, while the profile and mirror texts appear in debug alone.
std::string Error::display() const {
    switch (kind_) {
        case ErrorKind::ChecksumFailure:
            return "Failed to validate file checksum at url " + url_ + " with hash " + hash_;
        case ErrorKind::JsonError: return "Error while deserializing JSON";
        case ErrorKind::FetchError: return "Unable to fetch " + item_;
        case ErrorKind::TaskError: return "Error while managing asynchronous tasks";
        case ErrorKind::ParseError: return text_;
        case ErrorKind::BrandingAlreadySet: return "Branding already set";
        case ErrorKind::InvalidMinecraftJavaProfile: return "Invalid Minecraft Java Profile";
        case ErrorKind::MirrorsFailed: return "Mirrors failed to download";
    }
    // Reached only if the kind holds a value outside the enumeration.
    return {};
}

// The structured form, with the kind's name around its fields. Strings pass through debug_quote,
// while an inner error is inserted as its own debug text.
std::string Error::debug() const {
    // Worked out before the switch for every kind; empty when there is no inner error.
    const std::string inner = inner_ ? inner_->debug() : std::string();
    switch (kind_) {
        case ErrorKind::ChecksumFailure:
            return "ChecksumFailure { hash: " + tarnel::text::debug_quote(hash_) + ", url: " + tarnel::text::debug_quote(url_) + " }";
        case ErrorKind::JsonError: return "JsonError(" + inner + ")";
        case ErrorKind::FetchError: return "FetchError { inner: " + inner + ", item: " + tarnel::text::debug_quote(item_) + " }";
        case ErrorKind::TaskError: return "TaskError(" + inner + ")";
        case ErrorKind::ParseError: return "ParseError(" + tarnel::text::debug_quote(text_) + ")";
        case ErrorKind::BrandingAlreadySet: return "BrandingAlreadySet";
        case ErrorKind::InvalidMinecraftJavaProfile: return "InvalidMinecraftJavaProfile(" + tarnel::text::debug_quote(text_) + ")";
        case ErrorKind::MirrorsFailed: return "MirrorsFailed(" + tarnel::text::debug_quote(text_) + ")";
    }
    return {};
}

}  // namespace pelmora
