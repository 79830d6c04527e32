// The entries of the softcam monitor: one per connected client or reader, one per log line; their
// owning, locked array; and the cache of programme names the channel column is looked up in.
#pragma once

#include "CString.h"
#include "Collections.h"
#include "Object.h"
#include "SignalMutex.h"

class CMonitorInfo : public CObject {
    DECLARE_DYNAMIC(CMonitorInfo)

public:
    enum {
        FIELD_COUNT = 16,
        FIELD_PID = 0,
        FIELD_TYPE = 1,
        FIELD_USER = 3,
        FIELD_AU = 4,
        FIELD_IP = 6,
        FIELD_PORT = 7,
        FIELD_DATE = 9,
        FIELD_TIME = 10,
        FIELD_SERVICE = 12,
        FIELD_CHANNEL = 13,
        FIELD_LOG = 15
    };

    // Loads the programme names when the cache is still empty.
    CMonitorInfo();
    CMonitorInfo(const CMonitorInfo& src);
    CMonitorInfo& operator=(const CMonitorInfo& src);

    // Field 10 gets "0" for a leading blank, field 13 the programme name looked up from the text,
    // field 15 the text trimmed; the others the text as it stands. Out-of-range indexes are ignored.
    void SetField(int nField, const CString& text);
    CString GetField(int nField) const;
    void SetLogText(const CString& text) { SetField(FIELD_LOG, text); }
    void SetLogText(const char* text);
    BOOL HasLogText() const { return !m_fields[FIELD_LOG].IsEmpty(); }
    // "Client", "Monitor", "Resover", "Proxy", "Reader", "Server" by the first character of
    // field 1; "Logger" for anything else.
    CString GetTypeName() const;
    // Field 13 from a raw service text (see the names file).
    void LookupProgrammName(const CString& text);

    // Parses a client line ("[I...]" then 15 fields, each ended by "|"); FALSE when it has no "]"
    // or fewer than 15 fields.
    BOOL ParseClientLine(const char* line, int nLength);

    // ---- the programme-names cache (process-wide) ----
    // The names text: the file "Plugins/Tools/ProgrammNames.txt" below the program's folder, a
    // UTF-16LE text of "key:name" lines. A missing file is not looked for again; an empty one is.
    static CString LoadProgrammNames();
    // Tests: another folder in place of the program's, and the cache back to its first state.
    static void SetProgramFolder(LPCTSTR lpszFolder);
    static void ResetProgrammNames();

private:
    CString m_fields[FIELD_COUNT];
};

// Owns its entries; every access takes the array's own re-entrant lock.
class CMonitorInfoArray : public CObject {
    DECLARE_DYNAMIC(CMonitorInfoArray)

public:
    CMonitorInfoArray() = default;
    CMonitorInfoArray(const CMonitorInfoArray& src);
    CMonitorInfoArray& operator=(const CMonitorInfoArray& src);
    ~CMonitorInfoArray() override;

    int Add(CMonitorInfo* pInfo);
    int GetSize() const;
    // The entry (still the array's), NULL outside the array.
    CMonitorInfo* GetAt(int nIndex) const;
    void RemoveAll();
    // A deep copy on the heap.
    CMonitorInfoArray* Clone() const;
    CSignalMutex* GetMutex() const { return &m_Mutex; }

private:
    void CopyFrom(const CMonitorInfoArray& src);
    CArray<CMonitorInfo*, CMonitorInfo*> m_items;
    mutable CSignalMutex m_Mutex;
};
