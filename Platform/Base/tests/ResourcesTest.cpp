/*
 * Checks how string and image resources are found by module handle, id and interface language, and
 * how the resource compiler rejects bad input. Strings are mostly read through
 * CString::LoadString, which uses the module current on the calling thread and the language in
 * force. Both are state that outlives a single call, so the tests set a language through a scope
 * object and put the module back with a null handle. Further tests load and unload a plug-in,
 * register modules by hand, change the locale variables and run the compiler as a child process.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "CString.h"
#include "HandleReuse.h"
#include "Resources.h"

// Gives a handle different from this program's own, so that two registered modules can be compared
// side by side.
HINSTANCE ResourcesTestModuleHandle();

namespace {
constexpr LANGID kGerman = 1031;
constexpr LANGID kEnglish = 1033;

// Forces one language while it lives. The destructor passes 0, after which the environment decides
// again.
struct LanguageScope {
    explicit LanguageScope(LANGID lang) { SetUILanguageForTesting(lang); }
    ~LanguageScope() { SetUILanguageForTesting(0); }
};

// Drops LoadString's result: a missing id comes back as an empty string, so comparing with the
// expected text also catches a failed load.
CString Load(UINT id)
{
    CString s;
    s.LoadString(id);
    return s;
}

// A file that cannot be opened yields an empty string, because the stream iterator then equals the
// end iterator at once. Callers that need the file must check for that.
std::string ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
}  // namespace

TEST(Resources, EachModuleKeepsItsOwnStrings)
{
    LanguageScope english(kEnglish);
    const HINSTANCE program = ThisModuleResourceHandle();
    const HINSTANCE module = ResourcesTestModuleHandle();
    ASSERT_NE(program, nullptr);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(program, module);
    EXPECT_EQ(Resources::FindModule("PlatformBase_tests"), program);
    EXPECT_EQ(Resources::FindModule("ResourcesTestModule"), module);
    EXPECT_EQ(Resources::FindModule("NoSuchModule"), nullptr);

    // A thread that chose nothing reads the program's resources.
    EXPECT_EQ(AfxGetInstanceHandle(), program);
    EXPECT_EQ(AfxGetResourceHandle(), program);
    EXPECT_EQ(Load(100), u"Program");

    // From here LoadString on this thread searches the other module: the same id 100 now gives a
    // different text.
    AfxSetResourceHandle(module);
    EXPECT_EQ(AfxGetResourceHandle(), module);
    EXPECT_EQ(Load(100), u"Module");
    {
        LanguageScope german(kGerman);
        EXPECT_EQ(Load(100), u"Modul");
    }
    // The module has no string 102; the program's is not used in its place.
    CString s(u"old");
    // The string starts as "old" so that the empty result proves a failed load clears it and does
    // not leave the former text.
    EXPECT_FALSE(s.LoadString(102));
    EXPECT_TRUE(s.IsEmpty());

    // Null means "no choice" and brings back the program's handle. Tests that share this thread
    // depend on this reset.
    AfxSetResourceHandle(nullptr);
    EXPECT_EQ(AfxGetResourceHandle(), program);
    EXPECT_EQ(Load(100), u"Program");
}

TEST(Resources, LanguageFallbackAndTextForms)
{
    {
        LanguageScope german(kGerman);
        EXPECT_EQ(Load(100), u"Programm");
        EXPECT_EQ(Load(101), u"Grüße\nzweite Zeile\tmit Tab und \\ Rückstrich");
        EXPECT_EQ(Load(103), u"English only");  // no German text: English
        CStringA a;
        EXPECT_TRUE(a.LoadString(101));
        // The narrow string receives UTF-8. The literal is split after \x9F and \xBC because the
        // following "e" and "c" are hex digits and would otherwise be taken into the escape.
        EXPECT_EQ(a, "Gr\xC3\xBC\xC3\x9F" "e\nzweite Zeile\tmit Tab und \\ R\xC3\xBC" "ckstrich");
    }
    LanguageScope english(kEnglish);
    EXPECT_EQ(Load(101), u"Greetings\nsecond line\twith tab and \\ backslash");
    EXPECT_EQ(Load(102), u"nur deutsch");  // no English text: German
    EXPECT_EQ(Load(104), u"\U0001D11E clef");
    // Length counts UTF-16 units: 2 for U+1D11E, 1 for the space and 4 for "clef" make 7.
    EXPECT_EQ(Load(104).GetLength(), 7);  // a surrogate pair
    CString missing(u"old");
    EXPECT_FALSE(missing.LoadString(999));
    EXPECT_TRUE(missing.IsEmpty());
    std::u16string out;
    EXPECT_FALSE(Resources::FindString(nullptr, 100, out));
}

TEST(Resources, CurrentModuleIsPerThread)
{
    LanguageScope english(kEnglish);
    const HINSTANCE program = ThisModuleResourceHandle();
    const HINSTANCE module = ResourcesTestModuleHandle();
    AfxSetResourceHandle(module);
    HINSTANCE seen = nullptr, afterSet = nullptr;
    CString text;
    // The main thread has already chosen the other module, so seeing the program's handle first
    // shows that a new thread does not inherit the choice. The results are read only after join,
    // so the captured variables need no lock.
    std::thread t([&] {
        seen = AfxGetResourceHandle();
        AfxSetResourceHandle(module);
        afterSet = AfxGetResourceHandle();
        AfxSetResourceHandle(program);
        text.LoadString(100);
    });
    t.join();
    EXPECT_EQ(seen, program);
    EXPECT_EQ(afterSet, module);
    EXPECT_EQ(text, u"Program");
    EXPECT_EQ(AfxGetResourceHandle(), module);  // the other thread's choice did not leak here
    AfxSetResourceHandle(nullptr);
}

TEST(Resources, ImagesAreTheFileBytes)
{
    const BYTE* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(Resources::FindImage(ThisModuleResourceHandle(), 1, data, size));
    const std::string file = ReadAll(QANVIS_SOURCE_DIR "/Platform/Base/tests/res/pixel.png");
    // Without this check an unreadable file would give "", which would equal an image of size 0.
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), file);
    EXPECT_FALSE(Resources::FindImage(ThisModuleResourceHandle(), 2, data, size));
    EXPECT_FALSE(Resources::FindImage(ResourcesTestModuleHandle(), 1, data, size));  // has no images
    EXPECT_FALSE(Resources::FindImage(nullptr, 1, data, size));
}

TEST(Resources, LoadedPluginRegistersAndUnloadedPluginIsForgotten)
{
    LanguageScope english(kEnglish);
    EXPECT_EQ(Resources::FindModule("ResourcesTestPlugin"), nullptr);
    void* lib = dlopen(RESOURCES_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // This pointer leads into the plug-in's code and is valid only until dlclose, so it is looked
    // up again after the second dlopen.
    auto handleOf = reinterpret_cast<HINSTANCE (*)()>(dlsym(lib, "ResourcesTestPluginHandle"));
    ASSERT_NE(handleOf, nullptr);
    // The handle is kept past dlclose on purpose. From then on it is only compared or passed to
    // lookups, which must fail.
    const HINSTANCE plugin = handleOf();
    EXPECT_EQ(Resources::FindModule("ResourcesTestPlugin"), plugin);
    EXPECT_NE(plugin, ThisModuleResourceHandle());
    EXPECT_NE(plugin, ResourcesTestModuleHandle());

    AfxSetResourceHandle(plugin);
    EXPECT_EQ(Load(100), u"Plug-in");
    const BYTE* data = nullptr;
    size_t size = 0;
    EXPECT_TRUE(Resources::FindImage(plugin, 7, data, size));

    ASSERT_EQ(dlclose(lib), 0);
    EXPECT_EQ(Resources::FindModule("ResourcesTestPlugin"), nullptr);
    // Still current on this thread: its handle finds nothing, and nothing crashes.
    CString s(u"old");
    EXPECT_FALSE(s.LoadString(100));
    EXPECT_FALSE(Resources::FindImage(plugin, 7, data, size));

    // Loaded again it gets a new handle: the old one never names another module.
    lib = dlopen(RESOURCES_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    handleOf = reinterpret_cast<HINSTANCE (*)()>(dlsym(lib, "ResourcesTestPluginHandle"));
    EXPECT_NE(handleOf(), plugin);
    // The old handle is still current on this thread, so the lookup must fail even though the same
    // plug-in, with its string 100, is loaded again.
    EXPECT_FALSE(s.LoadString(100));
    dlclose(lib);
    AfxSetResourceHandle(nullptr);
}

namespace {
// Saves the four locale variables and restores them on exit. An empty optional means the variable
// was unset, which is kept apart from a variable set to "". The values are copied because later
// setenv calls may invalidate what getenv returned.
struct EnvScope {
    static constexpr const char* kNames[4] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::optional<std::string> saved[4];
    EnvScope()
    {
        for (int i = 0; i < 4; ++i)
            if (const char* v = std::getenv(kNames[i])) saved[i] = v;
    }
    ~EnvScope()
    {
        for (int i = 0; i < 4; ++i)
            Set(i, saved[i] ? saved[i]->c_str() : nullptr);
    }
    // The index follows kNames: 0 is LANGUAGE, 1 LC_ALL, 2 LC_MESSAGES, 3 LANG. Null removes the
    // variable, while "" sets it to an empty value.
    static void Set(int i, const char* v)
    {
        if (v) setenv(kNames[i], v, 1);
        else unsetenv(kNames[i]);
    }
};
}  // namespace

TEST(Resources, UILanguageFromTheEnvironment)
{
    struct Case {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        LANGID expected;
    };
    // The rows fix the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG, where the first non-empty one
    // decides. In ":de_DE" the empty first entry is skipped, so German wins over LANG's English.
    // "C", French and no setting at all end in English.
    const Case cases[] = {
        {"de_DE:en", nullptr, nullptr, "en_US.UTF-8", kGerman},
        {nullptr, nullptr, nullptr, "en_US.UTF-8", kEnglish},
        {nullptr, "de_AT.UTF-8", nullptr, "en_US.UTF-8", kGerman},
        {nullptr, nullptr, "de_CH.UTF-8", "en_US.UTF-8", kGerman},
        {nullptr, nullptr, nullptr, "de_DE@euro", kGerman},
        {nullptr, nullptr, nullptr, "de", kGerman},
        {"en_GB:de", "de_DE.UTF-8", nullptr, "de_DE.UTF-8", kEnglish},  // LANGUAGE's first entry decides
        {nullptr, "C.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8", kEnglish},   // LC_ALL before the others
        {"", "", "", "de_DE.UTF-8", kGerman},                            // empty values do not count
        {":de_DE", nullptr, nullptr, "en_US.UTF-8", kGerman},
        {nullptr, nullptr, nullptr, "C", kEnglish},
        {nullptr, nullptr, nullptr, "fr_FR.UTF-8", kEnglish},
        {nullptr, nullptr, nullptr, nullptr, kEnglish},
    };
    EnvScope scope;
    for (const Case& c : cases) {
        EnvScope::Set(0, c.language);
        EnvScope::Set(1, c.lcAll);
        EnvScope::Set(2, c.lcMessages);
        EnvScope::Set(3, c.lang);
        SCOPED_TRACE(std::string("LANGUAGE=") + (c.language ? c.language : "(unset)") + " LC_ALL=" + (c.lcAll ? c.lcAll : "(unset)") +
                     " LC_MESSAGES=" + (c.lcMessages ? c.lcMessages : "(unset)") + " LANG=" + (c.lang ? c.lang : "(unset)"));
        // No LanguageScope may be active here, as it would override the environment. The variables
        // change with each row, so the answer must not be cached from an earlier call.
        EXPECT_EQ(GetUserDefaultUILanguage(), c.expected);
        EXPECT_EQ(GetUserDefaultLangID(), c.expected);
        EXPECT_EQ(GetSystemDefaultUILanguage(), c.expected);
    }
    // LC_MESSAGES needs no call because the last row left it unset.
    EnvScope::Set(0, nullptr);
    EnvScope::Set(1, nullptr);
    EnvScope::Set(3, "de_DE.UTF-8");
    {
        LanguageScope english(kEnglish);
        EXPECT_EQ(GetUserDefaultUILanguage(), kEnglish);
    }
    EXPECT_EQ(GetUserDefaultUILanguage(), kGerman);
    // The primary language is the low ten bits: 1031 is 0x407, which leaves 7, LANG_GERMAN.
    EXPECT_EQ(PRIMARYLANGID(GetUserDefaultUILanguage()), LANG_GERMAN);
}

TEST(Resources, CompilerRejectsBrokenTables)
{
    struct Case {
        const char* file;
        const char* content;
        const char* message;
    };
    const Case cases[] = {
        {"strings.de.txt", "1 = gut\nkein Gleichheitszeichen\n", "strings.de.txt:2: expected"},
        {"strings.en.txt", "abc = text\n", "strings.en.txt:1: the id must be"},
        {"strings.en.txt", "70000 = text\n", "strings.en.txt:1: the id must be"},
        {"strings.de.txt", "# Kopf\n5 = a\n\n5 = b\n", "strings.de.txt:4: id 5 already given on line 2"},
        {"strings.de.txt", "5 = a\\qb\n", "strings.de.txt:1: unknown escape \\q"},
        {"strings.de.txt", "5 = a\\", "strings.de.txt:1: a backslash ends the line"},
        {"strings.en.txt", "5 = \xC3\x28\n", "strings.en.txt:1: the text is not UTF-8"},
        {"strings.en.txt", "5 = \xED\xA0\x80\n", "strings.en.txt:1: the text is not UTF-8"},  // a lone surrogate
        {"images.txt", "2001 = missing.png\n", "images.txt:1: cannot read missing.png"},
        {"images.txt", "2001 =\n", "images.txt:1: no file name"},
        {"images.txt", "2001 1LOGO = logo.png\n", "images.txt:1: a resource name is a word"},
        {"images.txt", "2001 LOGO TV = logo.png\n", "images.txt:1: a resource name is a word"},
        {"strings.en.txt", "5 NAME = text\n", "strings.en.txt:1: the id must be"},  // names are for images only
    };
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's directory.
    const fs::path root = fs::temp_directory_path() / ("rescomp-test-" + std::to_string(getpid()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        // Each case starts empty, otherwise an input file or error text from the case before could
        // decide the result.
        fs::remove_all(root);
        fs::create_directories(root);
        // The temporary stream is destroyed at the end of this statement, so the content is
        // flushed and closed before the compiler reads it.
        std::ofstream(root / c.file, std::ios::binary) << c.content;
        const fs::path out = root / "out.cpp", err = root / "err.txt";
        const std::string cmd = std::string("'") + QANVIS_RESCOMP + "' Test '" + root.string() + "' '" + out.string() + "' 2>'" + err.string() + "'";
        const int status = std::system(cmd.c_str());
        // The exit code must be exactly 1: a crash or the shell's 127 for a command it cannot find
        // does not pass as a rejection.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_NE(ReadAll(err.string()).find(c.message), std::string::npos) << ReadAll(err.string());
        // A rejected table must leave no output behind that a build could pick up.
        EXPECT_FALSE(fs::exists(out));
    }
    fs::remove_all(root);
}

TEST(Resources, AnUnregisteredModuleHandleNeverReachesAModuleRegisteredLater)
{
    LanguageScope english(kEnglish);
    static const ResourceString oldStrings[] = {{100, kEnglish, u"Old", 3}};
    // Static storage lets the captureless lambda below name newData, and keeps the tables alive
    // for as long as a module is registered.
    static const ResourceString newStrings[] = {{100, kEnglish, u"New", 3}};
    static const ResourceModuleData oldData = {"StaleOld", FALSE, oldStrings, 1, nullptr, 0};
    static const ResourceModuleData newData = {"StaleNew", FALSE, newStrings, 1, nullptr, 0};
    const HINSTANCE stale = Resources::RegisterModule(&oldData);
    ASSERT_NE(stale, nullptr);
    Resources::UnregisterModule(stale);
    // The helper works on 32-bit ids, so the two lambdas convert between ids and handles. It gets
    // the stale id and the means to register and unregister newData, and a result of 0 counts as
    // failure.
    const uint32_t live = HandleReuse::LiveInSlotOf(
        HandleReuse::Id(stale), [] { return HandleReuse::Id(Resources::RegisterModule(&newData)); },
        [](uint32_t id) { Resources::UnregisterModule(reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(id))); });
    ASSERT_NE(live, 0u);
    const HINSTANCE fresh = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(live));
    ASSERT_NE(fresh, stale);
    std::u16string text;
    // Finding "New" here would mean that the stale handle had reached the later module.
    EXPECT_FALSE(Resources::FindString(stale, 100, text));
    Resources::UnregisterModule(stale);  // unknown now: ignored, the new module stays
    ASSERT_TRUE(Resources::FindString(fresh, 100, text));
    EXPECT_EQ(text, u"New");
    Resources::UnregisterModule(fresh);
    EXPECT_FALSE(Resources::FindString(fresh, 100, text));
}
