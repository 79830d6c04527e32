// A host stand-in for the framework tests: serves IRemoteCall, writes down every call with its
// inputs (as short texts: "i:5", "s:text", "null", "d:1.5", "b:<bytes>") and appends the results
// the test scripted for the action behind them.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "BaseParam.h"
#include "CoreComVariant.h"
#include "CoreTools.h"
#include "HandleTable.h"
#include "RemoteCall.h"

// Inputs keep the order of the array and never include the results appended later.
struct RecordedCall {
    int action;
    std::vector<std::string> inputs;
};

// Tests fill results and onCall, pass on the id or the interface, and read the calls afterwards.
class FakeRemoteCall : public IRemoteCall {
public:
    FakeRemoteCall() { id = HandleTable::Register(static_cast<IRemoteCall*>(this), HandleTable::Kind::HostInterface); }
    // Takes the entry out under the same kind, so that the id does not outlive the object.
    ~FakeRemoteCall() { HandleTable::Release(id, HandleTable::Kind::HostInterface); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Only counts: reaching zero deletes nothing, so the owner of the object decides how long it
    // lives.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }

    // Inputs are described first, then the call is recorded, the hook runs and the results go in
    // behind the inputs. With two inputs the first result has index 2.
    HRESULT STDMETHODCALLTYPE RemoteExecute(int nAction, SAFEARRAY** pp) override
    {
        RecordedCall call{nAction, {}};
        const LONG n = *pp ? CCoreTools::GetSafeArrayParamCount(*pp) : 0;
        for (LONG i = 0; i < n; ++i) call.inputs.push_back(Describe(pp, i));
        std::function<void(int)> hook;
        std::vector<CCoreComVariant> answer;
        {
            // Hook and results are copied under the lock and used after it is released. The mutex
            // is not recursive, so a hook that calls Calls() or Clear() would otherwise deadlock.
            std::lock_guard<std::mutex> lk(mutex);
            calls.push_back(call);
            hook = onCall;
            auto it = results.find(nAction);
            if (it != results.end()) answer = it->second;
            else answer = {CCoreComVariant(static_cast<LONG>(1))};
        }
        if (hook) hook(nAction);
        for (const CCoreComVariant& v : answer)
            if (!CCoreTools::AddVariantParamToSafeArray(pp, v)) return E_FAIL;
        return S_OK;
    }

    // Returns a copy, so the caller can go through it while further calls come in.
    std::vector<RecordedCall> Calls()
    {
        std::lock_guard<std::mutex> lk(mutex);
        return calls;
    }
    // Forgets the recorded calls only; scripted results and the hook stay.
    void Clear()
    {
        std::lock_guard<std::mutex> lk(mutex);
        calls.clear();
    }

    static std::string Describe(SAFEARRAY** pp, LONG i)
    {
        DWORD size = 0;
        // Buffers are tried first and give only their size, so 16 bytes read "b:16" whatever they
        // hold. "?" stands for a parameter that cannot be read.
        if (CCoreTools::GetBufferParamSizeFromSafeArray(pp, i, size)) return "b:" + std::to_string(size);
        VARIANT raw;
        VariantInit(&raw);
        if (!CCoreTools::GetVariantParamFromSafeArray(pp, i, raw)) return "?";
        CCoreComVariant v;
        v.Attach(raw);
        char buf[64];
        switch (v.vt) {
        case VT_I2:
        case VT_I4:
        case VT_INT: {
            int x = 0;
            v.GetInt(x);
            return "i:" + std::to_string(x);
        }
        case VT_R8:
        case VT_DATE:
            // %g keeps six significant digits, so 46000.123 becomes "d:46000.1".
            std::snprintf(buf, sizeof buf, "d:%g", v.dblVal);
            return buf;
        case VT_BSTR: {
            // Keeps a null string apart from an empty one, which gives "s:".
            if (!v.bstrVal) return "null";
            std::string s = "s:";
            for (UINT k = 0; k < SysStringLen(v.bstrVal); ++k) s += static_cast<char>(v.bstrVal[k]);
            return s;
        }
        case VT_BOOL:
            // VARIANT_TRUE is -1, so true reads "bool:-1".
            return "bool:" + std::to_string(v.boolVal);
        default:
            return "vt:" + std::to_string(v.vt);
        }
    }

    DWORD id = 0;
    std::atomic<ULONG> refs{1};
    std::mutex mutex;
    std::vector<RecordedCall> calls;
    std::map<int, std::vector<CCoreComVariant>> results;
    // Runs on the calling thread, after the call is recorded and before its results are appended.
    std::function<void(int)> onCall;
};
