/*
 * Carries the receiver's settings between m_data and one registry archive, with password, PIN and
 * proxy password stored through ProtectedText. Read and Write are a pair: the archive has no field
 * names, so both must name the fields in the same order, and new ones go at the end under a higher
 * version. SaveSettings prepares the protected secrets before Write runs; ReadSecret undoes this
 * while loading.
 */
#include "ReceiverSettings.h"

#include "ProtectedText.h"
#include "SettingsArchive.h"
#include "Trace.h"

const TCHAR CReceiverSettings::szRegistryLocation[] = u"SETTINGS\\Receiver";

namespace {
// 2: the permission for the receiver's own certificate appended.
constexpr int kVersion = 2;
constexpr const TCHAR* kWho = u"CReceiverSettings";

// A secret as stored: protected, or in clear from an older archive.
CString ReadSecret(CArchive& ar, const char16_t* what)
{
    CString stored, clear;
    ar >> stored;
    // A secret that cannot be opened is traced and comes back empty, and the load goes on, so the
    // other settings are kept.
    if (!ComvaraUnprotectText(stored, clear)) CTRACE(u"CReceiverSettings::LoadSettings: the stored %s cannot be opened", what);
    return clear;
}
}  // namespace

CReceiverSettings::CReceiverSettings() = default;

void CReceiverSettings::Read(CArchive& ar, Data& d)
{
    const int version = ComvaraReadSettingsVersion(ar);
    ar >> d.receiverAddress >> d.dboxIP >> d.https >> d.httpPort >> d.user;
    d.password = ReadSecret(ar, u"password");
    ar >> d.streamingPort >> d.telnetPort >> d.telnetTimeout;
    d.pin = ReadSecret(ar, u"PIN");
    ar >> d.defaultOutputStream >> d.lockRemoteControl >> d.updateNotify >> d.forceEPGRefresh >> d.bouquetRemotePath >>
        d.useProxy >> d.proxyIP >> d.proxyPort >> d.proxyUser;
    d.proxyPassword = ReadSecret(ar, u"proxy password");
    tagMACADDR mac{};
    ar >> d.recordingNotify >> d.wakeOnLan;
    // EnsureRead throws when the bytes run short, where a plain Read would return a smaller count.
    ar.EnsureRead(mac.bytes, sizeof(mac.bytes));
    d.mac.Set(mac);
    if (!d.mac.IsValid()) d.mac.SetInvalid();
    ar >> d.wakeOnLanPort >> d.autoEPG >> d.minEPG >> d.epgRange >> d.epgRefreshTime >> d.epgWhileRecording >>
        d.epgWhileMiniTV >> d.icamSupport >> d.grabMinReadTimeout >> d.grabMaxReadTimeout >> d.channelSwitchWaitTime >>
        d.connectionTimeout >> d.receiverMode >> d.udp;
    // A version 1 archive ends before this field; d then keeps the value it came with.
    if (version >= 2) ar >> d.acceptOwnCertificate;
}

// The secrets come as separate, already protected texts, so d's clear ones are not written.
void CReceiverSettings::Write(CArchive& ar, const Data& d, const CString& password, const CString& pin,
                              const CString& proxyPassword)
{
    ar << kVersion << d.receiverAddress << d.dboxIP << d.https << d.httpPort << d.user << password << d.streamingPort
       << d.telnetPort << d.telnetTimeout << pin << d.defaultOutputStream << d.lockRemoteControl << d.updateNotify
       << d.forceEPGRefresh << d.bouquetRemotePath << d.useProxy << d.proxyIP << d.proxyPort << d.proxyUser
       << proxyPassword << d.recordingNotify << d.wakeOnLan;
    tagMACADDR mac{};
    // Without a valid address zeros are written, as Read expects the bytes in this place either
    // way.
    if (d.mac.IsValid()) mac = d.mac.Get();
    ar.Write(mac.bytes, sizeof(mac.bytes));
    ar << d.wakeOnLanPort << d.autoEPG << d.minEPG << d.epgRange << d.epgRefreshTime << d.epgWhileRecording
       << d.epgWhileMiniTV << d.icamSupport << d.grabMinReadTimeout << d.grabMaxReadTimeout << d.channelSwitchWaitTime
       << d.connectionTimeout << d.receiverMode << d.udp << d.acceptOwnCertificate;
}

BOOL CReceiverSettings::LoadSettings(LPCTSTR lpszPath)
{
    return ComvaraLoadSettingsData(lpszPath, kWho, m_data, &CReceiverSettings::Read);
}

BOOL CReceiverSettings::SaveSettings(LPCTSTR lpszPath)
{
    CString password, pin, proxyPassword;
    // All three are protected before the archive is begun, so a failure leaves the stored settings
    // as they were. An empty secret needs no key.
    if (!ComvaraProtectText(m_data.password, password) || !ComvaraProtectText(m_data.pin, pin) ||
        !ComvaraProtectText(m_data.proxyPassword, proxyPassword)) {
        CTRACE(u"CReceiverSettings::SaveSettings: the secrets cannot be protected, %s is not written", lpszPath);
        return FALSE;
    }
    return ComvaraSaveSettingsArchive(lpszPath, kWho,
                                      [&](CArchive& ar) { Write(ar, m_data, password, pin, proxyPassword); });
}
