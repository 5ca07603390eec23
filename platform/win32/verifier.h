// Password verifiers: what the computer keeps in place of a password.
//
// A verifier is PBKDF2-HMAC-SHA256 of the password's UTF-8 bytes with a
// random salt of 16 bytes, 32 bytes of key, written as one text:
//   pbkdf2-sha256$<iterations>$<salt, hex>$<key, hex>
// The password itself is never kept. Every table of the computer that
// proves passwords (the network layer's share accounts, the computer's own
// accounts) keeps these texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr uint32_t kVerifierDefaultIterations = 600000;
constexpr uint32_t kVerifierMinIterations = 1000;
constexpr uint32_t kVerifierMaxIterations = 10000000;
constexpr size_t kVerifierMaxPasswordBytes = 1024;

// The verifier of a password; false for a password that is not UTF-8 or is
// longer than kVerifierMaxPasswordBytes, iterations out of range, or when
// the random source or the derivation fails.
bool MakePasswordVerifier(std::string_view passwordUtf8, uint32_t iterations, std::string* verifier);
// Whether a text is a verifier of the form above (iterations within range).
bool IsPasswordVerifier(std::string_view verifier);
// Whether the password matches the verifier (compared in constant time); a
// verifier that does not parse matches nothing.
bool CheckPasswordVerifier(std::string_view verifier, std::string_view passwordUtf8);
