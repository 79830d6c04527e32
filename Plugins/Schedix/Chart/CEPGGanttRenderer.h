// Draws the bars of the programme guide chart: the kit's bar, the recording mark of a planned
// event and the title.
#pragma once

#include "KitGantt.h"

class AFX_EXT_CLASS CEPGGanttRenderer : public CBCGPGanttRenderer {
public:
    static constexpr UINT kRecordMarkImage = 4207;
    void DrawBar(CBCGPGanttDrawContext& ctx) override;
};
