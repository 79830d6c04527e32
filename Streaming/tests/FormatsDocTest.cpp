// docs/FORMATS.md must name every registry value the code writes, so that the document and the
// stored data cannot drift apart. The names are found in the sources: registry-archive paths
// ("SECTION\Value", also in comments), the entries of the profile writers and the value names
// handed to RegSetValueEx.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A string literal in any of the code's spellings: "x", u"x", L"x", _T("x").
const std::string kLiteral = R"((?:u|L|_T\(\s*)?"([^"\\]*(?:\\.[^"\\]*)*)\"\)?)";

// Source escapes as written; only the backslash matters for the names.
std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        out += s[i];
    }
    return out;
}

// The registry value names one source text writes, each as "Section\Value" (or just "Value" for a
// value of the application key itself).
std::set<std::string> RegistryNamesIn(const std::string& text)
{
    std::set<std::string> names;
    // Registry-archive paths: an upper-case section, one backslash (two in a literal), a value name.
    static const std::regex path(R"re("([A-Z][A-Z0-9_]*)\\{1,2}([A-Za-z][A-Za-z0-9_ ]*)")re");
    for (std::sregex_iterator it(text.begin(), text.end(), path), end; it != end; ++it)
        names.insert((*it)[1].str() + "\\" + (*it)[2].str());
    // The profile writers: section and entry.
    static const std::regex profile("AfxWriteProfile(?:Int|String|Binary)\\s*\\(\\s*" + kLiteral + "\\s*,\\s*" +
                                    kLiteral);
    for (std::sregex_iterator it(text.begin(), text.end(), profile), end; it != end; ++it) {
        const std::string section = Unescape((*it)[1].str());
        const std::string entry = Unescape((*it)[2].str());
        names.insert(section.empty() ? entry : section + "\\" + entry);
    }
    // Values set directly on a key.
    static const std::regex direct("RegSetValueEx\\s*\\(\\s*[^,()]+,\\s*" + kLiteral);
    for (std::sregex_iterator it(text.begin(), text.end(), direct), end; it != end; ++it)
        names.insert(Unescape((*it)[1].str()));
    return names;
}

bool IsScanned(const fs::path& path)
{
    const std::string ext = path.extension().string();
    if (ext != ".cpp" && ext != ".h") return false;
    for (const auto& part : path) {
        const std::string p = part.string();
        if (p == "tests" || p == "build" || p.rfind("build-", 0) == 0) return false;
    }
    return true;
}

}  // namespace

TEST(FormatsDocTest, NamesAreFoundInEachSpelling)
{
    struct Case {
        const char* source;
        std::set<std::string> names;
    } const cases[] = {
        {R"(file.Open(u"SETTINGS\\RecordingInfo", 1, nullptr);)", {"SETTINGS\\RecordingInfo"}},
        {R"(// kept in "SETTINGS\StreamingServer" as an archive)", {"SETTINGS\\StreamingServer"}},
        {R"(AfxWriteProfileInt(u"Workspace", u"Left", 10);)", {"Workspace\\Left"}},
        {R"(AfxWriteProfileString(_T("Receiver"), _T("Address"), value);)", {"Receiver\\Address"}},
        {R"(AfxWriteProfileBinary(L"", L"Placement", data, n);)", {"Placement"}},
        {R"(RegSetValueEx(key, u"Version", 0, REG_DWORD, p, 4);)", {"Version"}},
        // Not registry names: a value name that is a variable, a file path, lower-case text.
        {R"(RegSetValueEx(key, value, 0, REG_BINARY, p, n);)", {}},
        {R"(path = u"C:\\Recordings\\film.ts"; text = u"a\\b";)", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(RegistryNamesIn(c.source), c.names) << c.source;
}

TEST(FormatsDocTest, EveryRegistryValueTheCodeWritesIsDocumented)
{
    const fs::path root(QANVIS_SOURCE_DIR);
    const std::string doc = ReadText(root / "docs" / "FORMATS.md");
    ASSERT_FALSE(doc.empty()) << "docs/FORMATS.md is missing";

    std::set<std::string> names;
    for (const char* dir : {"Platform", "Streaming", "Fenestro", "tools"}) {
        if (!fs::exists(root / dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
            if (!entry.is_regular_file() || !IsScanned(fs::relative(entry.path(), root))) continue;
            for (const std::string& name : RegistryNamesIn(ReadText(entry.path()))) names.insert(name);
        }
    }
    // The streaming settings are written today; the scan must at least see them.
    EXPECT_TRUE(names.count("SETTINGS\\StreamingServer"));
    std::vector<std::string> missing;
    for (const std::string& name : names)
        if (doc.find(name) == std::string::npos) missing.push_back(name);
    std::string list;
    for (const std::string& name : missing) list += "\n  " + name;
    EXPECT_TRUE(missing.empty()) << "registry values the code writes but docs/FORMATS.md does not name:" << list;
}
