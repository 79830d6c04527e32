// Replays inputs through a fuzz target once each, without libFuzzer: every file of the folders and
// files named on the command line, in a fixed order. A fault shows as a crash or a sanitizer
// report, as it would under the fuzzer. Missing folders are passed over (a target may have no
// reproducers yet).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    size_t maxLen = 0;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--max-len") == 0 && i + 1 < argc) {
            maxLen = std::strtoul(argv[++i], nullptr, 10);
            continue;
        }
        const fs::path path(argv[i]);
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            for (const auto& entry : fs::recursive_directory_iterator(path, ec))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else if (fs::is_regular_file(path, ec)) {
            files.push_back(path);
        }
    }
    std::sort(files.begin(), files.end());
    size_t count = 0;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The fuzzer never makes inputs longer than its -max_len; seeds are cut the same way.
        if (maxLen && bytes.size() > maxLen) bytes.resize(maxLen);
        std::fprintf(stderr, "replay %s\n", file.c_str());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ++count;
    }
    std::printf("%zu inputs replayed\n", count);
    return count ? 0 : 1;
}
