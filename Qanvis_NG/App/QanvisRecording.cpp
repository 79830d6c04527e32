// CQanvisApp: recording on behalf of the plug-ins and from the main window. Plug-in threads hand a
// request to the UI thread and wait for its answer; on the UI thread the recording is prepared at
// the receiver, its file path built and the grabber of the receiver type started; the stop, the
// grabbers' end messages and the three recording commands use the same state.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include <sys/statvfs.h>

#include "BGMessageBox.h"
#include "CBGPopupMenu.h"
#include "CBGPopupWindow.h"
#include "Channel.h"
#include "Convert.h"
#include "CoreTools.h"
#include "DisplayItem.h"
#include "EPG.h"
#include "EPGArray.h"
#include "FortisTSGrab.h"
#include "FrameWnd.h"
#include "LocalAutoMutex.h"
#include "LogindInhibitor.h"
#include "NHttpReader.h"
#include "NuvMiniTV.h"
#include "NuvPluginView.h"
#include "NuvVideoDisplay.h"
#include "PluginManager.h"
#include "PoolThread.h"
#include "Qanvis.h"
#include "QanvisMessages.h"
#include "QanvisRecording.h"
#include "RecordInfoArray.h"
#include "RecordPlanStore.h"
#include "RemoteCall.h"
#include "TSGrab.h"
#include "Trace.h"
#include "UiThread.h"

// --- guards ---

IMPLEMENT_DYNAMIC(CRecordPreparingLocker, CObject)

CRecordPreparingLocker::CRecordPreparingLocker(CQanvisApp* pApp) : m_pApp(pApp)
{
    if (m_pApp) m_pApp->SetRecordingPreparing(TRUE);
}

// Being a guard object, it clears the flag on each way out of the scope that holds it, so the
// early returns in StartPluginRecord and DirectRecord need no call of their own.
CRecordPreparingLocker::~CRecordPreparingLocker()
{
    if (m_pApp) m_pApp->SetRecordingPreparing(FALSE);
}

// The window handle is not used; the block rests on the inhibitor lock alone, and a null reason
// becomes an empty text. The result of taking the lock is not looked at here: IsBlocking answers
// whether it is really held.
CShutdownBlockReason::CShutdownBlockReason(HWND, LPCTSTR lpszReason)
    : m_strReason(lpszReason ? lpszReason : u""),
      m_pLock(std::make_unique<CLogindInhibitor>(u"shutdown", CQanvisApp::szProductKey, m_strReason, u"block"))
{
    m_pLock->Acquire();
}

// Defined in this file because destroying the unique_ptr needs the complete type CLogindInhibitor.
CShutdownBlockReason::~CShutdownBlockReason() = default;

BOOL CShutdownBlockReason::IsBlocking() const { return m_pLock->IsHeld(); }

// --- the recording state ---

namespace {
// A direct recording's title: the event running on its channel, else the channel's name.
CString RunningTitle(CChannel& channel)
{
    // The lock spans the look-up and the copy of the title into the returned CString, so the event
    // cannot be read while another holder of the lock changes the list. An event with an empty
    // title counts as none, and the channel's name is taken.
    CEPGArray* epg = channel.GetEPGArray();
    CLocalAutoMutex lock(*epg, 0);
    if (const CEPG* current = epg->GetCurrentEPG(COleDateTime::GetCurrentTime()); current && *current->GetTitle())
        return current->GetTitle();
    return channel.GetName();
}

// One hand-over of a plug-in's request: its own copy and its own answer.
struct RecordHandOverItem {
    // A REMOTEACTION value. The UI thread answers an item only if its own action matches, so a
    // stop cannot answer a waiting start. The fields answered and result are written under the
    // lock of the recording state, and result counts only once answered is true.
    int action = 0;
    tagPIDINFO request{};
    bool answered = false;
    int result = 0;
};

// Reads a fixed array that may be filled to its last element without a closing zero: the bound N
// is tested before the element. With N = 4, the elements 'a', 'b', 0, 'x' give "ab", and four
// non-zero elements give all four.
template <size_t N> CString FixedText(const WCHAR (&text)[N])
{
    size_t n = 0;
    while (n < N && text[n]) ++n;
    return CString(text, static_cast<int>(n));
}

// The counterpart of FixedText: copies at most N - 1 units and sets the closing zero itself, so a
// longer text is cut rather than written past the array. With N = 4, a text of five letters leaves
// three letters and the zero at index 3.
template <size_t N> void CopyText(WCHAR (&to)[N], const CString& from)
{
    const int n = std::min<int>(from.GetLength(), static_cast<int>(N) - 1);
    std::memcpy(to, static_cast<LPCTSTR>(from), static_cast<size_t>(n) * sizeof(WCHAR));
    to[n] = 0;
}

// How many bytes a file or folder name may take here: room is left for the part numbers and the
// endings the grabbers add ("_001.mpa", "..Info.xml").
constexpr size_t kMaxNameBytes = 200;

// The name cut (at a character) to the byte limit of the file system, with a trace when cut.
CString LimitName(const CString& name, LPCTSTR lpszWhat)
{
    std::u16string text(static_cast<LPCTSTR>(name));
    if (TextConv::ToUtf8(text).size() <= kMaxNameBytes) return name;
    // The limit counts UTF-8 bytes while the text holds UTF-16 units, so the size is measured
    // again after each unit removed. Example: 120 letters "ä" are 240 bytes; twenty are taken off
    // until 200 bytes are left, which is 100 characters. A name of exactly 200 bytes is not
    // touched.
    while (!text.empty() && TextConv::ToUtf8(text).size() > kMaxNameBytes) {
        text.pop_back();
        // never leave half a surrogate pair
        if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
    }
    CTRACE(CTRACE_LEVEL_WARNING, u"CQanvisApp: the %s is too long for a file name, cut to %d characters", lpszWhat,
           static_cast<int>(text.size()));
    return CString(text);
}

// Blanks and dots only: no name a folder may carry.
BOOL IsEmptyName(const CString& name)
{
    // An empty name gives TRUE as well, since the loop does not run. The test also catches "..",
    // which as a sub-folder would lead out of the recording folder.
    for (int i = 0; i < name.GetLength(); ++i)
        if (name[i] != u'.' && name[i] != u' ') return FALSE;
    return TRUE;
}

// Taken by value, so the caller's setting keeps its form. The callers append a name directly:
// "/rec" becomes "/rec/", and "/rec/" stays as it is.
CString WithSlash(CString folder)
{
    if (folder.IsEmpty() || folder[folder.GetLength() - 1] != u'/') folder += u'/';
    return folder;
}

// The folder exists afterwards, or the trace says why not.
void EnsureFolder(const CString& folder, LPCTSTR lpszWho)
{
    // A failure is only traced and the start goes on. If the files then cannot be written, the
    // grabber's StartRecord fails and NoteRecordingStartFailure picks up the folder for the user's
    // notice.
    if (CCoreTools::FileExist(folder)) return;
    if (!CCoreTools::CreatePath(folder))
        CTRACE(CTRACE_LEVEL_FAILURE, u"%s: the recording folder '%s' cannot be created...", lpszWho,
               static_cast<LPCTSTR>(folder));
}

// A request that can reach a receiver: one host (no broadcast, multicast or unspecified address),
// ports in range, a main stream.
BOOL IsUsableRequest(const tagPIDINFO& r)
{
    const DWORD ip = r.dwReceiverIP;
    if (ip == 0 || ip == 0xFFFFFFFF || (ip >> 28) == 0xE || (ip >> 28) == 0xF) return FALSE;
    if (r.nHttpPort <= 0 || r.nHttpPort > 65535 || r.nStreamingPort < 0 || r.nStreamingPort > 65535) return FALSE;
    if (r.bUseProxy && (r.nProxyPort <= 0 || r.nProxyPort > 65535)) return FALSE;
    // Blanks are trimmed first, so a main stream made of blanks counts as missing. FixedText keeps
    // the read inside the array even if the plug-in left out the closing zero.
    return FixedText(r.szPID[0]).Trim().IsEmpty() ? FALSE : TRUE;
}

HWND FrameHwnd(IQanvisMainFrame* frame)
{
    CFrameWnd* wnd = frame ? frame->GetFrameWnd() : nullptr;
    return wnd ? wnd->GetSafeHwnd() : nullptr;
}
}  // namespace

// What one recording owns, plus the slot through which plug-in threads reach the UI thread. The
// mutex guards the hand-over part (current, closed and the item in the slot); the grabber, its
// list, the block and the lamp are handled by the start and stop code without it.
struct CQanvisApp::CRecordingState {
    // Set before StartRecord is called, so it can exist while m_bRecording is still FALSE. That is
    // why the record commands test both.
    std::unique_ptr<CPESGrab> grabber;
    CPIDArray grabList;
    // Held from a successful start to the stop; null in between.
    std::unique_ptr<CShutdownBlockReason> block;
    // The hand-overs: the one in progress (until the UI thread answers it), and whether they are
    // closed (the program quits, or the frame is gone).
    std::mutex lock;
    // Three kinds of waiters share it: those waiting for a free slot, for their own answer, or for
    // the close during a retry. Each change therefore wakes them all, and each tests its own
    // condition again.
    std::condition_variable changed;
    // Null means the slot is free. It is a shared pointer because the plug-in's thread still reads
    // the result from its own reference after the UI thread has emptied the slot.
    std::shared_ptr<RecordHandOverItem> current;
    bool closed = false;
    // The main frame's stream statistics counted up by the recording.
    bool statistics = false;
    // The network lamp a direct recording switched on, switched off again with it.
    std::unique_ptr<CQanvisNGNetwork> lamp;
};

// The struct is complete only in this file, so both its creation and its deletion have to happen
// here.
void CQanvisApp::CRecordingStateDeleter::operator()(CRecordingState* p) const { delete p; }

CQanvisApp::CRecordingState* CQanvisApp::NewRecordingState() { return new CRecordingState; }

// The caller gets no ownership: the pointer ends with the next stop, failed start or clean-up of
// the grabber, so it must not be kept across a call that can do one of these.
CPESGrab* CQanvisApp::GetRecordingGrabber() const { return m_pRecState->grabber.get(); }

// With an empty title the loaded text stands alone; with the title News it is followed by a blank
// and "News" in quotation marks.
CString CQanvisApp::EndSessionReason(const CString& strTitle)
{
    CString reason = LoadAppString(134);
    if (!strTitle.IsEmpty()) reason += u" \"" + strTitle + u"\"";
    return reason;
}

CString CQanvisApp::PlannedRecordingTitle(const CString& strRecordID)
{
    if (strRecordID.IsEmpty()) return CString();
    // The recording manager stores its plan before it gives notice; a dated copy of a periodic
    // entry carries its template's ID.
    for (LPCTSTR path : {RecordPlanStore::szRecordingInfo, RecordPlanStore::szRecordingInfoPeriodicals}) {
        CRecordInfoArray plan;
        // A list that cannot be loaded is passed over, so the other one is still searched. The
        // first entry with the ID wins, and the title is copied into the result while the list is
        // locked. Without a match the result is empty, which EndSessionReason takes as no title.
        if (RecordPlanStore::LoadList(path, plan) != RecordPlanStore::LoadDone) continue;
        CLocalAutoMutex lock(plan.GetSyncObject(), 0);
        for (int i = 0; i < plan.GetSize(); ++i)
            if (const CRecordInfo* entry = plan.GetAt(i); entry && entry->GetID() == strRecordID)
                return entry->GetTitel();
    }
    return CString();
}

// The object alone is not enough: the inhibitor lock may not have been obtained, so IsBlocking is
// asked too.
BOOL CQanvisApp::IsShutdownBlocked() const { return m_pRecState->block && m_pRecState->block->IsBlocking(); }

// --- services ---

ULONGLONG CQanvisApp::GetMaxRecordFileSize() const
{
    // No limit is expressed as the largest 64-bit value, so callers need no special case.
    // Otherwise megabytes become bytes, widened before the multiplication: 4096 gives 4294967296,
    // which no longer fits into 32 bits.
    if (m_StreamSettings.m_bNoFileSizeLimit == 1) return ~0ULL;
    return static_cast<ULONGLONG>(static_cast<UINT>(m_StreamSettings.m_nMaxFileSize)) * 1048576ULL;
}

UINT CQanvisApp::GetVideoDataMB()
{
    // The shift by 20 divides by 1048576 and rounds down: 1572864 bytes show as 1. Without a
    // grabber the answer is 0. GetAudioDataMB works the same way.
    CPESGrab* grab = GetRecordingGrabber();
    return grab ? static_cast<UINT>(grab->GetVideoDataCount() >> 20) : 0;
}

UINT CQanvisApp::GetAudioDataMB()
{
    CPESGrab* grab = GetRecordingGrabber();
    return grab ? static_cast<UINT>(grab->GetAudioDataCount() >> 20) : 0;
}

double CQanvisApp::GetStreamStatistics()
{
    // The recording's grabber goes before the live window's. For the live window the lock is held
    // until the value has been read, so the window is not exchanged under the same lock between
    // the look-up and the use of its grabber.
    if (CPESGrab* grab = GetRecordingGrabber()) return grab->GetStreamStatistics();
    CLocalAutoMutex lock(&m_LiveWindowLock);
    CNuvMiniTV* live = dynamic_cast<CNuvMiniTV*>(m_pMiniTV);
    CPESGrab* grab = live ? live->GetGrabber() : nullptr;
    return grab ? grab->GetStreamStatistics() : 0;
}

// The power locks follow the recording at once, not on the frame's next tick.
void CQanvisApp::SetRecordingRunning(BOOL bRunning)
{
    m_bRecording = bRunning;
    if (m_pMainFrame) m_pMainFrame->UpdatePowerRequests();
}

// Uses the stored request, which OnFramePluginStartRecord or DirectRecord filled at the start, so
// that the remote control is unlocked at the receiver the recording ran on.
BOOL CQanvisApp::StopRecording(int nCause) { return StopPluginRecord(&m_RecordRequest, nCause); }

// The frame's statistics are counted once per recording, up and down.
void CQanvisApp::EnableRecordingStatistics(BOOL bEnable)
{
    CRecordingState& st = *m_pRecState;
    // A repeated call with the same value ends here and does not reach the frame's count.
    // Otherwise a second FALSE would also take away the count the live view holds through
    // EnableLiveStatistics.
    if (st.statistics == (bEnable != FALSE)) return;
    st.statistics = bEnable != FALSE;
    if (m_pMainFrame) m_pMainFrame->EnableStreamStatistics(bEnable);
}

void CQanvisApp::EnableLiveStatistics(BOOL bEnable)
{
    // Both sides are reduced to true or false before comparing, since a BOOL may hold any non-zero
    // value. The flag is separate from the recording's, so each side gives back just what it took.
    if ((m_bLiveStatistics != FALSE) == (bEnable != FALSE)) return;
    m_bLiveStatistics = bEnable ? TRUE : FALSE;
    if (m_pMainFrame) m_pMainFrame->EnableStreamStatistics(bEnable);
}

// --- the hand-over on the plug-in's thread ---

int CQanvisApp::PluginStartRecord(const tagPIDINFO* pRequest)
{
    return RecordHandOver(REMOTEACTION::PluginStartRecord, pRequest, TRUE);
}

// With bWait FALSE the result 1 says that the message was posted, not that the recording has
// ended. A start, in contrast, waits for its answer.
int CQanvisApp::PluginStopRecord(const tagPIDINFO* pRequest, BOOL bWait)
{
    return RecordHandOver(REMOTEACTION::PluginStopRecord, pRequest, bWait);
}

// Puts a copy of the request into the single slot, posts a message to the frame and sleeps until
// AnswerRecordHandOver or AbortRecordHandOvers wakes it. It must not wait on the UI thread itself,
// because that is the thread that has to answer. The result is 1 for success and 0 for everything
// else, including a closed program.
int CQanvisApp::RecordHandOver(int nAction, const tagPIDINFO* pRequest, BOOL bWait)
{
    const BOOL start = nAction == REMOTEACTION::PluginStartRecord;
    const HWND hFrame = GetRemoteFrameWnd();
    // Without a frame nobody would answer; 0, not an error code that reads as success.
    if (!hFrame || !pRequest) return 0;
    CReceiverAliveWatchDog watch(hFrame);
    CRecordingState& st = *m_pRecState;
    auto item = std::make_shared<RecordHandOverItem>();
    item->action = nAction;
    // A copy, because a caller that does not wait may give up its own structure before the UI
    // thread gets to the message.
    item->request = *pRequest;
    {
        std::unique_lock<std::mutex> lk(st.lock);
        // One at a time: the next waits for the answer to the one before.
        st.changed.wait(lk, [&] { return !st.current || st.closed; });
        // The wait also ends when the hand-overs are closed, so the reason has to be checked
        // before the slot is taken.
        if (st.closed) return 0;
        st.current = item;
    }
    // Reset before the message is posted: once it is out, the UI thread may set one of them at any
    // time, and a later reset would wipe out that answer.
    m_sigRecordingStarted.Reset();
    m_sigRecordingAborted.Reset();
    const UINT message = start ? WM_PLUGIN_START_RECORD : WM_PLUGIN_STOP_RECORD;
    for (;;) {
        // Asked anew in each round, so that a frame that went away since the first check is
        // noticed.
        const HWND hPost = GetRemoteFrameWnd();
        if (hPost && ::PostMessage(hPost, message, 0, 0)) break;
        CTRACE(start ? u"CQanvisApp::PluginStartRecord:: Can't start PostThreadMessage, retry..."
                     : u"CQanvisApp::PluginStopRecord:: Can't start PostMessage, retry...");
        // The wait returns true only when closed is set. After a plain timeout the loop tries
        // again if there was a frame whose queue refused the message; with no frame at all it
        // gives up after this one wait.
        std::unique_lock<std::mutex> lk(st.lock);
        // A frame that is gone for good closes the hand-overs; otherwise try again in 200 ms.
        if (st.changed.wait_for(lk, std::chrono::milliseconds(200), [&] { return st.closed; }) || !hPost) {
            // Freed only if it still holds this item, as an abort may have emptied it already. If
            // the item stayed in the slot, nobody would answer it and the next plug-in would wait
            // for it until the close.
            if (st.current == item) st.current.reset();
            st.changed.notify_all();
            return 0;
        }
    }
    // The item stays in the slot until the UI thread has dealt with it, so a following hand-over
    // still waits for this one.
    if (!bWait) return 1;
    std::unique_lock<std::mutex> lk(st.lock);
    st.changed.wait(lk, [&] { return item->answered || st.closed; });
    // An answer counts even if the close came right after it; only an item without an answer gives
    // 0.
    const int result = item->answered ? item->result : 0;
    lk.unlock();
    if (start) {
        if (result == 1) CTRACE(u"CQanvisApp::PluginStartRecord:: Start recording signaled...");
        else CTRACE(u"CQanvisApp::PluginStartRecord:: Abort recording signaled...");
    }
    return result;
}

// Called when no answer can be expected any more. The item in the slot is answered with 0, and
// callers still waiting for the slot see closed and return 0 too. Nothing in this code opens the
// hand-overs again.
void CQanvisApp::AbortRecordHandOvers()
{
    CRecordingState& st = *m_pRecState;
    {
        std::lock_guard<std::mutex> g(st.lock);
        st.closed = true;
        if (st.current) {
            st.current->answered = true;
            st.current->result = 0;
            st.current.reset();
        }
    }
    m_sigRecordingAborted.Set();
    st.changed.notify_all();
}

// The UI thread's answer to the hand-over of this action (none: a command's own stop).
LRESULT CQanvisApp::AnswerRecordHandOver(int nAction, int nResult)
{
    CRecordingState& st = *m_pRecState;
    {
        std::lock_guard<std::mutex> g(st.lock);
        // The stop command posts the same message as a plug-in without filling the slot. Comparing
        // the action keeps such a stop from answering a start that is waiting there.
        if (st.current && st.current->action == nAction) {
            st.current->answered = true;
            st.current->result = nResult == 1 ? 1 : 0;
            st.current.reset();
        }
    }
    if (nResult == 1) m_sigRecordingStarted.Set();
    else m_sigRecordingAborted.Set();
    st.changed.notify_all();
    return nResult;
}

// --- the frame's handlers ---

namespace {
// The request of the hand-over in progress for this action, into the stored request.
void TakeHandOverRequest(std::mutex& lock, const std::shared_ptr<RecordHandOverItem>& current, int nAction,
                         tagPIDINFO& stored)
{
    // The pointer comes in by reference, so that it is read under the lock and not while the
    // arguments are passed. The item stays in the slot until it is answered. Without a matching
    // item the stored request is kept: a stop from the menu then works with the data of the
    // running recording.
    std::lock_guard<std::mutex> g(lock);
    if (current && current->action == nAction) stored = current->request;
}
}  // namespace

namespace {
// The file system of a recording whose base name is this has next to no room left.
bool IsRecordingDiskFull(const CString& fileName)
{
    // The folder is asked, not the file, because the grabbers add their endings to the base name
    // and no file of just that name need exist. "/rec/Film" gives "/rec/", and a name without a
    // slash gives the working folder.
    std::string path = TextConv::ToUtf8(static_cast<LPCTSTR>(fileName));
    const size_t slash = path.rfind('/');
    path = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    struct statvfs st {};
    // If the file system cannot be asked, the disk does not count as full and the user gets the
    // general notice.
    if (statvfs(path.c_str(), &st) != 0) return false;
    // Full means less than 1 MB for ordinary users. With blocks of 4096 bytes, 200 free blocks are
    // 819200 bytes and count as full; 256 are exactly 1048576 and do not. The cast comes before
    // the multiplication to compute in 64 bits.
    return static_cast<unsigned long long>(st.f_bavail) * st.f_frsize < (1ULL << 20);
}
}  // namespace

void CQanvisApp::ShowRecordingNotice(UINT nText, LPCTSTR lpszInsert)
{
    // While the program ends no new box is opened, so callers may report a failure without
    // checking for this themselves.
    if (m_bQuitting || m_bTerminating || CNHttpReader::ShouldAppQuit()) return;
    CString step;
    step.Format(u"recording notice %u", nText);
    Step(step);
    CString text = LoadAppString(nText);
    // The loaded text is a format only when there is something to insert; without an insert it is
    // shown as it is. It is copied first because Format writes its result into the same string.
    if (lpszInsert) {
        const CString format = text;
        text.Format(format, lpszInsert);
    }
    CTRACE(CTRACE_LEVEL_FAILURE, u"CQanvisApp::ShowRecordingNotice: %s", static_cast<LPCTSTR>(text));
    // The box is non-modal: the call does not wait for the user, so the UI thread goes on handling
    // grabber and plug-in messages. The pointer it returns is not needed here.
    CBGMessageBox* box = nullptr;
    BGMessageBoxNonModal(m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr, text, GetMessageCaption(), MB_ICONEXCLAMATION,
                         nullptr, nullptr, &box);
}

void CQanvisApp::ShowRecordingStartFailure()
{
    // Relies on the order within a start: the folder is emptied at its beginning and filled by
    // NoteRecordingStartFailure when the output was the cause. An empty folder therefore stands
    // for any other reason.
    if (m_strUnwritableRecordingFolder.IsEmpty()) ShowRecordingNotice(IDS_RECORDING_NOT_STARTED);
    else ShowRecordingNotice(IDS_RECORDING_NOT_WRITABLE, m_strUnwritableRecordingFolder);
}

void CQanvisApp::NoteRecordingStartFailure(const CPESGrab& grabber)
{
    // Has to run before the grabber is reset, because both the reason and the file name are read
    // from it.
    if (grabber.GetStartFailure() != CPESGrab::START_FAILURE_OUTPUT) return;
    // The folder of the recording's files: the grabber's base name less its last part.
    m_strUnwritableRecordingFolder = RecordingFolderOf(grabber.GetFileName());
}

CString CQanvisApp::RecordingFolderOf(LPCTSTR lpszFileName)
{
    // The name as the file layer opens it (a backslash is a separator there too).
    const std::filesystem::path name(AfxNativePath(lpszFileName));
    std::error_code ec;
    // Gives the user a full path: with the working folder /data, "rec/Film" becomes "/data/rec".
    // If that fails, the parent of the name as given is used, and an empty parent is shown as ".".
    std::filesystem::path folder = std::filesystem::absolute(name, ec).lexically_normal().parent_path();
    if (ec || folder.empty()) folder = name.parent_path();
    const std::string text = folder.string();
    return CString(TextConv::FromUtf8(text.empty() ? std::string(".") : text).c_str());
}

LRESULT CQanvisApp::OnFramePluginStartRecord()
{
    TakeHandOverRequest(m_pRecState->lock, m_pRecState->current, REMOTEACTION::PluginStartRecord, m_RecordRequest);
    int result = 0;
    {
        // The inner block ends the wait cursor before the plug-in is answered and before a notice
        // appears.
        CQanvisNGWaitCursor wait(m_pMainWnd);
        result = m_bQuitting ? 0 : StartPluginRecord(&m_RecordRequest);
    }
    SetRecordingPreparing(FALSE);
    // Despite its name the member holds the request's record ID here, not a title; DirectRecord
    // stores a new GUID in the same place.
    if (result == 1) m_strRecordingTitle = FixedText(m_RecordRequest.szRecordID);
    // Answered only after the start is complete and the ID is stored, because the plug-in's thread
    // runs on from this moment and may ask for the state.
    AnswerRecordHandOver(REMOTEACTION::PluginStartRecord, result);
    // A start that a plug-in planned and that failed is told, whatever the plug-in shows itself.
    if (result != 1) ShowRecordingStartFailure();
    if (m_pMainFrame) m_pMainFrame->SetStatusText(nullptr);
    return result;
}

LRESULT CQanvisApp::OnFramePluginStopRecord(int nCause)
{
    TakeHandOverRequest(m_pRecState->lock, m_pRecState->current, REMOTEACTION::PluginStopRecord, m_RecordRequest);
    int result = 0;
    {
        CReceiverAliveWatchDog watch(FrameHwnd(m_pMainFrame));
        CQanvisNGWaitCursor wait(m_pMainWnd);
        result = StopPluginRecord(&m_RecordRequest, nCause);
    }
    return AnswerRecordHandOver(REMOTEACTION::PluginStopRecord, result);
}

// --- start and stop on the UI thread ---

namespace {
// The start-streaming request of a Fortis receiver. The PIN makes it a secret: it is never traced.
CString FortisStartRequest(LPCTSTR lpszSatIdx, BOOL bRadio, LPCTSTR lpszChannelID, int nStreamingPort, LPCTSTR lpszPIN)
{
    // Tells the receiver to send the stream to this computer's address and port. The service type
    // is 1 for radio and 0 for television, and the PIN part is left out altogether when no PIN is
    // given.
    CString path;
    path.Format(
        u"frql?cmd=start_streaming&sat_idx=%s&svc_type=%s&svc_idx=%s&net_protocol=1&net_client_ip=\"%s\""
        u"&net_client_port=%d",
        lpszSatIdx, bRadio ? u"1" : u"0", lpszChannelID, static_cast<LPCTSTR>(CCoreTools::GetHostIP()), nStreamingPort);
    if (lpszPIN && *lpszPIN) path += CString(u"&pin_code=\"") + lpszPIN + u"\"";
    return path;
}

// Collects the constructor arguments, so that both kinds of start can fill them from their own
// source. pList is borrowed and has to be set, since MakeGrabber dereferences it.
struct GrabberArgs {
    int bICam = 0;
    HWND hWnd = nullptr;
    CPIDArray* pList = nullptr;
    CString path;
    DWORD dwIP = 0;
    CString user, password;
    int nHttpPort = 80;
    CString streamPath;
    int nStreamingPort = 0;
    DWORD dwMinRead = 0, dwMaxRead = 0;
    int bProxy = 0;
    CString proxyUser, proxyPassword;
    DWORD dwProxyIP = 0;
    int nProxyPort = 0;
};

// Both classes take the same arguments, and the frame's window serves for both window parameters.
// The two signals are passed as handles: the application sets and reads the same signals in its
// stop and end handling. The caller owns the result, which has not started yet.
std::unique_ptr<CPESGrab> MakeGrabber(BOOL bFortis, GrabberArgs& a, HSIGNAL hGrabbing, HSIGNAL hStop)
{
    if (bFortis)
        return std::make_unique<CFortisTSGrab>(a.bICam, a.hWnd, a.hWnd, *a.pList, a.path, static_cast<ULONG>(a.dwIP),
                                               a.user, a.password, a.nHttpPort, hGrabbing, hStop, a.streamPath,
                                               a.nStreamingPort, a.dwMinRead, a.dwMaxRead, a.bProxy, a.proxyUser,
                                               a.proxyPassword, a.dwProxyIP, a.nProxyPort, 0);
    return std::make_unique<CTSGrab>(a.bICam, a.hWnd, a.hWnd, *a.pList, a.path, static_cast<ULONG>(a.dwIP), a.user,
                                     a.password, a.nHttpPort, hGrabbing, hStop, a.streamPath, a.nStreamingPort,
                                     a.dwMinRead, a.dwMaxRead, a.bProxy, a.proxyUser, a.proxyPassword, a.dwProxyIP,
                                     a.nProxyPort, 0);
}
}  // namespace

// Runs on the UI thread and returns 1 only when the grabber is running. The receiver is prepared
// first, then the path is built, then the grabber starts. Up to step 9 a plain return is enough;
// after it the statistics have to be given back as well.
int CQanvisApp::StartPluginRecord(tagPIDINFO* pRequest)
{
    // 1.
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CQanvisApp::StartPluginRecord: entered ...");
    // Otherwise a start that fails for another reason would name the folder of an earlier failure.
    m_strUnwritableRecordingFolder.Empty();
    CReceiverAliveWatchDog watch(FrameHwnd(m_pMainFrame));
    CQanvisNGAppCloseLocker closeLock(this);
    CQanvisNGNetwork network(this);
    CRecordPreparingLocker preparing(this);
    CRecordingState& st = *m_pRecState;
    // 2.
    if (st.grabber) {
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CQanvisApp::StartPluginRecord: Cleanup old grabber instance...");
        // Goes before step 8 refills grabList, the list this grabber was built from.
        st.grabber.reset();
    }
    // 3.
    if (!pRequest) {
        CTRACE(u"CQanvisApp::StartPluginRecord: PIDInfo is NULL, abort");
        return 0;
    }
    tagPIDINFO& r = *pRequest;
    if (!IsUsableRequest(r)) {
        CTRACE(u"CQanvisApp::StartPluginRecord: the request names no receiver or no stream, abort ...");
        return 0;
    }
    // 4.
    CNHttpReader::StopAllReading();
    _ReceiverType type = BoxTypeUnknown;
    if (!CNHttpReader::GetBoxType(type)) {
        CTRACE(u"CQanvisApp::StartPluginRecord: GetBoxType failed, abort ...");
        return 0;
    }
    // 5.
    const CReceiverSettings& rs = m_ReceiverSettings;
    // Address, ports and log-in come from the request, so the recording goes to the receiver the
    // plug-in named; the PIN alone is taken from the settings. The time-outs are four times the
    // defaults for this receiver type.
    CNHttpReader reader(FrameHwnd(m_pMainFrame), r.dwReceiverIP, r.bHttps, r.nHttpPort, FixedText(r.szUser),
                        FixedText(r.szPassword), r.bUseProxy, FixedText(r.szProxyUser), FixedText(r.szProxyPassword),
                        r.dwProxyIP, r.nProxyPort, rs.GetPINCode(), GetConnectDefaultTimeout(type) * 4,
                        GetReceiveDefaultTimeout(type) * 4, nullptr);
    // 6.
    _ReceiverDispalyMode mode = DisplayModeUnknown;
    if (reader.GetReceiverMode(mode)) CNHttpReader::ResetPIDCache();
    // 7.
    const BOOL radio = r.nDisplayMode != 0;
    // Decides whether PMT entries of the request are recorded. Neutrino types take them; the Dream
    // type takes them for radio or when the output has the transport stream bit; for the other
    // types it stays 0 and step 8 drops them.
    int pmt = 0;
    if (type == BoxTypeNeutrino || type == BoxTypeNeutrinoHD) pmt = 1;
    else if (type == BoxTypeDreamE1) pmt = (radio || (r.nOutputFormat & REC_OUTSTREAM_TS)) ? 1 : 0;
    // 8.
    CPIDArray& grab = st.grabList;
    grab.RemoveAll();
    grab.Add(new CPID(FixedText(r.szPID[0]), FixedText(r.szPIDName[0]), -1, 0));
    if (!radio) {
        // Entry 0 is the main stream, so the further ones start at i + 1 while their index array
        // starts at i. At most eight are read, whatever count the plug-in gives: a count of 20
        // ends at szPID[8] and nPIDIndex[7].
        const int count = std::min<int>(r.wPIDCount, 8);
        for (int i = 0; i < count; ++i) {
            CPID pid(FixedText(r.szPID[i + 1]), FixedText(r.szPIDName[i + 1]), r.nPIDIndex[i], 0);
            if (pid.IsPMT() && !pmt) continue;
            grab.Add(new CPID(pid));
            if (i == 0) reader.SetAudioTrack(&pid);
        }
    }
    // 9.
    KillMiniTV();
    EnableRecordingStatistics(TRUE);
    // From here on every way out without a recording goes through this, so the statistics switched
    // on above are switched off again. The argument is not used; the result is 0 in each case.
    auto fail = [&](int) {
        EnableRecordingStatistics(FALSE);
        return 0;
    };
    // 10.
    CString channelID = FixedText(r.szChannelID);
    CString satIdx = FixedText(r.szSatIdx);
    // Without a channel in the request the receiver's current one is recorded. The satellite index
    // is replaced along with it, since the two belong together in the Fortis request.
    if (channelID.IsEmpty()) {
        CTRACE(u"CQanvisApp::StartPluginRecord: Can't get channel id, so take running channel...");
        if (!reader.GetCurrentChannel(channelID, satIdx) || channelID.IsEmpty()) return fail(0);
    }
    if (CNHttpReader::ShouldAppQuit() || m_bQuitting) return fail(0);
    // 11.
    CChannel channel(FixedText(r.szBouquetID), channelID, FixedText(r.szChannelName), satIdx, COleDateTime(0.0), 0, 0,
                     0);
    // The local channel carries the programme data for the file name in step 13. A failed read is
    // no reason to give up the recording, so it is traced and the start goes on.
    if (!reader.GetEPGList(&channel, rs.GetEPGRange())) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CQanvisApp::StartPluginRecord: GetChannelInfo failed ...");
    } else {
        // A receiver time of 0 means it is not known; then the computer's clock is used.
        double now = GetReceiverTime();
        if (now == 0) now = COleDateTime::GetCurrentTime();
        CEPGArray* list = channel.GetEPGArray();
        // Dates count in days, so 20.0 / 86400.0 is 20 seconds. A recording that starts at
        // 20:14:45 looks at 20:15:05 and finds the event beginning at 20:15 rather than the one
        // just ending.
        if (CEPG* event = list ? list->GetCurrentEPG(now + 20.0 / 86400.0) : nullptr) {
            CString details = event->GetDetails();
            if (details.IsEmpty()) {
                BOOL got = reader.GetEPGDetail(event);
                if (!got) {
                    CTRACE(CTRACE_LEVEL_DUMP, u"CQanvisApp::StartPluginRecord: GetEPGDetail failed (first try) ...");
                    got = reader.GetEPGDetail(event);
                    if (!got)
                        CTRACE(CTRACE_LEVEL_DUMP,
                               u"CQanvisApp::StartPluginRecord: GetEPGDetail failed  (second try)...");
                }
                if (got) details = event->GetDetails();
            }
            // An empty text does not overwrite the description the plug-in sent. This has to be
            // done before step 17, where the request may be passed on to the grabber.
            if (!details.IsEmpty()) CopyText(r.szDescription, details);
        }
    }
    if (m_bQuitting) return fail(0);
    // 12.
    {
        // The lock covers just the assignment; it is not held during the reader calls that follow,
        // which may wait for the receiver.
        std::lock_guard<std::mutex> g(m_HandOverLock);
        m_strCurrentSelectedChannel = channelID;
    }
    if (rs.GetLockRemoteControl()) {
        CTRACE(u"CQanvisApp::StartPluginRecord: locking remote control...");
        if (!reader.EnableRemoteControl(0)) CTRACE(u"CQanvisApp::StartPluginRecord: Can't lock remote control ...");
    }
    // 13.
    CString baseName;
    CStreamSettings::BuildFileName(&m_StreamSettings, &channel, baseName, &r);
    baseName = LimitName(baseName, u"recording's name");
    CString folder = WithSlash(radio ? m_StreamSettings.m_strAudioDirectory : m_StreamSettings.m_strVideoDirectory);
    EnsureFolder(folder, u"CQanvisApp::StartPluginRecord");
    if (m_StreamSettings.m_bUseSubDirectoryOnPeriodicals == 1 && r.bPeriodical == 1) {
        // Example: with the folder "/rec/" and the title News the files go to "/rec/News/". The
        // blanks are trimmed before the check, so a title of blanks is refused too. Each failure
        // on this way leaves the folder as it was.
        CString sub = CPESGrab::GetRealFileName(FixedText(r.szTitle));
        sub.Trim();
        if (IsEmptyName(sub)) {
            CTRACE(CTRACE_LEVEL_FAILURE,
                   u"CQanvisApp::StartPluginRecord: the periodical event's name is no folder name, recording without "
                   u"sub-folder...");
        } else {
            sub = LimitName(sub, u"periodical event's folder");
            if (!CCoreTools::CreatePath(folder + sub)) {
                // Without its folder the recording would fail: it goes into the recording folder.
                CTRACE(CTRACE_LEVEL_FAILURE, u"Create SubDirectory for periodical recording event failed...");
            } else {
                folder += sub + u"/";
            }
        }
    }
    // 14.
    m_sigGrabbing.Set();
    // An earlier StopPluginRecord leaves this signal set. If it were not reset, the new grabber
    // would be given a stop order from the last recording.
    m_sigGrabStop.Reset();
    GrabberArgs a;
    a.bICam = CChannel::IsICAM(channelID);
    a.hWnd = FrameHwnd(m_pMainFrame);
    a.pList = &grab;
    a.path = folder + baseName;
    a.dwIP = r.dwReceiverIP;
    a.user = FixedText(r.szUser);
    a.password = FixedText(r.szPassword);
    a.nHttpPort = r.nHttpPort;
    a.nStreamingPort = r.nStreamingPort;
    a.dwMinRead = r.dwMinReadTimeout;
    a.dwMaxRead = r.dwMaxReadTimeout;
    a.bProxy = r.bUseProxy;
    a.proxyUser = FixedText(r.szProxyUser);
    a.proxyPassword = FixedText(r.szProxyPassword);
    a.dwProxyIP = r.dwProxyIP;
    a.nProxyPort = r.nProxyPort;
    CString hex;
    // What the grabber asks for depends on the receiver: Enigma2 gets the channel ID, the Dream
    // and Neutrino types get "0," and the hexadecimal stream list, and Fortis gets a complete
    // command. The list therefore has to be final before this point.
    switch (type) {
    case BoxTypeEnigma2: a.streamPath = channelID; break;
    case BoxTypeDreamE1:
        grab.ToHexString(hex, (r.nOutputFormat & REC_OUTSTREAM_TS) ? 1 : 0, u',');
        a.streamPath = u"0," + hex;
        break;
    case BoxTypeNeutrino:
    case BoxTypeNeutrinoHD:
        grab.ToHexString(hex, 1, u',');
        a.streamPath = u"0," + hex;
        break;
    case BoxTypeFortis:
        a.streamPath = FortisStartRequest(satIdx, radio, channelID, r.nStreamingPort, rs.GetPINCode());
        break;
    default:
        CTRACE(u"BOOL CQanvisApp::StartPluginRecord: Recording failed, because box type unknown ...");
        // No grabber exists yet, so the signal set above and the statistics are all there is to
        // take back.
        m_sigGrabbing.Reset();
        return fail(0);
    }
    st.grabber = MakeGrabber(type == BoxTypeFortis, a, m_sigGrabbing, m_sigGrabStop);
    // 15.
    int bits = r.nOutputFormat;
    // The bit 4 goes before the bit 8: with both set, only 4 is added. An output format of 1 with
    // the flags 12 gives 5.
    if (r.dwRecordFlags & 4) bits |= 4;
    else if (r.dwRecordFlags & 8) bits |= 8;
    // 16.
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CQanvisApp::StartPluginRecord: StartRecord ...");
    m_sigGrabbing.Set();
    m_sigGrabStop.Reset();
    // 17., 18.
    const BOOL started =
        !m_bQuitting && st.grabber->StartRecord(m_StreamSettings.m_bPassPIDInfo == 1 ? &r : nullptr,
                                                GetMaxRecordFileSize(), static_cast<tag_rec_outstream>(bits));
    // Also reached when the program is quitting, in which case StartRecord was not called at all.
    // The state is put back in the same way for both.
    if (!started) {
        // 20. A grabber that did not start is no recording: it goes now, so that the recording
        // commands, which wait for no grabber, are offered again.
        CTRACE(u"CQanvisApp::StartPluginRecord: StartRecord failed ...");
        // Comes before the reset below, which destroys the object that knows the reason.
        NoteRecordingStartFailure(*st.grabber);
        st.grabber->StopRecord();
        st.grabber.reset();
        SetRecordingRunning(FALSE);
        SetRecordingPending(FALSE);
        SetRecordingPreparing(FALSE);
        m_strRecordingTitle.Empty();
        m_sigGrabbing.Reset();
        st.block.reset();
        return fail(0);
    }
    // 19. The recording's own shutdown block comes first, so the frame's end-of-session block for the
    // planned recording gives way to it without a gap.
    st.block = std::make_unique<CShutdownBlockReason>(FrameHwnd(m_pMainFrame), EndSessionReason(FixedText(r.szTitle)));
    SetRecordingRunning(TRUE);
    SetRecordingPending(FALSE);
    SetRecordingPreparing(FALSE);
    ShowRecordingLED(TRUE);
    if (m_pMainFrame) {
        m_pMainFrame->StartRecordingAnimation();
        m_pMainFrame->GetPluginManager().StartRecord();
        // Lets the child windows ask for the command states now instead of at the next idle time,
        // so that the stop command becomes available and the record commands do not.
        if (CFrameWnd* wnd = m_pMainFrame->GetFrameWnd()) wnd->SendMessageToDescendants(WM_IDLEUPDATECMDUI, 1, 0, TRUE);
    }
    CheckRecordingGrabberAlive();
    return 1;
}

void CQanvisApp::CheckRecordingGrabberAlive()
{
    // The start waits for the stream and dispatches messages meanwhile: a grabber that ended in
    // that time (its file not writable from the first byte) reported it before the recording
    // counted as running. Its end is handled as if it came now.
    CPESGrab* grab = GetRecordingGrabber();
    // A wait of 0 ms only tests the signal. The message is posted, so the start can first return
    // its 1 and answer the plug-in. The parameter 1 keeps OnGrabberTerminated from giving the
    // frame the focus.
    if (m_bRecording && grab && WaitForSingleSignal(grab->GetSignalAbort(), 0) == WAIT_OBJECT_0)
        PostGrabberMessage(WM_GRABBER_TERMINATED, 1);
}

// The one way to end a recording, for plug-ins, the menu and recordings that end by themselves. It
// may be called with nothing running: the grabber part is then skipped, the rest is put back all
// the same, and the result is 1. A null request only means that the remote control is not
// unlocked.
int CQanvisApp::StopPluginRecord(tagPIDINFO* pRequest, int nCause)
{
    // 1.
    CReceiverAliveWatchDog watch(FrameHwnd(m_pMainFrame));
    CQanvisNGWaitCursor wait(m_pMainWnd);
    CQanvisNGAppCloseLocker closeLock(this);
    CQanvisNGNetwork network(this);
    CRecordingState& st = *m_pRecState;
    // 2.
    SetRecordingRunning(FALSE);
    // The flags are cleared before the grabber is stopped. If its end message is handled
    // meanwhile, OnGrabberTerminated finds no running recording and does not stop it a second
    // time.
    SetRecordingPending(FALSE);
    SetRecordingPreparing(FALSE);
    m_strRecordingTitle.Empty();
    // 3.
    if (st.grabber) {
        // Set before the grabber is stopped, because OnGrabberTerminated takes this signal as the
        // mark of an ordered stop and then reports nothing to the user.
        m_sigGrabStop.Set();
        st.grabber->StopRecord();
        EnableRecordingStatistics(FALSE);
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CQanvisApp::StopPluginRecord::Cleanup grabber instance...");
        st.grabber.reset();
    }
    m_sigGrabbing.Reset();
    // 4.
    if (m_pMainFrame) {
        m_pMainFrame->GetPluginManager().StopRecord(nCause);
        if (FrameHwnd(m_pMainFrame)) m_pMainFrame->StopRecordingAnimation();
        m_pMainFrame->GetPluginManager().SetBaseParam(BuildBaseParam(), SETBASEPARAM_LEVEL_ONLY, TRUE);
    }
    // 5.
    if (m_ReceiverSettings.GetLockRemoteControl() && pRequest && !m_bQuitting) {
        // Takes back the lock set at the start, at the receiver named in the request. The
        // time-outs are five times the defaults. It is left out while quitting, so the end of the
        // program does not wait for the receiver.
        const tagPIDINFO& r = *pRequest;
        _ReceiverType type = BoxTypeUnknown;
        CNHttpReader::GetBoxType(type);
        CNHttpReader reader(FrameHwnd(m_pMainFrame), r.dwReceiverIP, r.bHttps, r.nHttpPort, FixedText(r.szUser),
                            FixedText(r.szPassword), r.bUseProxy, FixedText(r.szProxyUser),
                            FixedText(r.szProxyPassword), r.dwProxyIP, r.nProxyPort, m_ReceiverSettings.GetPINCode(),
                            GetConnectDefaultTimeout(type) * 5, GetReceiveDefaultTimeout(type) * 5, nullptr);
        if (!reader.EnableRemoteControl(1)) CTRACE(u"CQanvisApp::StopPluginRecord: Cant unlock remote control...");
    }
    // 6.
    st.block.reset();
    // 7.
    m_strRecordingTitle.Empty();
    // Emptied only now that the grabber built from it is gone.
    st.grabList.RemoveAll();
    st.lamp.reset();
    ShowRecordingLED(FALSE);
    // Cleared once more, since the plug-ins and the receiver were called after step 2. Whatever
    // those calls set, the function ends in the stopped state, and the command update below sees
    // it.
    SetRecordingPending(FALSE);
    SetRecordingRunning(FALSE);
    SetRecordingPreparing(FALSE);
    if (m_pMainFrame)
        if (CFrameWnd* wnd = m_pMainFrame->GetFrameWnd()) wnd->SendMessageToDescendants(WM_IDLEUPDATECMDUI, 1, 0, TRUE);
    return 1;
}

// --- the grabbers' messages ---

LRESULT CQanvisApp::OnGrabberTerminated(WPARAM wParam, LPARAM)
{
    // 1.
    if (m_bMainWndDestroyed || m_bQuitting) return 0;
    // 2.
    CLocalAutoMutex lock(&m_AppLock);
    // 3.
    if (m_bMiniTVSwitching) {
        // Changing the channel ends the old live grabber on purpose, so its message is not taken
        // for a lost picture.
        CTRACE(u"CQanvisApp::OnGrabberTerminated: Guckling is switching channels...");
        return 0;
    }
    // Stays FALSE only when nothing delivers data any more; the receiver time in the status bar is
    // cleared in that case, provided no time is known.
    BOOL online = FALSE;
    CRecordingState& st = *m_pRecState;
    if (m_bRecording && st.grabber && WaitForSingleSignal(st.grabber->GetSignalAbort(), 0) == WAIT_OBJECT_0) {
        // The recording's grabber ended by itself (a full disk, a file that cannot be written, a
        // stream that ended): it set the signals as an ordered stop would, but nobody stopped the
        // recording. It ends now, and the user is told.
        CTRACE(CTRACE_LEVEL_FAILURE, u"CQanvisApp::OnGrabberTerminated: the recording ended by itself...");
        // Both this test and the file name need the grabber, which StopRecording destroys, so the
        // cause is determined first.
        const bool diskFull = IsRecordingDiskFull(st.grabber->GetFileName());
        StopRecording(RecordingStopEndedByItself);
        ShowRecordingNotice(diskFull ? IDS_RECORDING_DISK_FULL : IDS_RECORDING_ENDED);
        online = TRUE;
    } else if (m_sigGrabbing.IsSet()) {
        // 4.
        CTRACE(u"CQanvisApp::OnGrabberTerminated: Grabber is still grabbing");
        online = TRUE;
    } else {
        // 5.
        CTRACE(u"CQanvisApp::OnGrabberTerminated: Grabber is NOT grabbing");
        // With the stop signal set the end was ordered: no message is shown and no recording is
        // stopped here.
        if (!m_sigGrabStop.IsSet()) {
            // 6.
            CNuvMiniTV* live = wParam != 1 && IsMiniTVOpen() ? GetMiniTV() : nullptr;
            if (live) {
                m_sigGrabbing.Set();
                live->StopStreaming();
                live->BringToTop();
                live->RedrawWindow();
                if (CNuvVideoDisplay* display = live->GetVideoDisplay()) display->RedrawWindow();
                EnableMiniTVStreaming(TRUE);
                CBGMessageBox* box = nullptr;
                BGMessageBoxNonModal(live->m_hWnd ? live->m_hWnd : (m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr),
                                     LoadAppString(194), GetMessageCaption(), MB_ICONINFORMATION, nullptr, nullptr,
                                     &box);
            } else if (m_bRecording) {
                // Reached when a recording is marked as running but the first branch did not
                // apply, because there is no grabber or its abort signal is not set. The recording
                // is ended all the same, without a notice.
                m_sigGrabbing.Reset();
                StopRecording(RecordingStopEndedByItself);
            } else if (wParam != 0) {
                m_sigGrabbing.Set();
            }
            online = m_bReceiverConnected;
        }
        // 7.
        // A receiver clock that runs on from its difference keeps the pane.
        if (!online && m_pMainFrame && GetReceiverTime() == 0) m_pMainFrame->SetStatusReceiverTime(0);
    }
    // 8.
    if (m_pMainFrame) {
        if (CFrameWnd* wnd = m_pMainFrame->GetFrameWnd()) {
            wnd->SendMessageToDescendants(WM_IDLEUPDATECMDUI, 1, 0, TRUE);
            // Only the message with parameter 0 brings the focus back to the frame; the others
            // must not pull the user out of another window.
            if (wParam == 0) wnd->SetFocus();
        }
    }
    return 0;
}

// Handles the end of incoming data for both users of a stream: the live window is stopped first,
// then a running recording. The user gets one message at most, because the live notice is left out
// while recording.
LRESULT CQanvisApp::OnProxyNoMoreDataAvail(WPARAM, LPARAM)
{
    // 1.
    CTRACE(CTRACE_LEVEL_FAILURE,
           u"CQanvisApp::OnProxyNoMoreDataAvail: Grabber gets no data any more, so any recoding event will be "
           u"stopped...");
    // 2.
    CNuvMiniTV* stopped = nullptr;
    {
        CLocalAutoMutex lock(&m_LiveWindowLock);
        if (m_bMiniTVAllowed)
            if (CNuvMiniTV* live = dynamic_cast<CNuvMiniTV*>(m_pMiniTV)) {
                // Remembered only if a picture was really running, so that a window already
                // standing still causes no message.
                if (live->IsStreaming()) stopped = live;
                live->StopStreaming();
            }
    }
    // The picture stopped without the user: the black window says why, as after a grabber that
    // ended by itself.
    if (stopped && !m_bQuitting && !m_bRecording && IsMiniTVOpen() && GetMiniTV() == stopped) {
        // The live window lock has been released by now, so the condition compared the remembered
        // pointer with the current window again before it is used here.
        CBGMessageBox* box = nullptr;
        BGMessageBoxNonModal(stopped->m_hWnd, LoadAppString(194), GetMessageCaption(), MB_ICONINFORMATION, nullptr,
                             nullptr, &box);
    }
    // 3. Only a recording is stopped: with none, the plug-ins' stop handling would refill their
    // lists and move the main view for nothing.
    if (!m_bQuitting && m_bRecording) {
        // A writer that stopped on a full disk ends the reader too, which may report first.
        CPESGrab* grab = GetRecordingGrabber();
        const bool diskFull = grab && IsRecordingDiskFull(grab->GetFileName());
        StopRecording(RecordingStopEndedByItself);
        ShowRecordingNotice(diskFull ? IDS_RECORDING_DISK_FULL : IDS_RECORDING_NO_MORE_DATA);
    }
    return 0;
}

// --- the recording commands ---

BOOL CQanvisApp::IsStopRecordEnabled()
{
    // A missing frame counts as busy. This disables the command and also keeps the counter from
    // being asked through a null pointer.
    const BOOL busy = !m_pMainFrame || m_pMainFrame->GetBusyCounter().GetCount() > 0;
    return m_StartupCounter.GetCount() == 0 && m_bRecording && m_bReceiverConnected && !busy;
}

BOOL CQanvisApp::IsRecordNormalaudioEnabled()
{
    const BOOL busy = !m_pMainFrame || m_pMainFrame->GetBusyCounter().GetCount() > 0;
    // Nothing known of the sound: stereo is taken as there.
    if (!m_bStereo && !m_bAC3) m_bStereo = TRUE;
    // The grabber is tested besides the two flags because it exists from before the start succeeds
    // until the stop is done. One sound is enough to enable the command, while AC3 is never
    // assumed.
    return m_StartupCounter.GetCount() == 0 && !GetRecordingGrabber() && m_bReceiverConnected && m_bStereo && !busy &&
           !m_bRecording && !m_bRecordingPreparing;
}

BOOL CQanvisApp::IsRecordAc3Enabled()
{
    const BOOL busy = !m_pMainFrame || m_pMainFrame->GetBusyCounter().GetCount() > 0;
    return m_StartupCounter.GetCount() == 0 && !GetRecordingGrabber() && m_bReceiverConnected && m_bAC3 &&
           m_ReceiverSettings.GetReceiverMode() == 0 && !busy && !m_bRecording && !m_bRecordingPreparing;
}

void CQanvisApp::OnUpdateStopRecord(CCmdUI* pCmdUI)
{
    if (pCmdUI) pCmdUI->Enable(IsStopRecordEnabled());
}

void CQanvisApp::OnUpdateRecordNormalaudio(CCmdUI* pCmdUI)
{
    if (pCmdUI) pCmdUI->Enable(IsRecordNormalaudioEnabled());
}

void CQanvisApp::OnUpdateRecordAc3(CCmdUI* pCmdUI)
{
    if (pCmdUI) pCmdUI->Enable(IsRecordAc3Enabled());
}

void CQanvisApp::OnStopRecord()
{
    // Posts the same message as a plug-in's stop but leaves the hand-over slot alone, so the
    // handler uses the stored request and has nobody to answer.
    if (const HWND hFrame = FrameHwnd(m_pMainFrame)) ::PostMessage(hFrame, WM_PLUGIN_STOP_RECORD, 0, 0);
}

void CQanvisApp::OnRecordNormalaudio() { DirectRecord(FALSE); }

void CQanvisApp::OnRecordAc3() { DirectRecord(TRUE); }

namespace {
// Tells the user that the live window was closed because a direct recording takes the stream: a
// desktop alert, whether the main window is in front or not (a status text alone is overwritten
// by the next one at once).
void ShowLiveTVClosedForRecording(CWnd* pOwner, int nAnimation)
{
    CBGDesktopAlertWnd* alert = CBGDesktopAlertWnd::CreateObject();
    if (!alert) return;
    alert->SetAnimationType(CBGPopupMenu::ValidateAnimationType(nAnimation));
    alert->m_nShowCaption = 1;
    if (!alert->Create(pOwner, LoadIcon(nullptr, IDI_INFORMATION), CQanvisApp::LoadAppString(725), nullptr, 0, 8000))
        delete alert;  // never shown: its creator deletes it
}
}  // namespace

// Records the receiver's current programme without a plug-in's request: the connection comes from
// the settings and the streams are read from the receiver. The flag decides which sound is tried
// first and whether the receiver is asked for its channel in any case. There is no result;
// m_bRecording tells whether it worked.
void CQanvisApp::DirectRecord(BOOL bAC3)
{
    const char16_t* const who = bAC3 ? u"CQanvisApp::OnRecordAc3" : u"CQanvisApp::OnRecordNormalaudio";
    CRecordingState& st = *m_pRecState;
    auto refresh = [this] {
        if (m_pMainFrame)
            if (CFrameWnd* wnd = m_pMainFrame->GetFrameWnd())
                wnd->SendMessageToDescendants(WM_IDLEUPDATECMDUI, 1, 0, TRUE);
    };
    // Every way out without a running recording tells the user, once the guards below are gone.
    struct NoticeUnlessStarted {
        CQanvisApp& app;
        ~NoticeUnlessStarted()
        {
            if (!app.m_bRecording) app.ShowRecordingStartFailure();
        }
    } notice{*this};
    m_strUnwritableRecordingFolder.Empty();
    // 1.
    CRecordPreparingLocker preparing(this);
    CReceiverAliveWatchDog watch(FrameHwnd(m_pMainFrame));
    CQanvisNGWaitCursor wait(m_pMainWnd);
    CQanvisNGAppCloseLocker closeLock(this);
    CQanvisNGNetwork network(this);
    // 2.
    InitPIDINFOFromBaseParam(&m_RecordRequest, BuildBaseParam());
    // The grabber takes most of its data from the settings further down. The stored request is
    // still filled completely, because StopRecording uses it later to unlock the remote control.
    m_RecordRequest.bHttps = m_ReceiverSettings.IsWEBIfProtocolHttps();
    // 3.
    CNHttpReader::StopAllReading();
    const CReceiverSettings& rs = m_ReceiverSettings;
    auto reader = MakeReader(GetConnectDefaultTimeout(m_nBoxType), GetReceiveDefaultTimeout(m_nBoxType));
    // 4.
    if (st.grabber) {
        CTRACE(CTRACE_LEVEL_PROGRESS, u"%s: Cleanup grabber instance...", who);
        st.grabber.reset();
    }
    const int displayMode = rs.GetReceiverMode();
    // 5.
    _ReceiverDispalyMode reported = DisplayModeUnknown;
    if (!reader->GetReceiverMode(reported)) {
        CTRACE(CTRACE_LEVEL_DUMP, u"CQanvisApp::OnRecordNormalaudio: GetReceiverMode failed...");
        reported = DisplayModeUnknown;
    }
    CNHttpReader::ResetPIDCache();
    const BOOL reportedRadio = reported == DisplayModeRadio;
    const CBouquetArray& bouquets = reported == DisplayModeTV ? m_TVBouquets : m_RadioBouquets;
    // 6.
    _ReceiverType type = BoxTypeUnknown;
    CNHttpReader::GetBoxType(type);
    // The AC3 command goes by the display mode of the settings, the other one by the mode the
    // receiver reported. For radio the PMT is left out; for television the Neutrino types take it,
    // and the Dream type only with transport stream output.
    const BOOL radioForPMT = bAC3 ? displayMode == DisplayModeRadio : reportedRadio;
    int pmt = 0;
    if (!radioForPMT) {
        if (type == BoxTypeNeutrino || type == BoxTypeNeutrinoHD) pmt = 1;
        else if (type == BoxTypeDreamE1)
            pmt = displayMode == DisplayModeTV && (rs.GetDefaultOutputStream() & REC_OUTSTREAM_TS) ? 1 : 0;
    }
    // 7. The closing window gets its messages before the recording takes the stream. The user
    // learns why the picture went away (a desktop alert too while the main window is behind).
    // (KillMiniTV answers FALSE after a normal close: the close handler already forgot the window.)
    if (IsMiniTVOpen()) {
        KillMiniTV();
        ShowLiveTVClosedForRecording(m_pMainWnd, m_nPopupAnimation);
        AfxPumpMessages(100);
    }
    // 8.
    CString bouquetID, channelID, satIdx = m_strSatIdx;
    // With an unknown mode both IDs stay empty, and the receiver is asked for its current channel
    // below.
    if (reported != DisplayModeUnknown) {
        bouquetID = reported == DisplayModeTV ? m_strTVBouquetID : m_strRadioBouquetID;
        channelID = reported == DisplayModeTV ? m_strTVChannelID : m_strRadioChannelID;
    }
    if (bAC3 || channelID.IsEmpty()) {
        CString id, sat;
        // An answer without a channel ID changes nothing, so IDs stored earlier remain in use. An
        // empty satellite index likewise leaves the stored one.
        if (reader->GetCurrentChannel(id, sat) && !id.IsEmpty()) {
            channelID = id;
            if (!sat.IsEmpty()) satIdx = sat;
        } else {
            CTRACE(u"%s::GetCurrentChannel failed.... ", who);
        }
    }
    // The selected channel is changed only after the receiver has delivered programme data for it;
    // if that fails, the old selection stays and the recording goes on with channelID.
    if (!channelID.IsEmpty() && channelID != m_strCurrentSelectedChannel) {
        CChannel tmp(bouquetID, channelID, u"tmp", bAC3 ? m_strSatIdx : satIdx, COleDateTime(0.0), 0, 0, 0);
        if (reader->GetEPGList(&tmp, rs.GetEPGRange())) {
            std::lock_guard<std::mutex> g(m_HandOverLock);
            m_strCurrentSelectedChannel = channelID;
            CTRACE(CTRACE_LEVEL_DUMP, u"%s::Channel synced.... ", who);
        }
    }
    if (m_bQuitting || CNHttpReader::ShouldAppQuit()) return;
    // 9.
    BOOL icam = FALSE;
    CPIDArray pids;
    // In this case the streams are not read at all. The flag icam then lets the empty list pass
    // step 10 and skips the building of the grab list in step 13.
    if (!bAC3 && CChannel::IsICAM(channelID) && rs.GetICAMSupport()) {
        icam = TRUE;
    } else if (!reader->GetAllPIDs(pids, pmt, FALSE, FALSE, 0)) {
        // Not yet the end: step 10 decides by the number of entries whether there is something to
        // record.
        CTRACE(bAC3 ? u"CQanvisApp::OnRecordAc3: GetAllPIDs failed ..."
                    : u"CQanvisApp::OnRecordNormalaudio: GetAllPIDs failed ....");
    } else {
        pids.Dump();
    }
    // 10.
    if (pids.GetSize() == 0 && !icam) {
        CTRACE(u"CQanvisApp::OnRecordNormalaudio: Can't get PID's...");
        refresh();
        return;
    }
    // 11.
    CString name;
    // The look-up does not change the list, but FindChannel is not declared const, hence the cast.
    // An unknown channel leaves the name empty.
    if (const CChannel* known = const_cast<CBouquetArray&>(bouquets).FindChannel(channelID)) name = known->GetName();
    // The AC3 command locks the remote control before the programme data is read, the other one
    // after it. A failed lock ends the start only when the program is quitting.
    if (bAC3 && rs.GetLockRemoteControl() && !reader->EnableRemoteControl(0)) {
        if (CNHttpReader::ShouldAppQuit()) return;
        CTRACE(u"CQanvisApp::OnRecordAc3: locking remote control failed ..");
    }
    CChannel channel(bouquetID, channelID, name, satIdx, COleDateTime(0.0), 0, 0, 0);
    if (!reader->GetEPGList(&channel, rs.GetEPGRange())) {
        CTRACE(u"%s: GetChannelInfo failed ...", who);
        if (bAC3 && CNHttpReader::ShouldAppQuit()) return;
    }
    if (!bAC3 && rs.GetLockRemoteControl() && !reader->EnableRemoteControl(0)) {
        if (CNHttpReader::ShouldAppQuit()) return;
        CTRACE(u"CQanvisApp::OnRecordNormalaudio: EnableRemoteControl failed ...");
    }
    // 12.
    CString baseName;
    CStreamSettings::BuildFileName(&m_StreamSettings, &channel, baseName);
    baseName = LimitName(baseName, u"recording's name");
    const BOOL radioDisplay = displayMode == DisplayModeRadio;
    const CString folder =
        WithSlash(radioDisplay ? m_StreamSettings.m_strAudioDirectory : m_StreamSettings.m_strVideoDirectory);
    EnsureFolder(folder, who);
    // 13.
    CPIDArray& grab = st.grabList;
    grab.RemoveAll();
    CPID selected;
    if (!icam) {
        // The sound the user chose is tried first and the other kind second. The list is emptied
        // in between, so that entries of a failed attempt are not recorded along with the second
        // one. If both fail, the size of the list decides below.
        BOOL built = FALSE;
        if (!bAC3) {
            built = pids.BuildGrabArrayStereo(grab, selected, reportedRadio, pmt);
            if (!built) {
                CTRACE(u"CQanvisApp::OnRecordNormalaudio: BuildGrabArrayStereo failed, try to detect AC3 ...");
                grab.RemoveAll();
                built = pids.BuildGrabArrayAC3(grab, selected, pmt);
                if (!built) CTRACE(u"CQanvisApp::OnRecordNormalaudio: BuildGrabArrayAC3 failed, abort ...");
            }
        } else {
            built = pids.BuildGrabArrayAC3(grab, selected, pmt);
            if (!built) {
                CTRACE(u"CQanvisApp::OnRecordAc3: BuildGrabArrayAC3 failed...");
                grab.RemoveAll();
                built = pids.BuildGrabArrayStereo(grab, selected, reportedRadio, pmt);
                if (!built) CTRACE(u"CQanvisApp::OnRecordAc3: BuildGrabArrayAC3 failed...");
            }
        }
        if (!selected.IsInvalid()) reader->SetAudioTrack(&selected);
        // A recording of nothing is no recording.
        if (grab.GetSize() == 0) {
            CTRACE(u"%s: no streams to record, abort ...", who);
            refresh();
            return;
        }
    }
    // 14.
    m_sigGrabbing.Set();
    m_sigGrabStop.Reset();
    GrabberArgs a;
    a.bICam = icam;
    a.hWnd = FrameHwnd(m_pMainFrame);
    a.pList = &grab;
    a.path = folder + baseName;
    a.dwIP = m_RecordRequest.dwReceiverIP;
    a.user = rs.GetUser();
    a.password = rs.GetPassword();
    a.nHttpPort = rs.GetHttpPort();
    a.nStreamingPort = rs.GetStreamingPort();
    a.dwMinRead = rs.GetGraberMinReadTimeout();
    a.dwMaxRead = rs.GetGraberMaxReadTimeout();
    a.bProxy = rs.IsUseProxy();
    a.proxyUser = rs.GetProxyUser();
    a.proxyPassword = rs.GetProxyPWD();
    a.dwProxyIP = rs.GetProxyIP();
    a.nProxyPort = rs.GetProxyPort();
    CString hex;
    switch (type) {
    case BoxTypeEnigma2: a.streamPath = channelID; break;
    case BoxTypeDreamE1:
    case BoxTypeNeutrino:
    case BoxTypeNeutrinoHD:
        // Uses the same PMT decision as the reading of the streams in step 6, so the list and the
        // request to the receiver agree.
        grab.ToHexString(hex, pmt == 1 ? 1 : 0, u',');
        a.streamPath = u"0," + hex;
        break;
    case BoxTypeFortis: {
        CString fortisID = channelID, fortisSat = satIdx;
        if (bAC3) {
            fortisID = displayMode == DisplayModeRadio ? m_strRadioChannelID : m_strTVChannelID;
            fortisSat = m_strSatIdx;
            // Both stored IDs are needed. If one is missing, the pair is taken from what was found
            // in step 8 and stored, rather than mixing a channel with the satellite index of
            // another.
            if (fortisID.IsEmpty() || fortisSat.IsEmpty()) {
                fortisID = channelID;
                fortisSat = satIdx;
                (displayMode == DisplayModeRadio ? m_strRadioChannelID : m_strTVChannelID) = fortisID;
                m_strSatIdx = fortisSat;
            }
        }
        a.streamPath = FortisStartRequest(fortisSat, reportedRadio, fortisID, rs.GetStreamingPort(), rs.GetPINCode());
        break;
    }
    default:
        st.grabber.reset();
        m_sigGrabbing.Reset();
        CTRACE(bAC3 ? u"CQanvisApp::OnRecordAc3: Unknown boy type, abort ..."
                    : u"CQanvisApp::OnRecordNormalaudio: Unknown Box type aborting ...");
        refresh();
        return;
    }
    st.grabber = MakeGrabber(type == BoxTypeFortis, a, m_sigGrabbing, m_sigGrabStop);
    // 15.
    const int bits = radioDisplay ? REC_OUTSTREAM_MP3 : rs.GetDefaultOutputStream();
    // No request is passed, as there is no plug-in behind this recording. When the program is
    // quitting, StartRecord is not called and the failure branch cleans up the grabber just made.
    const BOOL started =
        !m_bQuitting && st.grabber->StartRecord(nullptr, GetMaxRecordFileSize(), static_cast<tag_rec_outstream>(bits));
    if (!started) {
        // 17.
        CTRACE(u"%s: StartRecord failed ...", who);
        NoteRecordingStartFailure(*st.grabber);
        st.grabber->StopRecord();
        st.grabber.reset();
        if (bAC3) CTRACE(u"CQanvisApp::OnRecordAc3:Cleanup grabber instance");
        m_sigGrabbing.Reset();
        SetRecordingRunning(FALSE);
        SetRecordingPending(FALSE);
        SetRecordingPreparing(FALSE);
        m_strRecordingTitle.Empty();
        st.block.reset();
        refresh();
        return;
    }
    // 16.
    m_strRecordingTitle = CCoreTools::GetGUID();
    // The title comes from the programme data read in step 11, so the text shown for the block
    // names the running event, or the channel if there is none. The block is taken before the
    // recording is marked as running.
    st.block = std::make_unique<CShutdownBlockReason>(FrameHwnd(m_pMainFrame), EndSessionReason(RunningTitle(channel)));
    SetRecordingRunning(TRUE);
    SetRecordingPending(FALSE);
    SetRecordingPreparing(FALSE);
    // The local network guard ends with this function, while this one lives in the recording state
    // until StopPluginRecord resets it.
    st.lamp = std::make_unique<CQanvisNGNetwork>(this);
    ShowRecordingLED(TRUE);
    // Switched on only after a successful start, so that the failure exits above have nothing to
    // take back. StopPluginRecord switches it off.
    EnableRecordingStatistics(TRUE);
    if (m_pMainFrame) {
        m_pMainFrame->StartRecordingAnimation();
        if (const HWND hFrame = FrameHwnd(m_pMainFrame)) ::PostMessage(hFrame, WM_IDLEUPDATECMDUI, 0, 0);
    }
    CheckRecordingGrabberAlive();
}
