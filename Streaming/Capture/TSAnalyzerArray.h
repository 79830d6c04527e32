// CTSAnalyzerArray: one analyser per requested PID; the grabber's reader thread feeds it the first
// part of the live transport stream until every requested PID is known.
#pragma once

#include <atomic>

#include <map>
#include <vector>

#include "PIDArray.h"
#include "SyncArray.h"
#include "TSAnalyzer.h"
#include "TSHeader.h"

class AFX_EXT_CLASS CTSAnalyzerArray : public CSyncArray<CTSAnalyzer*, CTSAnalyzer*> {
    DECLARE_DYNAMIC(CTSAnalyzerArray)

public:
    // Payload fed between two analyses.
    static const DWORD m_dwCheckStreams;

    explicit CTSAnalyzerArray(tag_rec_outstream outStream = static_cast<tag_rec_outstream>(0),
                              DWORD dwBufferSize = CTSAnalyzer::TS_ANALYZE_BUFFER_SIZE, HSIGNAL hAbort = nullptr);
    // The array owns its analysers, so it is not copied (two owners would free them twice).
    CTSAnalyzerArray(const CTSAnalyzerArray&) = delete;
    CTSAnalyzerArray& operator=(const CTSAnalyzerArray&) = delete;
    ~CTSAnalyzerArray() override;

    // Hands a block of whole packets to the analysers of the requested PIDs and analyses every
    // analysis step; complete becomes 1 once every requested PID is known. FALSE for a block that
    // is not whole packets, a lost sync or a full analysis buffer (IsOutOfRoom tells the last).
    BOOL FillBuffer(const BYTE* pData, DWORD dwLen, CPIDArray& grabList, int& bComplete);
    // TRUE once an analyser's buffer filled up before its stream was decided.
    BOOL IsOutOfRoom() const { return m_bOutOfRoom ? TRUE : FALSE; }
    // TRUE when every requested PID is analysed (or an HD video was found).
    BOOL Analyze(CPIDArray& grabList);
    BOOL GetValidPIDsFromPIDArray(CPIDArray& grabList, ANALYSE_TS_ARRAY& out);
    BOOL GetValidPIDsFromPIDArray(CPIDArray& grabList, CUIntArray& out);
    BOOL IsHD();
    CTSAnalyzer* FindVideoStream();
    CTSAnalyzer* FindByPID(UINT nPID);
    __int64 GetBytesWritten();
    void ClearAnalyseBuffer();
    void Diagnostics();
    DWORD GetSize() const { return m_dwBufferSize; }
    void SetSize(DWORD dwSize) { m_dwBufferSize = dwSize; }
    void SetStreamType(tag_rec_outstream outStream) { m_OutStream = outStream; }
    // The PID of the channel's PMT when the grab list does not name it: its stream types tell
    // SD from HD video.
    void SetPMTPID(UINT nPID) { m_nPMTPID = nPID; }
    // Deletes every analyser.
    void RemoveAll() override;

protected:
    BOOL IsAudioStreamAvailible();

private:
    // The first analyser for which visit is true, all of them visited under the array lock.
    template <class Visit> CTSAnalyzer* FirstWhere(Visit visit);
    // The analysers behind the grab list's entries as the two GetValidPIDsFromPIDArray forms pick
    // them, in order; FALSE when one is missing (those before it stay in found).
    BOOL CollectValid(CPIDArray& grabList, bool bPlainForm, std::vector<const CTSAnalyzer*>& found);

    // Gives the analyser what the PMT says of its PID, then lets it decide.
    BOOL HintAndFind(CTSAnalyzer& analyzer);
    // TRUE when an entry other than the clock, the PMT or teletext names the PID.
    static BOOL CarriesStream(CPIDArray& grabList, UINT nPID);
    // Reads the stream types of a PMT section that begins in this payload.
    void ReadPMT(const BYTE* pPayload, DWORD dwLen);

    tag_rec_outstream m_OutStream;
    UINT m_nPMTPID = 0xFFFFFFFF;
    std::map<UINT, BYTE> m_streamTypes;  // PID -> stream type of the PMT
    __int64 m_llLastAnalyse = 0;
    std::atomic<bool> m_bOutOfRoom{false};
    DWORD m_dwBufferSize;
    HSIGNAL m_hAbort;
};
