// A receiver client for one operation of a panel, built from the host's settings as the panel's
// plug-in view reads them (main window, address, HTTPS, port, user, password, proxy, PIN).
#pragma once

#include <memory>

#include "NHttpReader.h"
#include "NuvPluginView.h"

// Time-outs in ms; hAbortSignal may be NULL (the operation is then ended only by the quit signal).
AFX_EXT_CLASS std::unique_ptr<CNHttpReader> NuvNewReceiverClient(const INuvPluginView& view, DWORD dwConnectTimeout,
                                                                 DWORD dwReceiveTimeout, HSIGNAL hAbortSignal);
