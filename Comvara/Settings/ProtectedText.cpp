/*
 * Turns secrets into marked text for the settings archives and back, using AES-256-GCM from
 * OpenSSL. ComvaraProtectText gets the key from LoadKey, which makes one if needed, then encrypts
 * and puts the marker before the Base64 text. ComvaraUnprotectText passes unmarked text through,
 * and otherwise takes the same steps backwards with an existing key only. The key is read from its
 * file at each use and not cached.
 */
#include "ProtectedText.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "CoreTools.h"
#include "Trace.h"
#include "XdgFolders.h"

namespace {

// U+0001 never comes out of an edit field, so a clear password cannot look like a protected one.
constexpr char16_t kMarker[] = u"\x0001QPW1:";
// Counts the control character, Q, P, W, 1 and the colon, without the closing zero; it must follow
// kMarker when that changes.
constexpr int kMarkerLength = 6;
constexpr size_t kKeySize = 32;
// Twelve bytes is the nonce length GCM takes by default in OpenSSL, so no call sets it.
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

// Beside the registry store: the key goes where the store goes, and tests that move the store
// move the key with it.
std::string KeyPath()
{
    if (const char* p = std::getenv("QANVIS_REGISTRY"); p && *p) return std::string(p) + ".key";
    return Xdg::SuiteFolder(Xdg::ConfigHome()) + "/registry.sqlite3.key";
}

// Reads on until 32 bytes are there, as one read may return fewer. A shorter file counts as no
// key, and a symbolic link is refused by O_NOFOLLOW.
bool ReadKey(const std::string& path, std::vector<unsigned char>& key)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    key.assign(kKeySize, 0);
    size_t got = 0;
    while (got < kKeySize) {
        const ssize_t n = ::read(fd, key.data() + got, kKeySize - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    return got == kKeySize;
}

// The user's key; with `create`, made when there is none. O_EXCL makes two processes agree on one
// key: the loser of the race reads the winner's.
bool LoadKey(bool create, std::vector<unsigned char>& key)
{
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    const std::string path = KeyPath();
    if (ReadKey(path, key)) return true;
    if (!create) return false;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::vector<unsigned char> fresh(kKeySize);
    if (RAND_bytes(fresh.data(), static_cast<int>(kKeySize)) != 1) return false;
    // The key is written under a name with the process id and gets its real name only once
    // complete and synced, so another process's ReadKey does not meet half a key.
    const std::string temp = path + ".new" + std::to_string(getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = ::write(fd, fresh.data(), kKeySize) == static_cast<ssize_t>(kKeySize) && ::fsync(fd) == 0;
    ::close(fd);
    // link() fails when another process made the key first; then that key is the one.
    const bool linked = written && ::link(temp.c_str(), path.c_str()) == 0;
    ::unlink(temp.c_str());
    if (linked) {
        key = fresh;
        return true;
    }
    return ReadKey(path, key);
}

struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

BOOL ComvaraIsProtectedText(const CString& stored)
{
    return stored.GetLength() >= kMarkerLength && std::char_traits<char16_t>::compare(stored.GetString(), kMarker, kMarkerLength) == 0;
}

BOOL ComvaraProtectText(const CString& clear, CString& stored)
{
    // Emptied before clear is read, so the two arguments must be different objects.
    stored.Empty();
    if (clear.IsEmpty()) return TRUE;
    std::vector<unsigned char> key;
    if (!LoadKey(true, key)) {
        CTRACE(u"ComvaraProtectText: no key could be made for the stored secrets");
        return FALSE;
    }
    // UTF-16LE bytes: every text comes back exactly, unpaired surrogates included.
    std::vector<unsigned char> plain;
    for (int i = 0; i < clear.GetLength(); ++i) {
        const char16_t c = clear.GetString()[i];
        plain.push_back(static_cast<unsigned char>(c & 0xFF));
        plain.push_back(static_cast<unsigned char>(c >> 8));
    }
    // Nonce, cipher text, tag: two characters give 4 bytes, so 12 + 4 + 16 = 32, with the tag at
    // offset 16.
    std::vector<unsigned char> out(kNonceSize + plain.size() + kTagSize);
    // GCM must not use a nonce twice under one key, so each call draws a new one; equal secrets
    // thus differ when stored.
    if (RAND_bytes(out.data(), static_cast<int>(kNonceSize)) != 1) return FALSE;
    CipherContext c;
    int n = 0, tail = 0;
    const bool ok = c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), out.data()) == 1 &&
                    EVP_EncryptUpdate(c.ctx, out.data() + kNonceSize, &n, plain.data(), static_cast<int>(plain.size())) == 1 &&
                    EVP_EncryptFinal_ex(c.ctx, out.data() + kNonceSize + n, &tail) == 1 &&
                    EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                                        out.data() + kNonceSize + plain.size()) == 1;
    std::fill(plain.begin(), plain.end(), 0);
    if (!ok) return FALSE;
    CString code;
    if (!CCoreTools::EncodeBase64(out.data(), static_cast<int>(out.size()), code)) return FALSE;
    stored = CString(kMarker) + code;
    return TRUE;
}

BOOL ComvaraUnprotectText(const CString& stored, CString& clear)
{
    clear.Empty();
    if (!ComvaraIsProtectedText(stored)) {
        clear = stored;
        return TRUE;
    }
    std::vector<BYTE> data;
    std::vector<unsigned char> key;
    // At least 28 bytes are needed for nonce and tag, and the rest must be whole 2-byte
    // characters. No key is made here, since a new one could not open old text.
    if (!CCoreTools::DecodeBase64(stored.Mid(kMarkerLength), data) || data.size() < kNonceSize + kTagSize ||
        (data.size() - kNonceSize - kTagSize) % 2 != 0 || !LoadKey(false, key))
        return FALSE;
    const size_t length = data.size() - kNonceSize - kTagSize;
    std::vector<unsigned char> plain(length + 16);
    CipherContext c;
    int n = 0, tail = 0;
    const bool ok =
        c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), data.data()) == 1 &&
        EVP_DecryptUpdate(c.ctx, plain.data(), &n, data.data() + kNonceSize, static_cast<int>(length)) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), data.data() + kNonceSize + length) == 1 &&
        EVP_DecryptFinal_ex(c.ctx, plain.data() + n, &tail) == 1;
    // The final call compares the tag; until it agrees, the decrypted bytes may be altered data
    // and are not handed out.
    if (ok) {
        std::u16string text;
        // Low byte first, as written: AC 20 gives U+20AC.
        for (size_t i = 0; i < length; i += 2)
            text.push_back(static_cast<char16_t>(plain[i] | (plain[i + 1] << 8)));
        clear = CString(text.c_str(), static_cast<int>(text.size()));
    }
    std::fill(plain.begin(), plain.end(), 0);
    return ok ? TRUE : FALSE;
}
