// The rows of the programme guide chart, in insertion order. Positions are 1-based indices.
#pragma once

#include "CBGGanttChart.h"

class AFX_EXT_CLASS CEPGItemStorage : public CBGGanttItemStorage {
public:
    explicit CEPGItemStorage(CWnd* pOwner) : CBGGanttItemStorage(pOwner) {}

protected:
    // Beyond the end the array grows to the index, leaving empty entries before it.
    void DoInsert(int nIndex, CBCGPGanttItem* pItem) override;
    // An index outside the array raises the invalid-argument exception.
    void DoSwap(int i, int j) override;
};
