// The channels of a bouquet (and the base of the host's channel history): a locked list that owns
// its channels.
#pragma once

#include "Channel.h"

class AFX_EXT_CLASS CChannelArray : public CSyncArray<CChannel*, CChannel*> {
    DECLARE_SERIAL(CChannelArray)

public:
    CChannelArray();
    CChannelArray(const CChannelArray& src);
    CChannelArray(CChannelArray&& src);
    ~CChannelArray() override;

    // Deep copy: the own channels are deleted, the source's copied (both locks, in CArrayPairLock's order).
    CChannelArray& operator=(const CChannelArray& src);
    // Hands the source's channels over; the source is left empty.
    CChannelArray& operator=(CChannelArray&& src);

    // Deletes every channel.
    void RemoveAll() override;

    // First channel with this id, ignoring case.
    CChannel* FindChannel(LPCTSTR pszID);
    // First channel with this name, ignoring case.
    CChannel* FindChannelByName(LPCTSTR pszName);
    // First channel that is not marked.
    CChannel* FindFirstChannel();
    // Marks the first channel with this id (ignoring case); FALSE when there is none.
    BOOL SetMarked(LPCTSTR pszID, int bMarked);
    void UnmarkAll();

    // The channel's last-selected date; TRUE when it is valid. FALSE (date untouched) without such a channel.
    BOOL IsChannelAlreadySelected(LPCTSTR pszID, COleDateTime& lastSelected);
    BOOL SetChannelAlreadySelected(LPCTSTR pszID, const COleDateTime& lastSelected);

    // The count, then the channel records. Loading appends the complete records, drops incomplete
    // ones and stops quietly (traced) at a damaged archive.
    void Serialize(CArchive& ar) override;
};
