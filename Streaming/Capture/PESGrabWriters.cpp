// The grabbers' recording writers on their worker threads.
#include "LocalAutoMutex.h"
#include "PESGrab.h"
#include "PESWriter.h"
#include "Trace.h"

namespace {

// Checks the untyped thread argument. It is turned back to CPESGrab* first, since a CObject base
// could lie at another address; IsKindOf then reads the object, so the grabber must still be
// alive. Null or another class gives null, which the routines answer with 0xFFFFFFFF.
CPESGrab* GrabberOf(LPVOID pData)
{
    CObject* pObject = static_cast<CPESGrab*>(pData);
    return pObject && pObject->IsKindOf(RUNTIME_CLASS(CPESGrab)) ? static_cast<CPESGrab*>(pObject) : nullptr;
}

}  // namespace

// The writer gets pointers into the grabber and callbacks that hold this, so the grabber must
// outlive the writer's run.
void CPESGrab::PrepareWriter(CPESWriter& writer)
{
    writer.m_pStreams = &m_Streams;
    writer.m_pPacks = &m_Packs;
    writer.m_nOutBits = m_OutStream;
    writer.m_strFileName = m_strFileName;
    writer.m_ullMaxFileSize = m_ullMaxFileSize;
    writer.m_hStop = GetSignalAbort();
    writer.m_hRunning = m_hRunning;
    writer.m_hDataAvailable = m_signalDataAvailable.GetHandle();
    // A plain pointer to the present reader, valid only as long as that reader lives; the
    // interrupt callback looks at m_pDataReader afresh instead.
    writer.m_pLive = m_pDataReader.get();
    writer.m_fnInterruptLive = [this]() {
        if (m_pDataReader) m_pDataReader->SetInterrupted(TRUE);
    };
    // every file of a titled recording gets its side file
    writer.m_fnSideFile = [this](LPCTSTR pszName) {
        // The result is dropped, so a side file that cannot be saved does not end the recording.
        if (m_PIDInfo.szTitle[0]) CreateAdditionalRecordingInfo(pszName);
    };
    writer.m_fnCount = [this](ULONGLONG n, BOOL bAudio) {
        if (bAudio)
            AddAudioBytes(n);
        else
            AddVideoBytes(n);
    };
    writer.m_fnResetCounters = [this]() { ResetCounters(); };
    writer.m_fnEndExpected = [this]() { return m_bEndRequested.load() ? TRUE : FALSE; };
}

// Opens the first files ahead of the writer's run, so a failure is known as a start failure. The
// writer is kept for the Generate method, whose own call of OpenFirstFiles then returns at once;
// kind must therefore fit the method that runs later.
BOOL CPESGrab::PrepareRecordingFiles(int kind)
{
    m_pWriter = std::make_unique<CPESWriter>();
    PrepareWriter(*m_pWriter);
    if (m_pWriter->OpenFirstFiles(static_cast<CPESWriter::Kind>(kind))) return TRUE;
    CTRACE(CTRACE_LEVEL_FAILURE, u"CPESGrab::StartRecord: Can't open output file, abort...");
    m_nStartFailure = START_FAILURE_OUTPUT;
    m_pWriter.reset();
    return FALSE;
}


// Without a prepared writer a local one is set up, which opens its files itself.
UINT CPESGrab::GenerateProgramStream()
{
    if (m_pWriter) return m_pWriter->GenerateProgramStream();
    CPESWriter writer;
    PrepareWriter(writer);
    return writer.GenerateProgramStream();
}

UINT CPESGrab::GenerateProgramStreamMPV()
{
    if (m_pWriter) return m_pWriter->GenerateProgramStreamMPV();
    CPESWriter writer;
    PrepareWriter(writer);
    return writer.GenerateProgramStreamMPV();
}

UINT CPESGrab::GenerateRawAudio()
{
    if (m_pWriter) return m_pWriter->GenerateRawAudio();
    CPESWriter writer;
    PrepareWriter(writer);
    return writer.GenerateRawAudio();
}

UINT CPESGrab::GenerateProgramStreamRoutine(LPVOID pData)
{
    CPESGrab* pGrab = GrabberOf(pData);
    return pGrab ? pGrab->GenerateProgramStream() : 0xFFFFFFFF;
}

UINT CPESGrab::GenerateProgramStreamMPVRoutine(LPVOID pData)
{
    CPESGrab* pGrab = GrabberOf(pData);
    return pGrab ? pGrab->GenerateProgramStreamMPV() : 0xFFFFFFFF;
}

UINT CPESGrab::GenerateRawAudioRoutine(LPVOID pData)
{
    CPESGrab* pGrab = GrabberOf(pData);
    return pGrab ? pGrab->GenerateRawAudio() : 0xFFFFFFFF;
}
