#include "LiveOutsideSizes.h"

#include <algorithm>

#include "Trace.h"

void CLiveOutsideSizes::NoteOwn(const QSize& size, bool answer)
{
    m_own = size;
    if (answer) {
        m_answers.push_back(size);
        if (m_answers.size() > 4) m_answers.erase(m_answers.begin());
        return;
    }
    // A size of the program's own choice starts afresh.
    m_lastOutside = QSize();
    m_answers.clear();
    SetDrag(Drag::None, size);
}

bool CLiveOutsideSizes::IsOwn(const QSize& size) const
{
    // Already a size the program chose for the aspect; its newer answer follows (the window
    // manager grants in order), and the window manager's own sizes tell the pull.
    return size == m_own || std::find(m_answers.begin(), m_answers.end(), size) != m_answers.end();
}

CLiveOutsideSizes::Reading CLiveOutsideSizes::Read(const QSize& now, const QSize& before, bool step)
{
    const QSize last = m_lastOutside;
    const bool nothingNew = FollowDrag(now, before, step, last);
    // A window manager that answers each answer with its size again (never taking one) is given
    // it after a few; the same size asked again after an answer was taken is a new request.
    const bool repeated = now == last && !m_answerTaken;
    if (repeated) {
        if (++m_repeats > 3) return Reading::Keep;
    } else {
        m_repeats = 0;
    }
    m_lastOutside = now;
    m_answerTaken = false;
    if (nothingNew) return Reading::Answer;
    // As the border would size it: by the axis pulled. A size that differs from the window's own in
    // one axis alone was pulled along that one, even back to a size asked before. Otherwise the
    // pulled axis is the one that left both the window's size and the window manager's last size
    // (a resize by the window manager keeps the other axis where the pull started, however often
    // the program answered since; a repeated size tells nothing new); a pull along both goes by the
    // width; a size that tells nothing keeps the axis of the last.
    const bool otherWidth = now.width() != before.width(), otherHeight = now.height() != before.height();
    const bool oneAxis = !repeated && otherWidth != otherHeight;
    bool newWidth = otherWidth && (oneAxis || now.width() != last.width());
    bool newHeight = otherHeight && (oneAxis || now.height() != last.height());
    // In a drag, an axis back where the drag began is not the one pulled: on a busy machine the
    // window manager's last step may have carried the window's answer in that axis.
    if (newWidth && newHeight && m_drag == Drag::Dragging) {
        const bool widthAtStart = now.width() == m_dragFrom.width(),
                   heightAtStart = now.height() == m_dragFrom.height();
        if (widthAtStart != heightAtStart) (widthAtStart ? newWidth : newHeight) = false;
    }
    if (newWidth != newHeight) m_axis = newHeight ? Axis::Height : Axis::Width;
    else if (newWidth) m_axis = Axis::Width;
    return Reading::Answer;
}

bool CLiveOutsideSizes::FollowDrag(const QSize& now, const QSize& before, bool step, const QSize& last)
{
    if (step) {
        if (m_drag != Drag::Dragging) m_dragFrom = before;
        SetDrag(Drag::Dragging, now);
        // On a busy machine the window manager announces a step whose move it has not taken yet.
        return now == last;
    }
    const bool byHeight = m_axis == Axis::Height;
    const auto pulled = [byHeight](const QSize& s) { return byHeight ? s.height() : s.width(); };
    const auto other = [byHeight](const QSize& s) { return byHeight ? s.width() : s.height(); };
    // The window manager keeps the other axis where the drag began; on a busy machine the last
    // step seen may have had the window's answer there.
    if (m_drag == Drag::Dragging && (other(now) == other(m_dragAt) || other(now) == other(m_dragFrom))) {
        if (pulled(now) != pulled(m_dragAt)) {
            SetDrag(Drag::Dragging, now);  // a step no longer announced
            return false;
        }
        SetDrag(Drag::Released, now);
        return true;
    }
    if (m_drag == Drag::Released && now == m_dragAt) return true;
    SetDrag(Drag::None, now);
    return false;
}

void CLiveOutsideSizes::SetDrag(Drag drag, const QSize& at)
{
    if (drag != m_drag) {
        static const char16_t* const names[] = {u"none", u"dragging", u"released"};
        CTRACE(CTRACE_LEVEL_DUMP, u"CLiveOutsideSizes: drag %s at %dx%d", names[static_cast<int>(drag)], at.width(),
               at.height());
    }
    m_drag = drag;
    m_dragAt = at;
}
