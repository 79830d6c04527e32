// Compiles a module's resource folder into one C++ source that registers it at load time.
//
//   qanvis_rescomp <module name> <resource folder> <output.cpp> [--program]
//
// The folder may hold:
//   strings.de.txt, strings.en.txt   string tables (German 1031, English 1033), UTF-8, one string
//                                    a line: "6014 = unbekannt"; escapes \n \t \\; blank lines
//                                    and lines starting with # are skipped
//   images.txt                       images by id: "2001 = logo_tv.png", file names relative to
//                                    the folder; a resource name may follow the id,
//                                    "2001 LOGO_TV = logo_tv.png" (found by either); names of icons of a freedesktop icon theme may
//                                    follow a bar, "2001 = logo_tv.png | video-television tv": the
//                                    first the desktop's theme has is shown, the image otherwise
//   toolbars.txt                     toolbar tables by id: "128 = 16x15: 32771 32772 0 32773", the
//                                    image size, then one command id per button (0 a separator);
//                                    compiled into the binary toolbar resource (16-bit little-endian
//                                    version 1, width, height, count, ids)
// Any fault is reported as "file:line: message" and fails the build.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {
struct Failure {
    std::string message;
};

[[noreturn]] void Fail(const std::string& where, int line, const std::string& what)
{
    throw Failure{where + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + what};
}

bool ReadFile(const std::string& path, std::string& out)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    out = s.str();
    return true;
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Splits "id = value" lines; calls `take` for each with the value as it stands after "= ". With
// `name` set, an entry may name itself after its id ("2001 LOGO_TV = logo_tv.png"); the name
// goes there, empty when it has none.
template <typename F> void ForEachEntry(const std::string& path, const std::string& text, F take, std::string* name = nullptr)
{
    size_t pos = 0;
    int line = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string l = text.substr(pos, end - pos);
        pos = end + 1;
        ++line;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        std::string t = Trim(l);
        if (t.empty() || t[0] == '#') continue;
        size_t eq = l.find('=');
        if (eq == std::string::npos) Fail(path, line, "expected \"<id> = <text>\"");
        std::string idText = Trim(l.substr(0, eq));
        if (name) {
            name->clear();
            const size_t blank = idText.find_first_of(" \t");
            if (blank != std::string::npos) {
                *name = Trim(idText.substr(blank));
                idText = idText.substr(0, blank);
                if (name->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos ||
                    (*name)[0] < 'A')
                    Fail(path, line, "a resource name is a word of letters, digits and _ that starts with a letter");
            }
        }
        if (idText.empty() || idText.size() > 5 || idText.find_first_not_of("0123456789") != std::string::npos)
            Fail(path, line, "the id must be a decimal number from 0 to 65535");
        unsigned long id = std::stoul(idText);
        if (id > 65535) Fail(path, line, "the id must be a decimal number from 0 to 65535");
        std::string value = l.substr(eq + 1);
        size_t b = value.find_first_not_of(" \t");
        value = b == std::string::npos ? std::string() : value.substr(b);
        take(static_cast<unsigned>(id), value, line);
    }
}

// UTF-8 with the escapes of the table format to UTF-16.
std::u16string Decode(const std::string& path, int line, const std::string& s)
{
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\\') {
            if (i + 1 >= s.size()) Fail(path, line, "a backslash ends the line (write \\\\ for one)");
            char e = s[i + 1];
            if (e == 'n') out += u'\n';
            else if (e == 't') out += u'\t';
            else if (e == '\\') out += u'\\';
            else Fail(path, line, std::string("unknown escape \\") + e);
            i += 2;
            continue;
        }
        uint32_t cp;
        int n;
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; n = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; n = 3; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; n = 4; }
        else Fail(path, line, "the text is not UTF-8");
        if (i + n > s.size()) Fail(path, line, "the text is not UTF-8");
        for (int k = 1; k < n; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) Fail(path, line, "the text is not UTF-8");
            cp = (cp << 6) | (cc & 0x3F);
        }
        static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) Fail(path, line, "the text is not UTF-8");
        if (cp < 0x20 && cp != '\t') Fail(path, line, "control character in the text");
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += n;
    }
    return out;
}

struct Text {
    unsigned id;
    unsigned lang;
    std::u16string text;
};

struct Image {
    unsigned id;
    std::string file;
    std::string bytes;
    std::string theme;  // icon names of a theme, blank-separated; empty: none
    std::string resName;  // the resource name, upper-case; empty: by id only
};

void ReadStrings(const std::string& folder, const char* file, unsigned lang, std::vector<Text>& out)
{
    std::string path = folder + "/" + file;
    std::string text;
    if (!Exists(path)) return;
    if (!ReadFile(path, text)) Fail(path, 0, "cannot be read");
    std::map<unsigned, int> seen;
    ForEachEntry(path, text, [&](unsigned id, const std::string& value, int line) {
        auto [it, fresh] = seen.emplace(id, line);
        if (!fresh) Fail(path, line, "id " + std::to_string(id) + " already given on line " + std::to_string(it->second));
        out.push_back({id, lang, Decode(path, line, value)});
    });
}

void ReadImages(const std::string& folder, std::vector<Image>& out)
{
    std::string path = folder + "/images.txt";
    std::string text;
    if (!Exists(path)) return;
    if (!ReadFile(path, text)) Fail(path, 0, "cannot be read");
    std::map<unsigned, int> seen;
    std::map<std::string, int> names;
    std::string resName;
    ForEachEntry(path, text, [&](unsigned id, const std::string& value, int line) {
        auto [it, fresh] = seen.emplace(id, line);
        if (!fresh) Fail(path, line, "id " + std::to_string(id) + " already given on line " + std::to_string(it->second));
        std::string upper = resName;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!upper.empty()) {
            auto [n, freshName] = names.emplace(upper, line);
            if (!freshName) Fail(path, line, "name " + resName + " already given on line " + std::to_string(n->second));
        }
        const size_t bar = value.find('|');
        std::string name = Trim(value.substr(0, bar));
        if (name.empty()) Fail(path, line, "no file name");
        Image img{id, name, {}, {}, upper};
        if (bar != std::string::npos) {
            std::istringstream names(value.substr(bar + 1));
            std::string word;
            while (names >> word) {
                if (word.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_.") != std::string::npos)
                    Fail(path, line, "icon names are lower-case words with - _ and .");
                img.theme += (img.theme.empty() ? "" : " ") + word;
            }
            if (img.theme.empty()) Fail(path, line, "no icon name after the bar");
        }
        if (!ReadFile(folder + "/" + name, img.bytes)) Fail(path, line, "cannot read " + name);
        if (img.bytes.empty()) Fail(path, line, name + " is empty");
        out.push_back(std::move(img));
    }, &resName);
}

void ReadToolBars(const std::string& folder, std::vector<Image>& out)
{
    std::string path = folder + "/toolbars.txt";
    std::string text;
    if (!Exists(path)) return;
    if (!ReadFile(path, text)) Fail(path, 0, "cannot be read");
    std::map<unsigned, int> seen;
    ForEachEntry(path, text, [&](unsigned id, const std::string& value, int line) {
        auto [it, fresh] = seen.emplace(id, line);
        if (!fresh) Fail(path, line, "id " + std::to_string(id) + " already given on line " + std::to_string(it->second));
        unsigned w = 0, h = 0;
        int used = 0;
        if (std::sscanf(value.c_str(), "%ux%u:%n", &w, &h, &used) != 2 || used == 0 || w == 0 || h == 0 || w > 65535 || h > 65535)
            Fail(path, line, "expected \"<width>x<height>: <ids...>\"");
        std::vector<unsigned> ids;
        std::istringstream rest(value.substr(static_cast<size_t>(used)));
        std::string word;
        while (rest >> word) {
            if (word.size() > 5 || word.find_first_not_of("0123456789") != std::string::npos || std::stoul(word) > 65535)
                Fail(path, line, "command ids are decimal numbers from 0 to 65535");
            ids.push_back(static_cast<unsigned>(std::stoul(word)));
        }
        Image img{id, "toolbar " + std::to_string(id), {}, {}};
        const auto put = [&](unsigned v) {
            img.bytes += static_cast<char>(v & 0xFF);
            img.bytes += static_cast<char>((v >> 8) & 0xFF);
        };
        put(1);
        put(w);
        put(h);
        put(static_cast<unsigned>(ids.size()));
        for (unsigned v : ids) put(v);
        out.push_back(std::move(img));
    });
}

std::string CIdentifierText(const std::string& s)
{
    std::string r;
    for (char c : s) {
        if (c == '"' || c == '\\') r += '\\';
        if (static_cast<unsigned char>(c) < 0x20) continue;
        r += c;
    }
    return r;
}

std::string Blobs(const std::string& prefix, const std::vector<Image>& blobs)
{
    std::string o;
    char buf[8];
    for (size_t i = 0; i < blobs.size(); ++i) {
        o += "// " + CIdentifierText(blobs[i].file) + "\nconst BYTE " + prefix + std::to_string(i) + "[] =\n\"";
        size_t col = 0;
        for (unsigned char c : blobs[i].bytes) {
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            o += buf;
            if (++col == 32) {
                o += "\"\n\"";
                col = 0;
            }
        }
        o += "\";\n";
    }
    return o;
}

std::string Table(const char* name, const std::string& prefix, const std::vector<Image>& blobs)
{
    std::string o = std::string("const ResourceImage ") + name + "[] = {";
    for (size_t i = 0; i < blobs.size(); ++i)
        o += "\n    {" + std::to_string(blobs[i].id) + ", " + prefix + std::to_string(i) + ", " + std::to_string(blobs[i].bytes.size()) +
             (blobs[i].resName.empty() ? std::string() : ", \"" + blobs[i].resName + "\"") + "},";
    if (blobs.empty()) o += "{0, nullptr, 0}";
    return o + "\n};\n";
}

std::string Generate(const std::string& module, const std::string& folder, bool program, std::vector<Text>& texts,
                     const std::vector<Image>& images, const std::vector<Image>& toolbars)
{
    std::sort(texts.begin(), texts.end(), [](const Text& a, const Text& b) { return a.id != b.id ? a.id < b.id : a.lang < b.lang; });
    std::string o;
    o.reserve(1024 + images.size() * 64);
    o += "// Generated by qanvis_rescomp from " + CIdentifierText(folder) + "; do not edit.\n";
    o += "#include \"Resources.h\"\n";
    if (std::any_of(images.begin(), images.end(), [](const Image& img) { return !img.theme.empty(); }))
        o += "#include \"ResourceThemes.h\"\n";
    o += "\nnamespace {\n";
    char buf[32];
    for (size_t i = 0; i < texts.size(); ++i) {
        o += "const char16_t s" + std::to_string(i) + "[] = {";
        for (char16_t c : texts[i].text) {
            std::snprintf(buf, sizeof buf, "0x%x,", static_cast<unsigned>(c));
            o += buf;
        }
        o += "0};\n";
    }
    o += Blobs("i", images);
    o += Blobs("t", toolbars);
    o += "const ResourceString kStrings[] = {";
    for (size_t i = 0; i < texts.size(); ++i)
        o += "\n    {" + std::to_string(texts[i].id) + ", " + std::to_string(texts[i].lang) + ", s" + std::to_string(i) + ", " +
             std::to_string(texts[i].text.size()) + "},";
    if (texts.empty()) o += "{0, 0, nullptr, 0}";
    o += "\n};\n";
    o += Table("kImages", "i", images);
    o += Table("kToolBars", "t", toolbars);
    o += "const ResourceModuleData kModule = {\"" + CIdentifierText(module) + "\", " + (program ? "TRUE" : "FALSE") + ", kStrings, " +
         std::to_string(texts.size()) + ", kImages, " + std::to_string(images.size()) + ", kToolBars, " +
         std::to_string(toolbars.size()) + "};\n\n";
    size_t themed = 0;
    for (const Image& img : images) themed += img.theme.empty() ? 0 : 1;
    if (themed == 0) {
        o += "ResourceRegistrar& Registrar()\n{\n    static ResourceRegistrar r(&kModule);\n    return r;\n}\n\n";
    } else {
        o += "const ResourceImageTheme kThemes[] = {";
        for (const Image& img : images)
            if (!img.theme.empty()) o += "\n    {" + std::to_string(img.id) + ", \"" + img.theme + "\"},";
        o += "\n};\n\n";
        o += "ResourceRegistrar& Registrar()\n{\n    static ResourceRegistrar r(&kModule);\n";
        o += "    static const bool themes = (Resources::RegisterImageThemes(r.Handle(), kThemes, " +
             std::to_string(themed) + "), true);\n    (void)themes;\n    return r;\n}\n\n";
    }
    o += "// Registered when the module is loaded, before any of its code asks for it.\n";
    o += "[[maybe_unused]] const HINSTANCE g_registered = Registrar().Handle();\n}  // namespace\n\n";
    o += "HINSTANCE ThisModuleResourceHandle() { return Registrar().Handle(); }\n";
    return o;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 5 || (argc == 5 && std::string(argv[4]) != "--program")) {
        std::cerr << "usage: qanvis_rescomp <module name> <resource folder> <output.cpp> [--program]\n";
        return 2;
    }
    const std::string module = argv[1], folder = argv[2], output = argv[3];
    try {
        std::vector<Text> texts;
        std::vector<Image> images;
        ReadStrings(folder, "strings.de.txt", 1031, texts);
        ReadStrings(folder, "strings.en.txt", 1033, texts);
        std::vector<Image> toolbars;
        ReadImages(folder, images);
        ReadToolBars(folder, toolbars);
        const std::string source = Generate(module, folder, argc == 5, texts, images, toolbars);
        std::string old;
        if (ReadFile(output, old) && old == source) return 0;  // keeps the object file up to date
        std::ofstream f(output, std::ios::binary | std::ios::trunc);
        f << source;
        f.close();
        if (!f) Fail(output, 0, "cannot be written");
    } catch (const Failure& f) {
        std::cerr << "qanvis_rescomp: " << f.message << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "qanvis_rescomp: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
