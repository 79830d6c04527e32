// CPIDArray: the owning, thread-safe list of the PIDs of one channel. Entry 0 is the main
// stream (video on a TV channel, the audio on a radio channel). Besides look-ups by kind it
// picks the set of PIDs to grab for one recording or live stream. Every operation holds the
// list's lock for its whole run.
#pragma once

#include "PID.h"
#include "SyncArray.h"

class AFX_EXT_CLASS CPIDArray : public CSyncArray<CPID*, CPID*> {
    DECLARE_SERIAL(CPIDArray)

public:
    CPIDArray();
    // Deep copies: the target gets its own copies of the source's entries.
    CPIDArray(const CPIDArray& src);
    CPIDArray& operator=(const CPIDArray& src);
    ~CPIDArray() override;

    // Deletes the entries, then empties the list.
    void RemoveAll() override;

    // The first matching entry in list order, else NULL.
    CPID* FindPCR() const;
    CPID* FindPMT() const;
    CPID* FindByID(UINT nPID) const;
    CPID* FindDigitalAudio() const;
    CPID* FindOriginal() const;
    // The stereo track; failing that, with more than one entry that is not all AC3, entry 1.
    CPID* FindStereo() const;
    // The entry that shows an HD channel: one named "HD", or the video entry when all audio is AC3.
    CPID* FindHD() const;

    BOOL IsPCR(UINT nPID) const;
    BOOL IsPMT(UINT nPID) const;

    // Each deletes and takes out the first matching entry; FALSE when there is none.
    BOOL RemovePMT();
    BOOL RemovePCR();
    BOOL RemoveVTXT();
    BOOL RemoveByPID(UINT nPID);

    // Entries that are neither PCR, PMT nor teletext.
    int GetAVCount() const;
    // Exactly one audio entry and no video.
    BOOL IsRadio() const;

    // The PIDs as "0x%04x" joined by the separator: with bPMTFirst 1 the PMT first, then every
    // entry that is neither PMT nor PCR.
    void ToHexString(CString& strOut, int bPMTFirst, TCHAR cSeparator) const;

    // The grab-set builders. Each empties the output (except where an early FALSE leaves it
    // untouched), appends copies of the chosen entries starting with entry 0, and copies the
    // chosen audio entry into selected.
    BOOL BuildGrabArrayOriginal(CPIDArray& output, CPID& selected, int bAddPMT) const;
    BOOL BuildGrabArrayStereo(CPIDArray& output, CPID& selected, int bFirstIsAudio, int bAddPMT) const;
    BOOL BuildGrabArrayAC3(CPIDArray& output, CPID& selected, int bAddPMT) const;
    BOOL BuildGrabArrayAllAudio(CPIDArray& output, CPID& selected, int bSkipVideo, int bAddPMT) const;

    // The count as an int32, then each entry's CPID form. Loading appends to the list; an entry
    // that cannot be read ends the load with the archive's exception (traced), keeping only the
    // entries read in full.
    void Serialize(CArchive& ar) override;
    virtual void Dump();

private:
    template <class Match> CPID* FindFirst(Match match) const;
    template <class Match> BOOL RemoveFirst(Match match);
    // Appends a copy of the entry (nothing for NULL).
    void AddCopy(const CPID* pPID);
};
