/*
 * Resolves a channel to a logo picture read from a folder and keeps each result, hits and misses
 * alike, in one owning list. GetPIconImage asks that list first, then has LoadImageW search the
 * folder under the logo name and after that under the channel name. Just the second search leaves
 * a placeholder, which later answers for the channel without a new look at the folder. The shared
 * unknown image stands in for a miss and lies outside the list, so Reset does not free it. Nothing
 * on this path loads its picture: LoadLocalImages has to run for that.
 */
#include "PIconImageCache.h"

#include <dirent.h>

#include <vector>

#include "CBGLocalResource.h"
#include "CoreTools.h"
#include "File.h"
#include "Resources.h"
#include "Trace.h"

CPIconImage CPIconImageCache::m_ImageUnknown;
CPIconImage CPIconImageCache::m_ImageComment;
const TCHAR* const CPIconImageCache::m_pszDEFAULTNAME = u"UNKNOWN_IMAGE";
const TCHAR* const CPIconImageCache::m_pszCOMMENTNAME = u"COMMENT_IMAGE";
int CPIconImageCache::m_bLocalImages = 0;

namespace {
enum { IDB_PICON_UNKNOWN = 2001, IDB_PICON_COMMENT = 2002 };

bool IsSeparator(TCHAR c) { return c == u'\\' || c == u'/'; }

// The length test keeps the index below from going negative: alpha.PNG (9) against .png (4)
// compares characters 5 to 8. An empty suffix fits every text.
bool EndsWithNoCase(const CString& text, const CString& suffix)
{
    const int n = text.GetLength(), m = suffix.GetLength();
    if (m > n) return false;
    for (int i = 0; i < m; ++i)
        if (TextConv::FoldCase(text[n - m + i]) != TextConv::FoldCase(suffix[i])) return false;
    return true;
}

// Every occurrence of `what` taken out, ignoring case (alpha.PNG has the title alpha).
CString RemoveNoCase(const CString& text, const CString& what)
{
    // An empty `what` would not move `from` forward, and the loop below could run forever.
    if (what.IsEmpty()) return text;
    CString lowerText(text), lowerWhat(what), out;
    lowerText.MakeLower();
    lowerWhat.MakeLower();
    int from = 0;
    // Positions found in the lowered copy are used on the original, which relies on lowering
    // keeping the length.
    for (int at; (at = lowerText.Find(lowerWhat, from)) >= 0; from = at + what.GetLength()) out += text.Mid(from, at - from);
    out += text.Mid(from);
    return out;
}

CString WithoutBlanks(const CString& text)
{
    CString out(text);
    out.Remove(u' ');
    return out;
}

// Just the shorter length is compared, from the end: the name Sport fits the title Alpha Sport.
bool TailsMatch(const CString& a, const CString& b)
{
    const int n = a.GetLength() < b.GetLength() ? a.GetLength() : b.GetLength();
    return _tcsrevincmp(a, b, static_cast<size_t>(n)) == 0;
}

// The folder's entries whose names end in the suffix, in the order the file system lists them.
// Names are compared in code, never handed to the system as a pattern, so wildcards and
// separators in a channel name find nothing outside the folder.
std::vector<CString> ListMatches(const CString& folder, const CString& suffix)
{
    std::vector<CString> found;
    DIR* dir = opendir(AfxNativePath(folder).c_str());
    if (!dir) {
        CTRACE(8, u"CPIconImageCache::LoadImageW: folder %s cannot be listed", folder);
        return found;
    }
    while (const dirent* entry = readdir(dir)) {
        const CString name(entry->d_name);
        if (name == u"." || name == u"..") continue;
        if (name.Find(u'\\') >= 0) continue;  // would be taken as a separator
        if (EndsWithNoCase(name, suffix)) found.push_back(name);
    }
    closedir(dir);
    return found;
}
}  // namespace

CPIconImageCache::CPIconImageCache(LPCTSTR lpszCachePath, LPCTSTR lpszExtension) : m_bCachePathEnabled(0)
{
    if (lpszCachePath) {
        m_strCachePath = lpszCachePath;
    } else {
        m_strCachePath = CCoreTools::GetAppPath(nullptr);
        m_strCachePath += u"PIcon";
    }
    // LoadImageW appends the bare file name to this path, so it must end in a separator; either
    // kind counts.
    if (!m_strCachePath.IsEmpty() && !IsSeparator(m_strCachePath[m_strCachePath.GetLength() - 1])) m_strCachePath += u'\\';
    m_bCachePathEnabled = CCoreTools::FileExist(m_strCachePath);
    if (lpszExtension) m_strExtension = lpszExtension;
}

CPIconImageCache::~CPIconImageCache() = default;

CPIconImage* CPIconImageCache::GetPIconImage(LPCTSTR lpszChannelName, LPCTSTR lpszPIconName)
{
    if (!lpszChannelName || !m_bCachePathEnabled) return nullptr;
    const CString channel(lpszChannelName);
    if (channel == DOT || channel == DOTDOT) return nullptr;
    // An entry that is not loaded is the placeholder of an earlier miss. As FindImage falls back
    // to the channel name, it also answers when a new logo name comes with the channel, until
    // Reset.
    if (CPIconImage* cached = m_arrImages.FindImage(lpszChannelName, lpszPIconName))
        return cached->IsLoaded() ? cached : &m_ImageUnknown;
    // No placeholder here, or a miss would be remembered before the channel name was tried.
    CPIconImage* image = LoadImageW(lpszPIconName, 0);
    if (image && image != &m_ImageUnknown) return image;
    return LoadImageW(lpszChannelName, 1);
}

CPIconImage* CPIconImageCache::LoadImageW(LPCTSTR lpszName, int bPlaceholder)
{
    if (!lpszName) return nullptr;
    const CString name(lpszName);
    // An empty name would take any logo of the folder.
    if (!name.IsEmpty()) {
        const std::vector<CString> files = ListMatches(m_strCachePath, name + m_strExtension);
        for (int pass = 0; pass < 2; ++pass) {
            for (const CString& file : files) {
                bool match;
                if (pass == 0) {
                    const CString title = RemoveNoCase(file, m_strExtension);
                    match = TailsMatch(name, title) || TailsMatch(WithoutBlanks(name), WithoutBlanks(title));
                } else {
                    match = TailsMatch(name, file);
                }
                if (!match) continue;
                // The list becomes the owner on Add. A file that fails to load is deleted here and
                // the search goes on with the next one.
                CPIconImage* image = new CPIconImage;
                if (image->LoadFromFile(m_strCachePath + file, lpszName)) {
                    m_arrImages.Add(image);
                    return image;
                }
                CTRACE(8, u"CPIconImageCache::LoadImageW: %s is no PNG picture", file);
                delete image;
            }
        }
    }
    if (!bPlaceholder) return nullptr;
    CPIconImage* placeholder = new CPIconImage;
    placeholder->SetName(lpszName);
    m_arrImages.Add(placeholder);
    return &m_ImageUnknown;
}

void CPIconImageCache::Reset() { m_arrImages.RemoveAll(); }

int CPIconImageCache::LoadLocalImages()
{
    if (m_bLocalImages) return m_bLocalImages;
    // Set before loading, so a failed load is not tried again.
    m_bLocalImages = 1;
    CBGLocalResource guard(ThisModuleResourceHandle());
    if (m_pszDEFAULTNAME && !m_ImageUnknown.Load(IDB_PICON_UNKNOWN, m_pszDEFAULTNAME))
        CTRACE(u"CPIconImageCache::LoadLocalImages: resource %d cannot be loaded", static_cast<int>(IDB_PICON_UNKNOWN));
    if (m_pszCOMMENTNAME && !m_ImageComment.Load(IDB_PICON_COMMENT, m_pszCOMMENTNAME))
        CTRACE(u"CPIconImageCache::LoadLocalImages: resource %d cannot be loaded", static_cast<int>(IDB_PICON_COMMENT));
    return m_bLocalImages;
}
