// Keeps the children of a window in place when it is resized. Each control, panel or split
// container has an anchor: the sides of its parent area it keeps its distance to. Left and right
// together stretch it horizontally, top and bottom vertically; with neither side of an axis it
// keeps its distance to the left (or top) and its size. A panel groups controls: they are laid
// out inside the panel's area. A split container is made from two placeholder windows (hidden):
// their areas are its two panes with a movable bar between them, side by side when the second
// lies right of the first, else one above the other; panels and containers go into a pane with
// SetParent. The state (the bar positions) is stored with SaveState and read with LoadState
// under the container's name.
//
// Hook the parent once its controls stand where the form places them; names are unique per
// resizer. The parent's area itself is the root, named "_root".
#pragma once

#include <initializer_list>
#include <memory>

#include "CSize.h"
#include "Wnd.h"

#define ANCHOR_LEFT 1u
#define ANCHOR_TOP 2u
#define ANCHOR_RIGHT 4u
#define ANCHOR_BOTTOM 8u
#define ANCHOR_HORIZONTALLY (ANCHOR_LEFT | ANCHOR_RIGHT)
#define ANCHOR_VERTICALLY (ANCHOR_TOP | ANCHOR_BOTTOM)
#define ANCHOR_ALL (ANCHOR_HORIZONTALLY | ANCHOR_VERTICALLY)

struct WndResizerPrivate;

class AFX_EXT_CLASS CWndResizer {
public:
    CWndResizer();
    ~CWndResizer();
    CWndResizer(const CWndResizer&) = delete;
    CWndResizer& operator=(const CWndResizer&) = delete;

    // Follows the parent's size from now on; FALSE without a window or when already hooked.
    BOOL Hook(CWnd* pParent);
    BOOL Unhook();
    BOOL IsHooked() const;

    // The anchor of a control of the parent (by id) or of a panel or container (by name).
    BOOL SetAnchor(UINT uID, UINT uAnchor);
    BOOL SetAnchor(LPCTSTR pszName, UINT uAnchor);
    BOOL GetAnchor(UINT uID, UINT& uAnchor) const;
    BOOL GetAnchor(LPCTSTR pszName, UINT& uAnchor) const;

    // A panel of the parent's controls; its area is the rectangle around them. A control belongs
    // to one panel; FALSE for a name in use, an unknown id or a control already in a panel.
    BOOL CreatePanel(LPCTSTR pszName, std::initializer_list<UINT> ids);
    // A split container from two placeholder windows of the parent.
    BOOL CreateSplitContainer(LPCTSTR pszName, UINT uIDPane1, UINT uIDPane2);
    // Puts a panel or container into a pane (the placeholder's id), where it keeps its margins
    // when it stands inside the placeholder and fills the pane otherwise, or
    // into another panel (by name), where it keeps its place; its anchor becomes ANCHOR_ALL in a pane.
    BOOL SetParent(LPCTSTR pszName, UINT uIDPane);
    BOOL SetParent(LPCTSTR pszName, LPCTSTR pszParentName);
    BOOL SetShowSplitterGrip(LPCTSTR pszName, BOOL bShow);
    // The smallest size of a panel or container; a split bar stops where a pane would get smaller.
    BOOL SetMinimumSize(LPCTSTR pszName, CSize size);
    // The extent of the first pane of a split container, in pixels.
    BOOL SetSplitterPosition(LPCTSTR pszName, int nPosition);
    int GetSplitterPosition(LPCTSTR pszName) const;

    // The bar positions of the container and of every container inside it, below the
    // application's key; FALSE when nothing usable is stored (the positions stay).
    BOOL LoadState(LPCTSTR pszName);
    BOOL SaveState(LPCTSTR pszName);

    // Lays everything out for the parent's current size (the parent's resizes call it).
    void OnResize();
    // The current area of a control, panel or container in the parent's client coordinates.
    BOOL GetRect(LPCTSTR pszName, CRect& rect) const;

private:
    std::unique_ptr<WndResizerPrivate> d;
};
