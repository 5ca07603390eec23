// Secrets at rest: each secret sealed with AES-256-GCM under a key of the
// computer's own, so that a copy of the secrets directory gives nothing
// away. The key is 32 random bytes in <root>/secrets.key, a file of mode
// 0600 owned by the account that runs the services, beside the secrets
// directory and never inside it; it is made on first use.
//
// A sealed secret is the 8 bytes "\0THSEAL\1", a 12-byte nonce, the
// ciphertext and the 16-byte tag. The associated data is those 8 bytes and
// the secret's name, so a sealed secret moved to another name does not
// open.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/secrets/secretfiles.h"

// Bytes a sealed form adds to its secret.
constexpr size_t kSealOverhead = 8 + 12 + 16;

// Whether the stored bytes are in the sealed form (else they are a secret
// stored before secrets were sealed, as it is).
bool IsSealedSecret(std::string_view stored);

// Ok with *sealed; Denied when the key cannot be made or read (another
// account owns it, its mode is wider than 0600), Failed otherwise.
SecretsResult SealSecret(std::string_view name, std::string_view plain, std::string* sealed);
// Ok with *plain; Failed when the form, the name or the tag is wrong;
// Denied as for SealSecret. *plain is wiped on any failure.
SecretsResult OpenSealedSecret(std::string_view name, std::string_view sealed, std::string* plain);

// Overwrites the bytes of a text that held a secret.
void WipeSecretText(std::string* text);
