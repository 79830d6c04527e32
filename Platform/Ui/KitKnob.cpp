/*
 * Turns mouse and wheel input on a round dial into gauge values and paints the result. Input goes
 * from KnobWidget to SendTrack, which lets the parent change the value in a record, and from there
 * to SetValue, which clamps it and asks for a repaint. The gauge object holds the scale, the
 * coloured ranges and the value; the widget reads them again at each paint and keeps no copy.
 * AngleOf and ValueAt convert between values and angles and must stay inverse to each other, or
 * the pointer would not follow the mouse.
 */
#include "KitKnob.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "private/UiPrivate.h"

// These ids are known only at run time, so a window procedure has to compare them with if; they
// cannot be case labels.
const UINT BCGM_ON_GAUGE_START_TRACK = RegisterWindowMessage(u"BCGM_ON_GAUGE_START_TRACK");
const UINT BCGM_ON_GAUGE_TRACK = RegisterWindowMessage(u"BCGM_ON_GAUGE_TRACK");
const UINT BCGM_ON_GAUGE_FINISH_TRACK = RegisterWindowMessage(u"BCGM_ON_GAUGE_FINISH_TRACK");

IMPLEMENT_DYNAMIC(CBCGPKnobCtrl, CWnd)

namespace {
// The scale runs clockwise over 270 degrees with its gap at the bottom.
constexpr double kStartAngle = 225.0;  // degrees, counter-clockwise from 3 o'clock (Qt's sense)
constexpr double kSweep = 270.0;

// Red is taken from bits 16 to 23, the reverse of a COLORREF: 0xFF8000 gives red 255, green 128,
// blue 0. The two opacities multiply, so 0.5 and 0.5 give 0.25.
QColor ColorOf(const CBCGPColor& c, double opacity)
{
    const DWORD rgb = c.GetRGB();
    QColor q((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    q.setAlphaF(std::clamp(c.GetOpacity() * opacity, 0.0, 1.0));
    return q;
}
}  // namespace

void CBCGPKnob::SetRange(double dblStart, double dblFinish, int)
{
    // The ends may come in either order. They are sorted first because std::clamp needs low <=
    // high; a value of 80 under a new range of 0 to 50 becomes 50.
    m_dblStart = std::min(dblStart, dblFinish);
    m_dblFinish = std::max(dblStart, dblFinish);
    m_dblValue = std::clamp(m_dblValue, m_dblStart, m_dblFinish);
}

void CBCGPKnob::AddColoredRange(double dblStart, double dblFinish, const CBCGPBrush& brush, const CBCGPBrush&, int,
                                double dblWidth)
{
    m_ranges.push_back({dblStart, dblFinish, dblWidth > 0 ? dblWidth : 4, brush});
}

void CBCGPKnob::SetValue(double dblVal, int, UINT, BOOL bRedraw)
{
    // NaN compares false with both ends, so std::clamp would let it through and the pointer would
    // have no angle.
    if (std::isnan(dblVal)) return;
    m_dblValue = std::clamp(dblVal, m_dblStart, m_dblFinish);
    if (bRedraw) Redraw();
}

double CBCGPKnob::GetValue(int) const { return m_dblValue; }

// Only schedules a paint through update(). Before the control has a widget there is nothing to
// repaint, and the first paint reads the current values anyway.
void CBCGPKnob::Redraw()
{
    m_bDirty = FALSE;
    if (m_pCtrl && m_pCtrl->GetWidget()) m_pCtrl->GetWidget()->update();
}

class KnobWidget : public QWidget {
public:
    KnobWidget(CBCGPKnobCtrl* ctrl, QWidget* parent) : QWidget(parent), m_ctrl(ctrl)
    {
        setFocusPolicy(Qt::StrongFocus);
        setMinimumSize(120, 120);
    }

    QSize sizeHint() const override { return {150, 150}; }

protected:
    // Every event of the widget is handled with its window's resources current.
    bool event(QEvent* e) override
    {
        UiCore::WindowResourceScope resources(this);
        return QWidget::event(e);
    }
    CBCGPKnob& Gauge() const { return *m_ctrl->GetGauge(); }
    QRectF Dial() const
    {
        // Leaves 4 pixels on each side of the shorter dimension: a 150 x 120 widget gets a dial of
        // 112 at (19, 4).
        const double side = std::min(width(), height()) - 8.0;
        return QRectF((width() - side) / 2, (height() - side) / 2, side, side);
    }
    // On a scale of 0 to 100 the value 0 lies at 225 degrees, 50 at 90 (straight up) and 100 at
    // -45. An empty scale puts everything at the start angle, which avoids a division by zero.
    double AngleOf(double value) const
    {
        const CBCGPKnob& g = Gauge();
        const double span = g.m_dblFinish - g.m_dblStart;
        const double f = span > 0 ? (value - g.m_dblStart) / span : 0;
        return kStartAngle - f * kSweep;
    }
    double ValueAt(QPointF pt) const
    {
        const QPointF c = Dial().center();
        // The y difference is negated because widget coordinates grow downwards. On a scale of 0
        // to 100, a point straight above the centre has a = 90, so along = 135, and 135 / 270
        // gives 50. A point at a = -170 gives 395, which wraps to 35.
        double a = std::atan2(-(pt.y() - c.y()), pt.x() - c.x()) * 180.0 / M_PI;  // Qt's sense
        double along = kStartAngle - a;                                           // clockwise from the start
        while (along < 0) along += 360;
        while (along >= 360) along -= 360;
        // The gap at the bottom goes to the nearer end.
        if (along > kSweep) along = along - kSweep < (360 - kSweep) / 2 ? kSweep : 0;
        const CBCGPKnob& g = Gauge();
        return g.m_dblStart + along / kSweep * (g.m_dblFinish - g.m_dblStart);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const CBCGPKnob& g = Gauge();
        const QRectF dial = Dial();
        const QPointF c = dial.center();
        const double r = dial.width() / 2;

        for (const auto& range : g.m_ranges) {
            const double w = range.width;
            // A pen is centred on its path, so the arc is moved in by half the width to keep the
            // band's outer edge on the dial.
            const QRectF band = dial.adjusted(w / 2, w / 2, -w / 2, -w / 2);
            const double a0 = AngleOf(range.start), a1 = AngleOf(range.finish);
            // A conical gradient runs counter-clockwise, so it begins at the range's finish and
            // reaches the start at (a0 - a1) / 360. A range of 50 to 100 on a scale of 0 to 100
            // has a0 = 90 and a1 = -45, which puts the second stop at 0.375.
            QConicalGradient grad(c, a1);
            grad.setColorAt(0, ColorOf(range.brush.GetGradientColor().IsEmpty() ? range.brush.GetColor()
                                                                                : range.brush.GetGradientColor(),
                                       range.brush.GetOpacity()));
            grad.setColorAt(std::clamp((a0 - a1) / 360.0, 0.0, 1.0), ColorOf(range.brush.GetColor(), 1.0));
            p.setPen(QPen(QBrush(grad), w, Qt::SolidLine, Qt::FlatCap));
            // drawArc counts in sixteenths of a degree, counter-clockwise for a positive span;
            // that same range starts at -720 and spans 2160.
            p.drawArc(band, static_cast<int>(a1 * 16), static_cast<int>((a0 - a1) * 16));
        }

        // Ticks: a long one every step, short ones every major tick-mark step between.
        p.setPen(QPen(palette().color(QPalette::WindowText), 1));
        auto tick = [&](double v, double len) {
            const double a = AngleOf(v) * M_PI / 180.0;
            const QPointF dir(std::cos(a), -std::sin(a));
            p.drawLine(c + dir * (r - 10), c + dir * (r - 10 - len));
        };
        const double span = g.m_dblFinish - g.m_dblStart;
        // The limit of 500 keeps a tiny step from flooding the paint with lines. The 1e-9 saves
        // the last tick when repeated addition overshoots the finish slightly.
        if (span > 0 && g.m_dblMajorStep > 0 && span / g.m_dblMajorStep <= 500)
            for (double v = g.m_dblStart; v <= g.m_dblFinish + 1e-9; v += g.m_dblMajorStep) tick(v, 3);
        if (span > 0 && g.m_dblStep > 0 && span / g.m_dblStep <= 500)
            for (double v = g.m_dblStart; v <= g.m_dblFinish + 1e-9; v += g.m_dblStep) tick(v, 7);

        // The knob and its pointer.
        const double kr = r * 0.55;
        QRadialGradient face(c - QPointF(kr / 3, kr / 3), kr * 1.6);
        face.setColorAt(0, palette().color(QPalette::Light));
        face.setColorAt(1, palette().color(QPalette::Mid));
        p.setPen(QPen(palette().color(QPalette::Dark), 1));
        p.setBrush(face);
        p.drawEllipse(c, kr, kr);
        const double a = AngleOf(g.m_dblValue) * M_PI / 180.0;
        const QPointF dir(std::cos(a), -std::sin(a));
        p.setPen(QPen(palette().color(QPalette::Highlight), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + dir * (kr * 0.3), c + dir * (kr * 0.9));
        p.setPen(palette().color(QPalette::WindowText));
        // The number sits under the knob, in the gap of the scale. The cast drops the fraction, so
        // 49.9 reads 49.
        p.drawText(QRectF(c.x() - r, c.y() + kr, 2 * r, r - kr), Qt::AlignHCenter | Qt::AlignTop,
                   QString::number(static_cast<int>(g.m_dblValue)));
        if (hasFocus()) {
            p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(c, kr + 2, kr + 2);
        }
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
        m_tracking = true;
        m_ctrl->SendTrack(BCGM_ON_GAUGE_START_TRACK, ValueAt(e->position()));
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (m_tracking) m_ctrl->SendTrack(BCGM_ON_GAUGE_TRACK, ValueAt(e->position()));
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (!m_tracking) return QWidget::mouseReleaseEvent(e);
        m_tracking = false;
        m_ctrl->SendTrack(BCGM_ON_GAUGE_FINISH_TRACK, ValueAt(e->position()));
    }
    void wheelEvent(QWheelEvent* e) override
    {
        // One wheel notch is 120 units. Two notches with a major step of 10 move the value by 20;
        // a delta below 120 gives 0 steps and changes nothing.
        const int steps = e->angleDelta().y() / 120;
        if (!steps) return;
        m_ctrl->TrackTo(Gauge().m_dblValue + steps * std::max(Gauge().m_dblMajorStep, 1.0));
    }

private:
    CBCGPKnobCtrl* m_ctrl;
    // True from a left press until the release, so moves that did not begin with a left press send
    // nothing.
    bool m_tracking = false;
};

CBCGPKnobCtrl::CBCGPKnobCtrl() { m_gauge.m_pCtrl = this; }

BOOL CBCGPKnobCtrl::Create(const CRect& rect, CWnd* pParentWnd, UINT nID, DWORD dwStyle)
{
    return CWnd::Create(nullptr, nullptr, dwStyle, rect, pParentWnd, nID);
}

QWidget* CBCGPKnobCtrl::CreateWidget(QWidget* parent, DWORD) { return new KnobWidget(this, parent); }

double CBCGPKnobCtrl::SendTrack(UINT nMessage, double dblValue)
{
    // The record lives on this stack frame, so the parent may use the pointer only while it
    // handles the message.
    CBCGPGaugeTrackingData data;
    data.m_pGauge = &m_gauge;
    data.m_dblValue = std::clamp(dblValue, m_gauge.m_dblStart, m_gauge.m_dblFinish);
    // Copied before the message goes out, because this object's members must not be read once the
    // handler has closed the window.
    const HWND self = m_hWnd;
    if (CWnd* parent = GetParent())
        parent->SendMessage(nMessage, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&data));
    // The handler may have closed the popup that holds the knob.
    if (!::IsWindow(self)) return data.m_dblValue;
    m_gauge.SetValue(data.m_dblValue, 0, 0, TRUE);
    return data.m_dblValue;
}

// Each of the three messages starts again from dblValue, not from what the previous handler left.
// The window is checked between them because a handler may close it.
void CBCGPKnobCtrl::TrackTo(double dblValue)
{
    const HWND self = m_hWnd;
    SendTrack(BCGM_ON_GAUGE_START_TRACK, dblValue);
    if (::IsWindow(self)) SendTrack(BCGM_ON_GAUGE_TRACK, dblValue);
    if (::IsWindow(self)) SendTrack(BCGM_ON_GAUGE_FINISH_TRACK, dblValue);
}
