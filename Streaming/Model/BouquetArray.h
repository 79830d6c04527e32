// The receiver's bouquet list: a locked list that owns its bouquets.
#pragma once

#include "Bouquet.h"

class CNHttpReader;

class AFX_EXT_CLASS CBouquetArray : public CSyncArray<CBouquet*, CBouquet*> {
    DECLARE_SERIAL(CBouquetArray)

public:
    CBouquetArray();
    CBouquetArray(const CBouquetArray& src);
    CBouquetArray(CBouquetArray&& src);
    ~CBouquetArray() override;

    // Deep copy: the own bouquets are deleted, the source's copied (both locks, in CArrayPairLock's order).
    CBouquetArray& operator=(const CBouquetArray& src);
    // Hands the source's bouquets over; the source is left empty.
    CBouquetArray& operator=(CBouquetArray&& src);

    // Deletes every bouquet.
    void RemoveAll() override;

    // First bouquet with exactly this id (case-sensitive).
    CBouquet* FindBouquet(LPCTSTR pszID);
    // The bouquet with this id and favourite index (Fortis groups share their id); without an
    // index, or when none has it, the first with the id.
    CBouquet* FindBouquet(LPCTSTR pszID, LPCTSTR pszFavID);
    int FindBouquetIndex(LPCTSTR pszID);
    // First bouquet with this name, ignoring case.
    CBouquet* FindBouquetByName(LPCTSTR pszName);
    // The first channel with this id in any bouquet, in list order.
    CChannel* FindChannel(LPCTSTR pszChannelID);

    // Swaps the first bouquet with exactly this name with the one before it (bUp 1) or after it
    // (any other value); FALSE when there is no such bouquet or it is already at that end.
    BOOL MoveElementByName(LPCTSTR pszName, int bUp);

    // The first usable channel (CBouquet::FindFirstUsableChannel) of the bouquets in order; a
    // bouquet without channels is first read from the receiver. NULL when none is found or that
    // read fails. The list stays locked meanwhile, receiver requests included.
    CChannel* FindFirstUsableChannel(CNHttpReader* pReader, int bICAM, int bSkipComment);

    BOOL IsChannelAlreadySelected(LPCTSTR pszBouquetID, LPCTSTR pszChannelID, COleDateTime& lastSelected);
    BOOL SetChannelAlreadySelected(LPCTSTR pszBouquetID, LPCTSTR pszChannelID, const COleDateTime& lastSelected);

    // The count, then the bouquet records. Loading appends; an archive error deletes the bouquet
    // being read and is passed on, the bouquets read before it stay.
    void Serialize(CArchive& ar) override;
};
