// The protocol combo: its two items, the exchange in both directions, and a missing control.
#include <gtest/gtest.h>

#include <QComboBox>

#include "ComboBoxHttp.h"
#include "GuiTestEnv.h"
#include "Wnd.h"

TEST(ComboBoxHttp, ExchangesTheProtocolBothWays)
{
    AfxUiInitialize();
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Form", WS_OVERLAPPEDWINDOW, CRect(0, 0, 200, 100), nullptr, 0));
    CComboBoxHttp combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 22), &parent, 1127));
    auto* box = qobject_cast<QComboBox*>(combo.GetWidget());
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), "HTTP");
    EXPECT_EQ(box->itemText(1), "HTTPS");

    // Starts with HTTPS, the second item, so that the exchange has to move the combo to index 1;
    // FALSE copies from the variable to the control.
    _ReceiverWEBIFProtocol value = ReceiverWEBIFProtocolHttps;
    CDataExchange show(&parent, FALSE);
    DDX_HttpProtocol(&show, 1127, value);
    EXPECT_EQ(box->currentIndex(), 1);
    box->setCurrentIndex(0);
    // TRUE reverses the direction: index 0 has to replace the HTTPS that value still holds.
    CDataExchange read(&parent, TRUE);
    DDX_HttpProtocol(&read, 1127, value);
    EXPECT_EQ(value, ReceiverWEBIFProtocolHttp);

    // No such control: reading fails the exchange and leaves the value.
    value = ReceiverWEBIFProtocolHttps;
    bool failed = false;
    try {
        DDX_HttpProtocol(&read, 1128, value);
    } catch (CUserException* e) {
        // MFC exceptions are thrown as pointers, so the handler that ends one has to delete it.
        e->Delete();
        failed = true;
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(value, ReceiverWEBIFProtocolHttps);
    // The child goes before its parent, while the window it belongs to still exists.
    combo.DestroyWindow();
    parent.DestroyWindow();
}
