// The settings classes stored as registry archives: round trips, defaults when nothing is stored,
// damaged archives (defaults, and the stored bytes never saved over), a store that fails, and the
// receiver secrets kept in protected form.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ArchiveTestUtil.h"
#include "Convert.h"
#include "HibernateSettings.h"
#include "NuvPipconf.h"
#include "Profile.h"
#include "ProtectedText.h"
#include "ReceiverSettings.h"
#include "Registry.h"
#include "TestRegistry.h"
#include "TestStoreLock.h"
#include "TracivoSettings.h"

namespace {

class SettingsStore : public ::testing::Test {
protected:
    ~SettingsStore() override
    {
        std::error_code ec;
        std::filesystem::remove(m_registry.path().string() + ".key", ec);
    }
    // Straight into the store, as another program would write it.
    static void Store(LPCTSTR path, const Bytes& bytes)
    {
        const CString p(path);
        const int slash = p.Find(u'\\');
        ASSERT_EQ(RegSetKeyValue(HKEY_CURRENT_USER, AppProfile::GetAppKeyPath() + u"\\" + p.Left(slash),
                                 p.Mid(slash + 1), REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
    }
    static Bytes Stored(LPCTSTR path)
    {
        const CString p(path);
        const int slash = p.Find(u'\\');
        LPBYTE data = nullptr;
        UINT size = 0;
        if (!AfxGetProfileBinary(p.Left(slash), p.Mid(slash + 1), &data, &size)) return {};
        Bytes out(data, data + size);
        delete[] data;
        return out;
    }
    TestRegistry m_registry;
};

// Each class's state as one comparable text.
std::string Describe(const CReceiverSettings& s)
{
    CString t;
    t.Format(u"%s|%u|%d|%d|%s|%s|%d|%d|%d|%s|%d|%d|%d|%d|%s|%d|%u|%d|%s|%s|%d|%d|%s|%d|%d|%d|%d|%d|%d|%d|%d|%u|%u|%u|%u|%d|%d",
             s.GetReceiverAddress().GetString(), s.GetDBoxIP(), s.IsWEBIfProtocolHttps(), s.GetHttpPort(),
             s.GetUser().GetString(), s.GetPassword().GetString(), s.GetStreamingPort(), s.GetTelnetPort(),
             s.GetTelnetTimeout(), s.GetPINCode().GetString(), s.GetDefaultOutputStream(), s.GetLockRemoteControl(),
             s.IsUpdateNotify(), s.IsForceEPGRefresh(), s.GetBouquetRemotePath().GetString(), s.IsUseProxy(),
             s.GetProxyIP(), s.GetProxyPort(), s.GetProxyUser().GetString(), s.GetProxyPWD().GetString(),
             s.IsRecordingNotify(), s.IsWakeOnLan(), s.GetMacAddressString().GetString(), s.GetWakeOnLanPort(),
             s.IsAutoEPG(), s.GetMinEPG(), s.GetEPGRange(), s.GetEPGRefreshTime(), s.IsEPGWhileRecording(),
             s.IsEPGWhileMiniTV(), s.GetICAMSupport(), s.GetGraberMinReadTimeout(), s.GetGraberMaxReadTimeout(),
             s.GetChannelSwitchWaitTime(), s.GetDefaultConnectionWaitTime(), s.GetReceiverMode(), s.IsUDP());
    return TextConv::ToUtf8(t.GetString());
}
std::string Describe(const CHibernateSettings& s)
{
    return std::to_string(s.IsHibernateEnabled()) + std::to_string(s.IsForceHibernateShutDownEnabled()) +
           std::to_string(s.IsEnsureWakeupTimer());
}
std::string Describe(const CNuvPipconf& s)
{
    return std::to_string(s.GetAvSync()) + "|" + std::to_string(s.GetDeinterlaceMode()) + "|" +
           std::to_string(s.GetColorFormat()) + "|" + std::to_string(s.GetAvSyncTimeout());
}
std::string Describe(const CTracivoSettings& s) { return std::to_string(s.GetTraceLevel()); }

void Change(CReceiverSettings& s)
{
    s.SetReceiverAdress(u"box.lan");
    s.SetDBoxIP(0xC0A8B20A);
    s.SetWebIfProtocolHttps(TRUE);
    s.SetHttpPort(8443);
    s.SetUser(u"admin");
    s.SetPassword(u"pa\u00DFwort \U0001F511");
    s.SetStreamingPort(31339);
    s.SetTelnetPort(2323);
    s.SetTelnetTimeout(777);
    s.SetPINCode(u"0815");
    s.SetDefaultOutputStream(16);
    s.SetLockRemoteControl(TRUE);
    s.SetUpdateNotify(FALSE);
    s.SetForceEPGRefresh(TRUE);
    s.SetBouquetRemotePath(u"/etc/enigma2/");
    s.SetUseProxy(TRUE);
    s.SetProxyIP(0x0A000001);
    s.SetProxyPort(3128);
    s.SetProxyUser(u"proxy user");
    s.SetProxyPWD(u"proxy pass");
    s.SetRecordingNotify(TRUE);
    s.SetWakeOnLan(TRUE);
    s.SetMacAddress(tagMACADDR{{0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC}});
    s.SetWakeOnLanPort(7);
    s.SetAutoEPG(FALSE);
    s.SetMinEPG(99);
    s.SetEPGRange(5);
    s.SetEPGRefreshTime(45);
    s.SetAllowEPGWhileRecording(FALSE);
    s.SetEPGWhileMiniTV(FALSE);
    s.SetICAMSupport(TRUE);
    s.SetGrabMinReadTimeout(120);
    s.SetGrabMaxReadTimeout(250);
    s.SetChannelSwitchWaitTime(2500);
    s.SetConnectionDefault(4000);
    s.SetReceiverMode(1);
    s.SetUDP(TRUE);
}
void Change(CHibernateSettings& s)
{
    s.SetHibernate(TRUE);
    s.SetForceHibernateShutDown(TRUE);
    s.SetEnsureWakeupTimers(FALSE);
}
void Change(CNuvPipconf& s)
{
    s.SetAVSync(FALSE);
    s.SetDeinterlaceMode(4);
    s.SetColorFormat(13);
    s.SetAvSyncTimeout(4000);
}
void Change(CTracivoSettings& s) { s.SetTraceLevel(0x1F); }

// Loads (or saves) a fresh object of class T; with `changed` the object is changed first, and the
// loaded state is reported through `state`.
template <typename T> BOOL Run(bool save, LPCTSTR path, bool changed, std::string* state)
{
    T s;
    if (changed) Change(s);
    const BOOL ok = save ? s.SaveSettings(path) : s.LoadSettings(path);
    if (state) *state = Describe(s);
    return ok;
}
template <typename T> std::string DefaultState()
{
    T s;
    return Describe(s);
}
template <typename T> std::string ChangedState()
{
    T s;
    Change(s);
    return Describe(s);
}

struct Class {
    const char* name;
    LPCTSTR path;
    std::function<BOOL(bool save, bool changed, std::string* state)> run;
    std::string defaults, changed;
};

std::vector<Class> Classes()
{
    auto make = [](auto tag, const char* name, LPCTSTR path) {
        using T = decltype(tag);
        return Class{name, path, [path](bool save, bool changed, std::string* state) { return Run<T>(save, path, changed, state); },
                     DefaultState<T>(), ChangedState<T>()};
    };
    return {make(CReceiverSettings(), "CReceiverSettings", CReceiverSettings::szRegistryLocation),
            make(CHibernateSettings(), "CHibernateSettings", CHibernateSettings::szRegistryLocation),
            make(CNuvPipconf(), "CNuvPipconf", CNuvPipconf::szRegistryLocation),
            make(CTracivoSettings(), "CTracivoSettings", CTracivoSettings::szRegistryLocation)};
}

}  // namespace

TEST_F(SettingsStore, EachClassKeepsItsDefaultsWhenNothingIsStoredAndRoundTripsEveryValue)
{
    for (const Class& c : Classes()) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.defaults, c.changed);  // every check below could tell them apart
        std::string state;
        EXPECT_TRUE(c.run(false, true, &state));  // nothing stored is no failure ...
        EXPECT_EQ(state, c.changed);              // ... and changes nothing
        EXPECT_TRUE(c.run(true, true, nullptr));
        EXPECT_TRUE(c.run(false, false, &state));
        EXPECT_EQ(state, c.changed);
        EXPECT_TRUE(c.run(true, false, nullptr));  // and back to the defaults
        EXPECT_TRUE(c.run(false, true, &state));
        EXPECT_EQ(state, c.defaults);
    }
}

TEST(Settings, DefaultsTheProgramStartsWith)
{
    CReceiverSettings r;
    EXPECT_EQ(r.GetHttpPort(), 80);
    EXPECT_EQ(r.GetUser(), CString(u"root"));
    EXPECT_TRUE(r.GetPassword().IsEmpty());
    EXPECT_EQ(r.GetStreamingPort(), 8001);
    EXPECT_EQ(r.GetTelnetPort(), 23);
    EXPECT_EQ(r.GetDefaultOutputStream(), 32);
    EXPECT_EQ(r.GetBouquetRemotePath(), CString(u"/var/tuxbox/config/zapit/"));
    EXPECT_EQ(r.GetWakeOnLanPort(), 9);
    EXPECT_FALSE(r.GetWOLMacAddress().IsValid());
    EXPECT_EQ(r.GetMinEPG(), 50);
    EXPECT_EQ(r.GetEPGRange(), 2);
    EXPECT_TRUE(r.IsUpdateNotify() && r.IsAutoEPG() && r.IsEPGWhileRecording() && r.IsEPGWhileMiniTV());
    EXPECT_EQ(r.GetGraberMinReadTimeout(), CReceiverSettings::MAX_GRABBER_READ_TIMEOUT);
    EXPECT_GE(r.GetChannelSwitchWaitTime(), CReceiverSettings::DEFAULT_CHANNEL_SWITCH_TIMEOUT_MIN);
    EXPECT_LE(r.GetChannelSwitchWaitTime(), CReceiverSettings::DEFAULT_CHANNEL_SWITCH_TIMEOUT_MAX);
    EXPECT_GE(r.GetDefaultConnectionWaitTime(), CReceiverSettings::DEFAULT_CONNECTION_TIMEOUT_MIN);
    EXPECT_LE(r.GetDefaultConnectionWaitTime(), CReceiverSettings::DEFAULT_CONNECTION_TIMEOUT_MAX);
    EXPECT_EQ(r.GetReceiverMode(), 0);
    CHibernateSettings h;
    EXPECT_TRUE(!h.IsHibernateEnabled() && !h.IsForceHibernateShutDownEnabled() && h.IsEnsureWakeupTimer());
    CNuvPipconf p;
    EXPECT_TRUE(p.GetAvSync());
    EXPECT_TRUE(CNuvPipconf::IsRGB_GDI(p.GetColorFormat()));
    // The two special values are no player colour format (0 to 14) and differ.
    EXPECT_GT(CNuvPipconf::GetValueRGB_GDI(), 14);
    EXPECT_GT(CNuvPipconf::GetValueRGB_AUTO(), 14);
    EXPECT_FALSE(CNuvPipconf::IsRGB_AUTO(CNuvPipconf::GetValueRGB_GDI()));
    EXPECT_EQ(CString(CNuvPipconf::szRegistryLocation), CString(u"SETTINGS\\MiniTV"));
}

// A value that is no archive of ours may still be the user's settings (written by a newer or a
// damaged program): the object takes its defaults, and neither it nor any other save writes over
// the stored bytes until a load succeeds.
TEST_F(SettingsStore, DamagedArchiveGivesTheDefaultsAndItsBytesAreKept)
{
    for (const Class& c : Classes()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.run(true, true, nullptr));
        const Bytes good = Stored(c.path);
        ASSERT_FALSE(good.empty());
        const Bytes cut(good.begin(), good.begin() + static_cast<long>(good.size()) - 1);
        const Bytes versionZero = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        for (const Bytes& damaged : {cut, versionZero, Bytes{}}) {
            SCOPED_TRACE(damaged.size());
            AppProfile::ForgetUnreadable();
            Store(c.path, damaged);
            std::string state;
            EXPECT_FALSE(c.run(false, true, &state));
            EXPECT_EQ(state, c.defaults);
            EXPECT_FALSE(c.run(true, false, nullptr));  // defaults saved over the user's bytes: refused
            EXPECT_FALSE(c.run(true, true, nullptr));
            EXPECT_EQ(Stored(c.path), damaged);
        }
        // A later version that appended items is no damage: what this version knows is read.
        AppProfile::ForgetUnreadable();
        Bytes newer = good;
        newer[0] = 2;
        newer.insert(newer.end(), {9, 9, 9, 9, 9});
        Store(c.path, newer);
        std::string state;
        EXPECT_TRUE(c.run(false, false, &state));
        EXPECT_EQ(state, c.changed);
        // Once the value reads again, saving works again.
        Store(c.path, good);
        EXPECT_TRUE(c.run(false, false, &state));
        EXPECT_EQ(state, c.changed);
        EXPECT_TRUE(c.run(true, false, nullptr));
    }
}

// Another program holds the store: the load says so instead of passing the defaults off as the
// stored settings, and the object keeps what it had.
TEST_F(SettingsStore, StoreThatCannotBeReadIsAnErrorNotNothingStored)
{
    for (const Class& c : Classes()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.run(true, false, nullptr));
        std::string state;
        RegistryStoreReset();
        {
            TestStoreLock lock(m_registry.path().string(), TestStoreLock::Exclusive);
            ASSERT_TRUE(lock.Holding());
            EXPECT_FALSE(c.run(false, true, &state));
            EXPECT_EQ(state, c.changed);
            EXPECT_FALSE(c.run(true, true, nullptr));
            EXPECT_EQ(lock.Release(), 0);
        }
        RegistryStoreReset();  // no pause before the next try
        EXPECT_TRUE(c.run(false, true, &state));
        EXPECT_EQ(state, c.defaults);
    }
}

namespace {
// A receiver archive written by hand in the documented layout (docs/FORMATS.md), with the given
// texts for password, PIN and proxy password as they stand in the archive.
Bytes ReceiverArchive(const CString& password, const CString& pin, const CString& proxyPassword)
{
    return StoreBytes([&](CArchive& ar) {
        ar << 1 << CString(u"box.lan") << DWORD(0xC0A8B20A) << 1 << 8443 << CString(u"admin") << password << 31339
           << 2323 << 777 << pin << 16 << 1 << 0 << 1 << CString(u"/etc/enigma2/") << 1 << DWORD(0x0A000001) << 3128
           << CString(u"proxy user") << proxyPassword << 1 << 1;
        const BYTE mac[6] = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC};
        ar.Write(mac, 6);
        ar << 7 << 0 << 99 << 5 << 45 << 0 << 0 << 1 << DWORD(120) << DWORD(250) << DWORD(2500) << DWORD(4000) << 1 << 1;
    });
}

bool Contains(const Bytes& hay, const CString& text)
{
    Bytes needle;
    for (int i = 0; i < text.GetLength(); ++i) {
        needle.push_back(static_cast<BYTE>(text[i] & 0xFF));
        needle.push_back(static_cast<BYTE>(text[i] >> 8));
    }
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}
}  // namespace

TEST_F(SettingsStore, ReceiverSecretsAreStoredProtectedAndClearArchivesStillRead)
{
    const LPCTSTR path = CReceiverSettings::szRegistryLocation;
    CReceiverSettings changed;
    Change(changed);
    // An archive of an older program holds the secrets in clear: it reads, field for field.
    const Bytes clear = ReceiverArchive(changed.GetPassword(), changed.GetPINCode(), changed.GetProxyPWD());
    Store(path, clear);
    CReceiverSettings fromClear;
    ASSERT_TRUE(fromClear.LoadSettings(path));
    EXPECT_EQ(Describe(fromClear), Describe(changed));

    // Saved again, the secrets no longer stand in the bytes; everything else keeps its place.
    ASSERT_TRUE(fromClear.SaveSettings(path));
    const Bytes saved = Stored(path);
    for (const CString& secret : {changed.GetPassword(), changed.GetPINCode(), changed.GetProxyPWD()})
        EXPECT_FALSE(Contains(saved, secret)) << TextConv::ToUtf8(secret.GetString());
    EXPECT_TRUE(Contains(saved, CString(u"proxy user")));
    CReceiverSettings reread;
    ASSERT_TRUE(reread.LoadSettings(path));
    EXPECT_EQ(Describe(reread), Describe(changed));
    // Protected twice, the same secret gives different bytes (a fresh nonce each time).
    ASSERT_TRUE(reread.SaveSettings(path));
    EXPECT_NE(Stored(path), saved);

    // Without the key the secrets are lost, not garbage, and the other values still load.
    std::filesystem::remove(m_registry.path().string() + ".key");
    CReceiverSettings keyless;
    EXPECT_TRUE(keyless.LoadSettings(path));
    EXPECT_TRUE(keyless.GetPassword().IsEmpty());
    EXPECT_TRUE(keyless.GetPINCode().IsEmpty());
    EXPECT_TRUE(keyless.GetProxyPWD().IsEmpty());
    EXPECT_EQ(keyless.GetUser(), CString(u"admin"));
    EXPECT_EQ(keyless.GetProxyUser(), CString(u"proxy user"));
}

TEST_F(SettingsStore, ProtectedTextIsRefusedWhenAlteredAndKeyFileIsPrivate)
{
    CString stored, clear;
    ASSERT_TRUE(ComvaraProtectText(u"geheim", stored));
    EXPECT_TRUE(ComvaraIsProtectedText(stored));
    const auto perms = std::filesystem::status(m_registry.path().string() + ".key").permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all), std::filesystem::perms::none);
    ASSERT_TRUE(ComvaraUnprotectText(stored, clear));
    EXPECT_EQ(clear, CString(u"geheim"));
    // One character of the code changed: refused, nothing made up.
    CString altered = stored;
    const int at = altered.GetLength() - 6;
    altered.SetAt(at, altered[at] == u'A' ? u'B' : u'A');
    EXPECT_FALSE(ComvaraUnprotectText(altered, clear));
    EXPECT_TRUE(clear.IsEmpty());
    // Empty stays empty; clear text passes as it is.
    ASSERT_TRUE(ComvaraProtectText(u"", stored));
    EXPECT_TRUE(stored.IsEmpty());
    ASSERT_TRUE(ComvaraUnprotectText(u"plain", clear));
    EXPECT_EQ(clear, CString(u"plain"));
}
