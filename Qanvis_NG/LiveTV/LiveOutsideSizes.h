// CLiveOutsideSizes: what a size the window system gives the live window means, and the axis the
// window's answer goes by (the other axis follows the picture's aspect).
//
// The window manager's drag by hand (its border, Alt + right button) is one state:
// - no drag: a size is a request (another program's, the window manager's maximise or tiling key,
//   a resize by keys), taken by the axis it changes;
// - in a drag, from the first step the window manager announces (its sync request): each step
//   pulls the axis it moves, one that gives the window manager's last size again tells nothing
//   new. A size it does not announce is its own when the other axis is where the last step or the
//   drag's beginning had it: with the pulled axis where the last step left it, the release;
//   otherwise a step it no longer announces (on a busy machine it stops waiting for the window's
//   answers). Any other size ends the drag and is a request;
// - released: the release given again (on a busy machine more than once) tells nothing new; any
//   other size ends the drag's record and is a request; an announced step begins a new drag.
// The program's own size and its last answers tell nothing in any state: the window manager grants
// each in turn, on a busy machine after sizes of its own. A size of the program's own choice ends
// the drag's record.
#pragma once

#include <vector>

#include <QtCore/QSize>

#include "WinTypes.h"

class AFX_EXT_CLASS CLiveOutsideSizes {
public:
    enum class Drag { None, Dragging, Released };
    enum class Axis { Width, Height };
    enum class Reading {
        Answer,  // answered by Pulled()
        Keep,    // the window manager gave its size again at every answer: the window keeps it
    };

    // A size the program set: an answer to a size from outside, or one of its own choice.
    void NoteOwn(const QSize& size, bool answer);
    // The display server has the window at the size the program last set: the window manager took
    // the answer.
    void NoteAnswerTaken() { m_answerTaken = true; }
    // The program's own size or one of its last answers: a size the window system sets that asks
    // nothing and tells nothing of the pull (read no further).
    bool IsOwn(const QSize& size) const;
    // Any other size the window system set: now; before, the window's size before it; step, the
    // window manager announced a step of its drag since the last size read.
    Reading Read(const QSize& now, const QSize& before, bool step);

    Axis Pulled() const { return m_axis; }
    // The program's last size.
    const QSize& Own() const { return m_own; }

private:
    // The drag's record follows a size from outside; true when it tells nothing new of the pull.
    bool FollowDrag(const QSize& now, const QSize& before, bool step, const QSize& last);
    void SetDrag(Drag drag, const QSize& at);

    QSize m_own;
    // The program's answers since its own last choice (the last few).
    std::vector<QSize> m_answers;
    bool m_answerTaken = false;
    // The window manager's size before (a resize keeps the axis not pulled there) and how often in
    // a row it gave it again without taking the answer.
    QSize m_lastOutside;
    int m_repeats = 0;
    Axis m_axis = Axis::Width;
    Drag m_drag = Drag::None;
    // In a drag, the window's size at its beginning and its last step; released, the release.
    QSize m_dragFrom;
    QSize m_dragAt;
};
