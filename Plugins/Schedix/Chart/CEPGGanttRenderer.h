// Draws the bars of the programme guide chart: the kit's bar, the recording mark of a planned
// event and the title.
#pragma once

#include <QFont>
#include <QStaticText>

#include <string>
#include <unordered_map>

#include "KitGantt.h"

class AFX_EXT_CLASS CEPGGanttRenderer : public CBCGPGanttRenderer {
public:
    static constexpr UINT kRecordMarkImage = 4207;
    void DrawBar(CBCGPGanttDrawContext& ctx) override;

private:
    // The title laid out in the font, from a bounded cache.
    const QStaticText& LaidOut(const CString& text, const QFont& font);
    std::unordered_map<std::u16string, QStaticText> m_texts;
    QFont m_font;
};
