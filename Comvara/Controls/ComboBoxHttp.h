// The web-interface protocol choice: a combo with "HTTP" (index 0) and "HTTPS" (index 1), and its
// data exchange with a _ReceiverWEBIFProtocol.
#pragma once

#include "DataExchange.h"
#include "NuvComboBox.h"

enum _ReceiverWEBIFProtocol : int {
    ReceiverWEBIFProtocolHttp = 0,
    ReceiverWEBIFProtocolHttps = 1,
};

class AFX_EXT_CLASS CComboBoxHttp : public CNuvComboBox {
    DECLARE_DYNAMIC(CComboBoxHttp)

public:
    CComboBoxHttp() = default;
    // The protocol shown; HTTP while nothing is selected.
    _ReceiverWEBIFProtocol GetProtocol() const;
    void SetProtocol(_ReceiverWEBIFProtocol protocol);

protected:
    // The combo with both items, HTTP selected.
    QWidget* CreateControl(QWidget* parent) override;
};

// Exchanges the protocol with the CComboBoxHttp nIDC of the dialog. A missing control, or another
// kind of window, leaves the value as it is on reading and fails the exchange on saving.
AFX_EXT_CLASS void DDX_HttpProtocol(CDataExchange* pDX, int nIDC, _ReceiverWEBIFProtocol& value);
