// The live-TV window's player settings (A/V sync, deinterlacing, renderer and colour format),
// kept as the registry archive "SETTINGS\MiniTV" below the application key.
#pragma once

#include "WinTypes.h"

class AFX_EXT_CLASS CNuvPipconf {
public:
    static const TCHAR szRegistryLocation[];  // "SETTINGS\MiniTV"

    // As CReceiverSettings: TRUE when read or nothing is stored; a damaged archive gives the
    // defaults and FALSE, a store that failed FALSE with the values unchanged.
    BOOL LoadSettings(LPCTSTR lpszPath = szRegistryLocation);
    BOOL SaveSettings(LPCTSTR lpszPath = szRegistryLocation);

    BOOL GetAvSync() const { return m_data.avSync; }
    void SetAVSync(BOOL on) { m_data.avSync = on; }
    // 0 none, 1 duplicate, 2 blend, 3 median, 4 edge detect, 5 median threshold, 6 Cavt.
    int GetDeinterlaceMode() const { return m_data.deinterlaceMode; }
    void SetDeinterlaceMode(int mode) { m_data.deinterlaceMode = mode; }
    // A colour format of the player (0 to 14), or one of the two values below.
    int GetColorFormat() const { return m_data.colorFormat; }
    void SetColorFormat(int format) { m_data.colorFormat = format; }
    // Milliseconds the player waits before it resynchronises audio and video.
    DWORD GetAvSyncTimeout() const { return m_data.avSyncTimeout; }
    void SetAvSyncTimeout(DWORD ms) { m_data.avSyncTimeout = ms; }

    // Colour-format values that are no player format: the GDI renderer, and DirectX with the
    // format detected automatically.
    static int GetValueRGB_GDI() { return 100; }
    static int GetValueRGB_AUTO() { return 101; }
    static BOOL IsRGB_GDI(int format) { return format == GetValueRGB_GDI(); }
    static BOOL IsRGB_AUTO(int format) { return format == GetValueRGB_AUTO(); }

private:
    struct Data {
        BOOL avSync = TRUE;
        int deinterlaceMode = 0;
        int colorFormat = 100;  // GDI
        DWORD avSyncTimeout = 2500;
    };
    Data m_data;
};
