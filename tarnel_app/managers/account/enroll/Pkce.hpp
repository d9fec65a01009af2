#pragma once
// The OAuth state, the PKCE code verifier and its S256 challenge.

#include <string>
#include <string_view>

namespace tarnel::account {

struct PkceValues {
    std::string state;     // 64 lowercase hex digits (two random UUIDs)
    std::string verifier;  // 64 lowercase hex digits (two more)
    std::string challenge;  // base64url (no padding) of SHA-256 of the verifier
};

PkceValues make_pkce();
std::string code_challenge(std::string_view verifier);
std::string base64url_encode(std::string_view bytes);
// Decodes base64url without padding; false on a character outside the alphabet.
bool base64url_decode(std::string_view text, std::string& out);

}  // namespace tarnel::account
