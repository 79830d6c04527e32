/*
 * Builds a new CNHttpReader from what the view's getters answer during the call and hands its
 * ownership to the caller; the time-outs and the abort signal pass through unchanged.
 */
#include "NuvReceiverClient.h"

std::unique_ptr<CNHttpReader> NuvNewReceiverClient(const INuvPluginView& view, DWORD dwConnectTimeout,
                                                   DWORD dwReceiveTimeout, HSIGNAL hAbortSignal)
{
    // Before the first SetBaseParam the getters answer 0, FALSE or empty, so a client made that
    // early has no address or port.
    const CString user = view.GetHttpUser();
    const CString password = view.GetHttpPWD();
    const CString proxyUser = view.GetProxyUser();
    const CString proxyPassword = view.GetProxyPWD();
    const CString pin = view.GetPINCode();
    return std::make_unique<CNHttpReader>(view.GetMainFrame(), view.GetReceiverIP(), view.IsWEBIfProtocolHttps(),
                                          view.GetHttpPort(), user, password, view.IsUseProxy(), proxyUser,
                                          proxyPassword, view.GetProxyIP(), view.GetProxyPort(), pin, dwConnectTimeout,
                                          dwReceiveTimeout, hAbortSignal);
}
