/*
 * Decides whether a detached Ed25519 signature fits a package under a PEM public key, using
 * OpenSSL. Verify loads the signature, then the key, then maps the package, and returns the result
 * of the first step that fails, so a missing signature is reported even when the key is missing
 * too. The helpers own their descriptors, mappings and OpenSSL objects and release them on every
 * return path.
 */
#include "PackageSignature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
// Reads a regular file whole (at most maxBytes); FALSE when it cannot.
bool ReadSmallFile(const std::string& path, size_t maxBytes, std::vector<unsigned char>& out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // The size is tested before reading and again after each block, because the file may grow in
    // between. On failure the output may hold part of the file and must not be used.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= maxBytes;
    out.clear();
    unsigned char buf[4096];
    while (ok) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
        ok = out.size() <= maxBytes;
    }
    ::close(fd);
    return ok;
}

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The Ed25519 public key of the PEM file; null when there is none.
std::unique_ptr<EVP_PKEY, KeyFree> LoadKey(const std::string& keyPath)
{
    std::vector<unsigned char> pem;
    // At most 64 * 1024 = 65536 bytes are read; an empty key file counts as no key.
    if (keyPath.empty() || !ReadSmallFile(keyPath, 64 * 1024, pem) || pem.empty()) return nullptr;
    // The BIO reads straight from the vector's memory, so the vector must outlive it.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio) return nullptr;
    std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    // A PEM file with another kind of key, such as RSA, ends here and shows up in Verify as NoKey.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
    return key;
}

// The package mapped into memory: Ed25519 signs the message whole, not a running digest.
class MappedFile {
public:
    // A constructor that stops early leaves m_ok false, so Ok() must be asked before the data is
    // used; the destructor releases whatever was reached.
    explicit MappedFile(const std::string& path)
    {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
        m_size = static_cast<size_t>(st.st_size);
        // mmap refuses a length of 0, so an empty file is accepted without a mapping and Data()
        // gives a valid pointer to no bytes.
        if (m_size == 0) {
            m_ok = true;
            return;
        }
        void* p = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, m_fd, 0);
        if (p == MAP_FAILED) return;
        m_data = static_cast<const unsigned char*>(p);
        m_ok = true;
    }
    ~MappedFile()
    {
        if (m_data) ::munmap(const_cast<unsigned char*>(m_data), m_size);
        if (m_fd >= 0) ::close(m_fd);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    bool Ok() const { return m_ok; }
    const unsigned char* Data() const { return m_data ? m_data : reinterpret_cast<const unsigned char*>(""); }
    size_t Size() const { return m_size; }

private:
    int m_fd = -1;
    const unsigned char* m_data = nullptr;
    size_t m_size = 0;
    bool m_ok = false;
};
}  // namespace

PackageSignature::Result PackageSignature::Verify(const std::string& packagePath, const std::string& signaturePath,
                                                  const std::string& keyPath)
{
    std::vector<unsigned char> signature;
    // The limit refuses a longer file and the size test a shorter one: 63 and 65 bytes both give
    // NoSignature.
    if (!ReadSmallFile(signaturePath, kSize, signature) || signature.size() != kSize) return NoSignature;

    const auto key = LoadKey(keyPath);
    if (!key) return NoKey;

    MappedFile package(packagePath);
    if (!package.Ok()) return NoPackage;
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    // The digest argument must be null for Ed25519, which does its own hashing.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return Invalid;
    const int rc = EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), package.Data(), package.Size());
    // OpenSSL returns 1 for a match, 0 for a mismatch and may return a negative value for other
    // errors, so testing for non-zero would accept an error.
    return rc == 1 ? Valid : Invalid;
}

bool PackageSignature::HasKey(const std::string& keyPath) { return LoadKey(keyPath) != nullptr; }

const char* PackageSignature::Describe(Result result)
{
    switch (result) {
    case Valid: return "the signature is valid";
    case NoSignature: return "no signature";
    case NoKey: return "no public key to check against";
    case NoPackage: return "the package cannot be read";
    case Invalid: return "the signature does not match";
    }
    return "unknown";
}
