#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// Base64 of the bytes as coreutils' base64 writes it.
inline std::string CoreutilsBase64(const std::string& bytes)
{
    char path[] = "/tmp/webrill-b64-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "mkstemp failed";
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) bytes.size();
    close(fd);
    std::string out;
    if (FILE* p = popen((std::string("base64 -w0 ") + path).c_str(), "r")) {
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
        pclose(p);
    }
    unlink(path);
    return out;
}

// The value of a header line of a request head, empty when absent.
inline std::string HeaderValue(const std::string& request, const std::string& name)
{
    std::string key = "\r\n" + name + ": ";
    size_t pos = request.find(key);
    if (pos == std::string::npos) return std::string();
    pos += key.size();
    return request.substr(pos, request.find("\r\n", pos) - pos);
}
