#include "tarnel_app/managers/account/enroll/Pkce.hpp"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>

#include "tarnel_core/digest/Hasher.hpp"
#include "tarnel_core/text/Hex.hpp"

namespace tarnel::account {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string simple_hex(const boost::uuids::uuid& u) { return text::hex_encode(std::span(u.data, u.size())); }

}  // namespace

std::string base64url_encode(std::string_view bytes) {
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (bytes.size() - i == 1) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
    } else if (bytes.size() - i == 2) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

bool base64url_decode(std::string_view text, std::string& out) {
    out.clear();
    unsigned acc = 0;
    int bits = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '-') v = 62;
        else if (c == '_') v = 63;
        else return false;
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return text.size() % 4 != 1;
}

std::string code_challenge(std::string_view verifier) {
    const auto sha256 = digest::digest_of(digest::Algorithm::Sha256, verifier);
    return base64url_encode(std::string_view(reinterpret_cast<const char*>(sha256.data()), sha256.size()));
}

PkceValues make_pkce() {
    boost::uuids::random_generator gen;  // seeded from the operating system's random source
    PkceValues v;
    v.state = simple_hex(gen()) + simple_hex(gen());
    v.verifier = simple_hex(gen()) + simple_hex(gen());
    v.challenge = code_challenge(v.verifier);
    return v;
}

}  // namespace tarnel::account
