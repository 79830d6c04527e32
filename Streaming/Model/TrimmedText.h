// The model's texts are stored without surrounding blanks (CString::Trim's set). A reader's fresh
// texts rarely have any, so the ends are looked at before the text is trimmed.
#pragma once

#include <utility>

#include "CString.h"

namespace TrimmedText {

inline bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

inline void Trim(CString& field)
{
    const std::u16string& text = field.str();
    if (!text.empty() && (IsBlank(text.front()) || IsBlank(text.back()))) field.Trim();
}

// A null text leaves the field as it is.
inline void Set(CString& field, LPCTSTR text)
{
    if (!text) return;
    field = text;
    Trim(field);
}

inline void Set(CString& field, CString&& text)
{
    field = std::move(text);
    Trim(field);
}

}  // namespace TrimmedText
