/*
 * Offers the two web-interface protocols as combo items and moves the choice between the control
 * and a dialog's variable. The items are added as the Qt control is built, so they exist before
 * any exchange.
 */
#include "ComboBoxHttp.h"

#include <QComboBox>

IMPLEMENT_DYNAMIC(CComboBoxHttp, CNuvComboBox)

QWidget* CComboBoxHttp::CreateControl(QWidget* parent)
{
    QWidget* w = CNuvComboBox::CreateControl(parent);
    if (auto* box = qobject_cast<QComboBox*>(w)) {
        box->addItem(QStringLiteral("HTTP"));
        box->addItem(QStringLiteral("HTTPS"));
        box->setCurrentIndex(0);
    }
    return w;
}

_ReceiverWEBIFProtocol CComboBoxHttp::GetProtocol() const
{
    // With no selection the index is -1, which falls to HTTP like index 0.
    return GetCurSel() == 1 ? ReceiverWEBIFProtocolHttps : ReceiverWEBIFProtocolHttp;
}

void CComboBoxHttp::SetProtocol(_ReceiverWEBIFProtocol protocol)
{
    SetCurSel(protocol == ReceiverWEBIFProtocolHttps ? 1 : 0);
}

void DDX_HttpProtocol(CDataExchange* pDX, int nIDC, _ReceiverWEBIFProtocol& value)
{
    pDX->PrepareCtrl(nIDC);
    auto* box = dynamic_cast<CComboBoxHttp*>(pDX->m_pDlgWnd ? pDX->m_pDlgWnd->GetDlgItem(nIDC) : nullptr);
    // The cast also gives NULL for a window of another class.
    if (!box) {
        if (pDX->m_bSaveAndValidate) pDX->Fail();
        return;
    }
    if (pDX->m_bSaveAndValidate)
        value = box->GetProtocol();
    else
        box->SetProtocol(value);
}
