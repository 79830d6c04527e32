/*
 * Moves the application object's settings between its members and the settings store, and sets up
 * the values that hold before anything is loaded. One Serialize serves both directions of the
 * application archive, so its field order is the stored format. Loading goes through LoadArchive,
 * which turns a missing, unreadable or damaged archive into FALSE. Receiver and hibernate settings
 * are saved differently: the stored copy is read again first, because the settings pages write to
 * it too. SaveAllSettings runs all the saves in one go.
 */
#include "Qanvis.h"

#include "CBGListBox.h"
#include "CBGPopupMenu.h"
#include "Exceptions.h"
#include "HandleTable.h"
#include "RegFile.h"
#include "SettingsArchive.h"
#include "Trace.h"

IMPLEMENT_DYNAMIC(CQanvisApp, CBGWinApp)

const TCHAR CQanvisApp::szApplicationArchive[] = u"SETTINGS\\APPLICATION";
const TCHAR CQanvisApp::szStreamingServerArchive[] = u"SETTINGS\\StreamingServer";
const TCHAR CQanvisApp::szChannelHistoryArchive[] = u"SETTINGS\\CHANNELHISTORY";
const TCHAR CQanvisApp::szProductKey[] = u"QanvisNG HD";
const TCHAR CQanvisApp::szApplicationLook[] = u"ApplicationLook";
const TCHAR CQanvisApp::szWorkspaceBase[] = u"WindowsProperties\\";
const TCHAR CQanvisApp::szLogFile[] = u"QanvisNG.log";
const TCHAR CQanvisApp::szManual[] = u"QanvisNG HD Manual.pdf";
const TCHAR CQanvisApp::szTracivo[] = u"Tracivo.dll";

namespace {
// Reads an archive value with `read`. FALSE when it is missing or the store cannot read it; a
// failed read keeps the value from being written over (CRegFile).
template <typename Read> BOOL LoadArchive(LPCTSTR path, LPCTSTR who, Read read)
{
    CRegFile file;
    CFileException error;
    if (!file.Open(path, CRegFile::modeReadReg, &error)) {
        // A missing archive is an ordinary case, such as a first start, and gives FALSE without a
        // trace; any other cause is traced.
        if (error.m_cause != CFileException::fileNotFound)
            CTRACE(CTRACE_LEVEL_FAILURE, u"%s: %s cannot be read (cause %d), it is kept as stored...", who, path,
                   error.m_cause);
        return FALSE;
    }
    CArchiveExt ar(&file, CArchive::load, 4096, nullptr);
    try {
        // Only a CArchiveException is turned into FALSE here. Whatever the reader had already
        // assigned by then stays, so a reader that must not leave half-read values has to guard
        // itself, as CQanvisApp::Serialize does.
        read(ar);
    } catch (CArchiveException* e) {
        e->Delete();
        CTRACE(CTRACE_LEVEL_FAILURE, u"%s: %s is damaged...", who, path);
        return FALSE;
    }
    return TRUE;
}

}  // namespace

// These values stay in force when no application archive is stored. The three locks take signals
// as arguments, which works because the class declares those signals before the locks and members
// are built in declaration order.
CQanvisApp::CQanvisApp()
    : m_nLiveWindowDisplayMode(5),
      m_ptLiveWindow(0, 0),
      m_nVolume(10000),
      m_bLiveWindowHeightAdjust(FALSE),
      m_bLiveWindowCaption(FALSE),
      m_szLiveWindow(150, 150),
      m_nStartCounter(1),
      m_ptChooseChannel(0, 0),
      m_bOldListBoxStyle(FALSE),
      m_nPopupAnimation(0),
      m_bMouseOverEffect(FALSE),
      m_nThemeCmd(228),
      m_bVerbose(FALSE),
      m_bSecondInstance(FALSE),
      m_bStartupFinished(FALSE),
      m_bReceiverAnsweredAtStart(FALSE),
      m_AppLock(m_sigAppLock),
      m_ReceiverTimeLock(m_sigReceiverTimeLock),
      m_LiveWindowLock(m_sigLiveWindowLock),
      m_nBoxType(0),
      m_bReceiverConnected(FALSE),
      m_dtReceiverTime(0),
      m_bSubChannelsExist(FALSE),
      m_bICAM(FALSE),
      m_bAC3(FALSE),
      m_bStereo(FALSE),
      m_bHD(FALSE),
      m_bReceiverWakedUp(FALSE),
      m_nContentItemUpdateMode(0),
      m_pMiniTV(nullptr),
      m_bMiniTVAllowed(FALSE),
      m_bDirectXAvailable(TRUE),
      m_bRecording(FALSE),
      m_bRecordingPreparing(FALSE),
      m_bRecordingPending(FALSE),
      m_RecordRequest{},
      m_bQuitting(FALSE),
      m_bMainWndDestroyed(FALSE),
      // The socket layer of this system speaks version 2.2.
      m_wSocketVersion(0x0202),
      m_wSocketHighVersion(0x0202),
      m_BaseParam{}
{
    // The cast picks the IRemoteCall part of an object with several bases; the table must hold
    // that pointer and not the object's own start. The destructor releases the id with the same
    // kind.
    m_dwRemoteCallId = HandleTable::Register(static_cast<IRemoteCall*>(this), HandleTable::Kind::HostInterface);
    m_pRecState.reset(NewRecordingState());
}

CQanvisApp::~CQanvisApp() { HandleTable::Release(m_dwRemoteCallId, HandleTable::Kind::HostInterface); }

// Differs from the constructor's values: size 50 by 50 instead of 150 by 150, mode 2 instead of 5,
// start counter 0 instead of 1. The window and popup positions and the bouquet ids are left as
// they are.
void CQanvisApp::SetDamagedDefaults()
{
    m_szLiveWindow = CSize(50, 50);
    m_nLiveWindowDisplayMode = 2;
    m_nVolume = 10000;
    m_bLiveWindowHeightAdjust = FALSE;
    m_bLiveWindowCaption = FALSE;
    m_nStartCounter = 0;
    m_strTVChannelID.Empty();
    m_strTVChannelName.Empty();
    m_strRadioChannelID.Empty();
    m_strRadioChannelName.Empty();
    m_bOldListBoxStyle = FALSE;
}

void CQanvisApp::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // The order must match the reads below, and new fields may only go at the end. The start
        // counter is raised in the stored value only, so several saves in one run count once:
        // loaded as 4, it is written as 5 each time.
        ar << m_nLiveWindowDisplayMode << static_cast<int>(m_ptLiveWindow.x) << static_cast<int>(m_ptLiveWindow.y)
           << m_nVolume << m_bLiveWindowHeightAdjust << m_bLiveWindowCaption << static_cast<int>(m_szLiveWindow.cx)
           << static_cast<int>(m_szLiveWindow.cy) << m_nStartCounter + 1 << m_strTVBouquetID
           << static_cast<int>(m_ptChooseChannel.x) << static_cast<int>(m_ptChooseChannel.y) << m_strTVChannelID
           << m_strTVChannelName << m_strRadioChannelID << m_strRadioChannelName << m_strRadioBouquetID
           << m_bOldListBoxStyle << m_strLastNews << m_nPopupAnimation << m_strSatIdx << m_bMouseOverEffect
           << m_strTVFavID << m_strRadioFavID;
        m_bLiveWindowCaption = FALSE;
        return;
    }

    // Fields 1 to 14 are read into a copy, so that a damaged archive takes no half-read value.
    try {
        int mode = 0, x = 0, y = 0, volume = 0, heightAdjust = 0, caption = 0, cx = 0, cy = 0, counter = 0;
        int chooseX = 0, chooseY = 0;
        CString tvBouquet, tvID, tvName, radioID, radioName, radioBouquet;
        // If any of these reads throws, none of the assignments below happens.
        ar >> mode >> x >> y >> volume >> heightAdjust >> caption >> cx >> cy >> counter >> tvBouquet >> chooseX >>
            chooseY >> tvID >> tvName >> radioID >> radioName >> radioBouquet;
        m_nLiveWindowDisplayMode = mode;
        // Each axis is checked alone: a stored (-5, 300) becomes (0, 300), and 40000 becomes 0 as
        // well.
        m_ptLiveWindow = CPoint(x < 0 || x > 32766 ? 0 : x, y < 0 || y > 32766 ? 0 : y);
        m_nVolume = volume;
        m_bLiveWindowHeightAdjust = heightAdjust;
        m_bLiveWindowCaption = caption;
        // At least 50 each way: 30 by 200 becomes 50 by 200.
        m_szLiveWindow = CSize(cx < 50 ? 50 : cx, cy < 50 ? 50 : cy);
        m_nStartCounter = counter;
        m_strTVBouquetID = tvBouquet;
        m_ptChooseChannel = CPoint(chooseX, chooseY);
        m_strTVChannelID = tvID;
        m_strTVChannelName = tvName;
        m_strRadioChannelID = radioID;
        m_strRadioChannelName = radioName;
        m_strRadioBouquetID = radioBouquet;
    } catch (CArchiveException* e) {
        e->Delete();
        // The exception ends here, so the blocks below still run and the caller sees a normal
        // return.
        SetDamagedDefaults();
        CTRACE(CTRACE_LEVEL_FAILURE,
               u"CQanvisApp::Serialize: %s is damaged, the defaults are taken and the next save replaces it...",
               szApplicationArchive);
    }

    // Fields 15 to 19 came later: an archive that ends before them is complete.
    try {
        int oldStyle = 0, animation = 0, mouseOver = 0;
        CString lastNews, satIdx;
        // All five are taken or none. When the archive ends early, the last news and m_strSatIdx
        // keep their present values, while the animation and the mouse-over effect are reset.
        // Field 15 is read only to get past it.
        ar >> oldStyle >> lastNews >> animation >> satIdx >> mouseOver;
        m_strLastNews = lastNews;
        m_nPopupAnimation = static_cast<int>(CBGPopupMenu::ValidateAnimationType(animation));
        m_strSatIdx = satIdx;
        m_bMouseOverEffect = mouseOver;
    } catch (CArchiveException* e) {
        e->Delete();
        m_nPopupAnimation = 0;
        m_bMouseOverEffect = FALSE;
    }
    // Fields 20 and 21 came later still: an archive without them chose its bouquets by id alone.
    m_strTVFavID.Empty();
    m_strRadioFavID.Empty();
    // Both were emptied first, so an archive that ends before or between these two fields leaves
    // both empty.
    try {
        CString tvFav, radioFav;
        ar >> tvFav >> radioFav;
        m_strTVFavID = tvFav;
        m_strRadioFavID = radioFav;
    } catch (CArchiveException* e) {
        e->Delete();
    }
    m_bOldListBoxStyle = FALSE;
    // The list box style is static, so it is set for the class and not for one control.
    CBGListBox::SetOldListBoxStyle(m_bOldListBoxStyle);
    m_bLiveWindowCaption = FALSE;
}

BOOL CQanvisApp::LoadSettings()
{
    return LoadArchive(szApplicationArchive, u"CQanvisApp::LoadSettings", [this](CArchive& ar) { Serialize(ar); });
}

BOOL CQanvisApp::SaveSettings()
{
    return ComvaraSaveSettingsArchive(szApplicationArchive, u"CQanvisApp", [this](CArchive& ar) { Serialize(ar); });
}

BOOL CQanvisApp::LoadStreamingServerSettings()
{
    // Any result other than 1 counts as not loaded.
    return m_StreamSettings.LoadStreamingServerSettings(szStreamingServerArchive) == 1;
}

BOOL CQanvisApp::LoadLiveWindowSettings() { return m_LiveWindowSettings.LoadSettings(CNuvPipconf::szRegistryLocation); }

BOOL CQanvisApp::SaveLiveWindowSettings() { return m_LiveWindowSettings.SaveSettings(CNuvPipconf::szRegistryLocation); }

BOOL CQanvisApp::LoadChannelHistory()
{
    return LoadArchive(szChannelHistoryArchive, u"CQanvisApp::LoadChannelHistory",
                       [this](CArchive& ar) { m_ChannelHistory.Serialize(ar); });
}

BOOL CQanvisApp::SaveChannelHistory()
{
    return ComvaraSaveSettingsArchive(szChannelHistoryArchive, u"CQanvisApp",
                                      [this](CArchive& ar) { m_ChannelHistory.Serialize(ar); });
}

namespace {
// The settings pages store the receiver and hibernate settings themselves; of these the program
// owns only the display mode. So it writes what is stored with its mode put in, never the copy it
// read at start over a page's later save, and nothing over a store it cannot read.
BOOL SaveReceiverSettingsWithMode(CReceiverSettings& own)
{
    const LPCTSTR path = CReceiverSettings::szRegistryLocation;
    // The empty reader takes no data: this call only finds out whether an archive is stored and
    // can be read.
    const SettingsLoadResult kind = ComvaraLoadSettingsArchive(path, u"CQanvisApp", [](CArchive&) {});
    // With nothing stored there is no page's save to lose, so the program's own copy is written
    // whole.
    if (kind == SettingsLoadResult::NotStored) return own.SaveSettings(path);
    CReceiverSettings stored;
    if (kind != SettingsLoadResult::Loaded || !stored.LoadSettings(path)) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CQanvisApp::SaveAllSettings: the stored receiver settings can't be read, "
                                     u"they are not written over...");
        return FALSE;
    }
    // Example: a page saved other values after the start and the program switched its mode; the
    // page's values stay and only the mode comes from the program.
    stored.SetReceiverMode(own.GetReceiverMode());
    if (!stored.SaveSettings(path)) return FALSE;
    // Taken over only after a successful save, so the program then also works with what the pages
    // stored; on failure its copy is unchanged.
    own = stored;
    return TRUE;
}

BOOL SaveHibernateSettingsOnce(CHibernateSettings& own)
{
    const LPCTSTR path = CHibernateSettings::szRegistryLocation;
    const SettingsLoadResult kind = ComvaraLoadSettingsArchive(path, u"CQanvisApp", [](CArchive&) {});
    if (kind == SettingsLoadResult::NotStored) return own.SaveSettings(path);
    // The program changes none of them: what is stored stays, and the program follows it.
    CHibernateSettings stored;
    // The program's copy stays as it was and nothing is written.
    if (kind != SettingsLoadResult::Loaded || !stored.LoadSettings(path)) return FALSE;
    own = stored;
    return TRUE;
}
}  // namespace

BOOL CQanvisApp::SaveAllSettings()
{
    // A save that fails does not stop the ones after it.
    SaveSettings();
    SaveLiveWindowSettings();
    SaveChannelHistory();
    SaveHibernateSettingsOnce(m_HibernateSettings);
    return SaveReceiverSettingsWithMode(m_ReceiverSettings);
}

void CQanvisApp::SetReceiverModeSetting(int nMode, BOOL bSave)
{
    // Must come before the save, which takes the mode from this object. Without bSave the new mode
    // stays in memory until a later save writes it.
    m_ReceiverSettings.SetReceiverMode(nMode);
    if (!bSave) return;
    SaveReceiverSettingsWithMode(m_ReceiverSettings);
    SaveHibernateSettingsOnce(m_HibernateSettings);
}
