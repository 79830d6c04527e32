// The check of a downloaded package: a detached Ed25519 signature over the package's bytes,
// verified against the publisher's public key (a PEM file).
#pragma once

#include <string>

namespace PackageSignature {
// The signature's size in bytes: the raw Ed25519 signature, nothing around it.
constexpr size_t kSize = 64;

enum Result {
    Valid,
    NoSignature,  // the signature file is missing, unreadable or not 64 bytes
    NoKey,        // the key file is missing, unreadable or holds no Ed25519 public key
    NoPackage,    // the package cannot be read
    Invalid,      // the signature does not match the package under the key
};

// Verifies the package against the signature file with the public key in keyPath.
Result Verify(const std::string& packagePath, const std::string& signaturePath, const std::string& keyPath);

// Whether the file holds an Ed25519 public key that loads.
bool HasKey(const std::string& keyPath);

// A short English text for the trace.
const char* Describe(Result result);
}  // namespace PackageSignature
