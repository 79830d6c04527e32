#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <atomic>
#include <thread>
#include <vector>

#include "CmdUIMapper.h"
#include "GuiTestEnv.h"
#include "NuvGradientHeaderStatic.h"

namespace {

const UINT kZap = 4024, kSubChannels = 4127;

// The plug-in's panel: its update handlers look the host's command state up by id.
class PanelTarget : public CCmdTarget {
public:
    std::vector<CCmdUI*> seen;
    CCmdUI* seenOther = reinterpret_cast<CCmdUI*>(1);
    BOOL enable = TRUE;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnUpdateZap(CCmdUI* pCmdUI)
    {
        seen.push_back(CCmdUIMapper::Lookup(kZap));
        seenOther = CCmdUIMapper::Lookup(kSubChannels);
        pCmdUI->Enable(enable);
    }
};

BEGIN_MESSAGE_MAP(PanelTarget, CCmdTarget)
ON_UPDATE_COMMAND_UI(kZap, OnUpdateZap)
END_MESSAGE_MAP()

// The plug-in control's routing: the host's command-UI object is attached for the call.
BOOL RouteThroughControl(PanelTarget& panel, UINT nID, int nCode, void* pExtra, BOOL* pStateChanged = nullptr)
{
    CCmdUIMapper mapper;
    if (nCode == CN_UPDATE_COMMAND_UI && nID != 0 && pExtra) mapper.Attach(static_cast<CCmdUI*>(pExtra));
    const BOOL r = panel.OnCmdMsg(nID, nCode, pExtra, nullptr);
    if (pStateChanged) *pStateChanged = mapper.IsStateChanged();
    return r;
}

class HostCmdUI : public CCmdUI {
public:
    std::vector<BOOL> enables;
    void Enable(BOOL bOn) override
    {
        enables.push_back(bOn);
        CCmdUI::Enable(bOn);
    }
};

}  // namespace

TEST(CmdUIMapperTest, TheHostsCommandStateIsFoundByIdOnlyDuringTheRouting)
{
    PanelTarget panel;
    HostCmdUI host;
    host.m_nID = kZap;
    BOOL changed = FALSE;
    EXPECT_TRUE(RouteThroughControl(panel, kZap, CN_UPDATE_COMMAND_UI, &host, &changed));
    ASSERT_EQ(panel.seen.size(), 1u);
    EXPECT_EQ(panel.seen[0], &host);
    EXPECT_EQ(panel.seenOther, nullptr);
    EXPECT_TRUE(changed);
    EXPECT_EQ(host.enables, std::vector<BOOL>{TRUE});
    EXPECT_EQ(CCmdUIMapper::Lookup(kZap), nullptr);

    // A command without a state handler: nothing attached is left behind, nothing changed.
    HostCmdUI other;
    other.m_nID = kSubChannels;
    EXPECT_FALSE(RouteThroughControl(panel, kSubChannels, CN_UPDATE_COMMAND_UI, &other, &changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(CCmdUIMapper::Lookup(kSubChannels), nullptr);

    // Nested attachments: the inner one hides the outer only for its own id, and ends first.
    {
        CCmdUIMapper outer(&other);
        {
            CCmdUIMapper inner(&host);
            EXPECT_EQ(CCmdUIMapper::Lookup(kZap), &host);
            EXPECT_EQ(CCmdUIMapper::Lookup(kSubChannels), &other);
            // Another thread routes its own updates and sees none of these.
            std::atomic<CCmdUI*> fromThread{&host};
            std::thread([&] { fromThread = CCmdUIMapper::Lookup(kZap); }).join();
            EXPECT_EQ(fromThread.load(), nullptr);
        }
        EXPECT_EQ(CCmdUIMapper::Lookup(kZap), nullptr);
        EXPECT_EQ(CCmdUIMapper::Lookup(kSubChannels), &other);
    }
    EXPECT_EQ(CCmdUIMapper::Lookup(kSubChannels), nullptr);
}

namespace {
class HeaderOwner : public CWnd {
public:
    std::vector<std::pair<WPARAM, LPARAM>> notes;
    BOOL Open() { return CreateEx(0, nullptr, u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 300, 80), nullptr, 0); }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg LRESULT OnNotify(WPARAM wParam, LPARAM lParam)
    {
        notes.emplace_back(wParam, lParam);
        return 0;
    }
};
BEGIN_MESSAGE_MAP(HeaderOwner, CWnd)
ON_REGISTERED_MESSAGE(WM_GRADIENTSTATIC_NOTIFY, OnNotify)
END_MESSAGE_MAP()
}  // namespace

TEST(GradientHeaderTest, PaintsItsGradientAndTextAndReportsAClick)
{
    AfxUiInitialize();
    HeaderOwner owner;
    ASSERT_TRUE(owner.Open());
    CNuvGradientHeaderStatic header(RGB(40, 60, 120), RGB(240, 240, 240));
    ASSERT_TRUE(header.Create(u"Aufnahme - Liste", WS_CHILD | WS_VISIBLE, CRect(10, 10, 290, 34), &owner, 4062));
    header.SetTextColor(RGB(255, 255, 255));
    AfxPumpMessages(20);
    const QImage img = header.GetWidget()->grab().toImage();
    ASSERT_EQ(img.width(), 280);
    // Ends of the gradient, and white text in its left half (none in the empty right end).
    EXPECT_NEAR(img.pixelColor(1, 1).blue(), 120, 8);
    EXPECT_NEAR(img.pixelColor(278, 1).red(), 240, 8);
    int whiteLeft = 0, whiteRight = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() > 200 && c.green() > 200 && c.blue() > 200) (x < 140 ? whiteLeft : whiteRight)++;
        }
    }
    EXPECT_GT(whiteLeft, 20);
    // The far right of the gradient is light grey itself, not text.
    EXPECT_EQ(img.pixelColor(278, img.height() / 2).red(), img.pixelColor(278, 1).red());

    // The heading text changes with the window text, repainted.
    header.SetWindowText(u"EPG Detail");
    EXPECT_EQ(header.GetWindowText(), CString(u"EPG Detail"));
    SaveScreenshot(header.GetWidget(), "Comvara_gradient_header");

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 10), header.GetWidget()->mapToGlobal(QPointF(20, 10)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 10), header.GetWidget()->mapToGlobal(QPointF(20, 10)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(header.GetWidget(), &press);
    QApplication::sendEvent(header.GetWidget(), &release);
    ASSERT_EQ(owner.notes.size(), 1u);
    EXPECT_EQ(owner.notes[0].first, 4062u);
    EXPECT_EQ(owner.notes[0].second, reinterpret_cast<LPARAM>(header.m_hWnd));
}
