// Trace plug-ins: the classes of the plug-in component category, created when a trace session
// starts, and the delivery of each outermost record to them through IDispatch.
#include <new>

#include "platform/oleauto.h"
#include "trace/TraceFile.h"

namespace qv {

HRESULT CTraceFile::LoadPlugins() {
    // Plug-ins are an extra: a categories manager or category that cannot be read means no
    // plug-ins, never a failed trace or Initialize.
    CComPtr<ICatInformation> categories;
    if (FAILED(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL,
                                IID_ICatInformation, reinterpret_cast<void**>(&categories))) ||
        !categories)
        return S_OK;
    CComPtr<IEnumGUID> classes;
    const CATID category = CATID_QvTessarionTracePlugins;
    if (FAILED(categories->EnumClassesOfCategories(1, &category, 0, nullptr, &classes)) || !classes)
        return S_OK;
    constexpr ULONG kBatch = 64;
    for (;;) {
        CLSID ids[kBatch];
        ULONG fetched = 0;
        const HRESULT hr = classes->Next(kBatch, ids, &fetched);
        for (ULONG i = 0; i < fetched && i < kBatch; ++i)
            (void)AddPlugin(ids[i]);
        if (hr != S_OK)
            break;
    }
    return S_OK;
}

HRESULT CTraceFile::AddPlugin(REFCLSID clsid) {
    try {
        CComPtr<IUnknown> object;
        if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown,
                                    reinterpret_cast<void**>(&object))) ||
            !object)
            return S_OK;
        CComPtr<IDispatch> dispatch;
        if (FAILED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) ||
            !dispatch)
            return S_OK;
        std::lock_guard lock(m_mutex);
        m_plugins.push_back(std::move(dispatch));
    } catch (const std::bad_alloc&) {
        // skipped, as a class that cannot be created
    }
    return S_OK;
}

void CTraceFile::CommitRecord(std::string_view text, uint64_t session) {
    std::vector<CComPtr<IDispatch>> plugins;
    {
        std::lock_guard lock(m_mutex);
        if (m_fd < 0 || session != GetSession())
            return;
        if (!m_bRootHasChildren) {
            WriteAll(">\r\n");
            m_bRootHasChildren = true;
        }
        WriteAll(text);
        plugins = m_plugins;
    }
    // Outside the lock: a plug-in may take its time, or call the driver.
    const size_t start = text.find('<');
    if (!plugins.empty() && start != std::string_view::npos)
        (void)FireTraceEvent(plugins, 1, text.substr(start));
}

HRESULT CTraceFile::FireTraceEvent(const std::vector<CComPtr<IDispatch>>& plugins, int recordCount,
                                   std::string_view text) {
    CComPtr<IErrorInfo> callersError;
    (void)GetErrorInfo(0, &callersError);

    // Invoke takes the arguments last first.
    VARIANT args[4];
    for (VARIANT& arg : args)
        VariantInit(&arg);
    args[3].vt = VT_UI4;
    args[3].ulVal = m_dwProcessId;
    args[2].vt = VT_BSTR;
    args[2].bstrVal = SysAllocStringUtf8(m_strIdentifier.view());
    args[1].vt = VT_I4;
    args[1].lVal = recordCount;
    args[0].vt = VT_BSTR;
    args[0].bstrVal = SysAllocStringUtf8(text);
    DISPPARAMS params{args, nullptr, 4, 0};
    OLECHAR method[] = u"OnTraceEvent";
    LPOLESTR names[] = {method};

    for (const CComPtr<IDispatch>& plugin : plugins) {
        // What a plug-in answers, or throws, is its own affair; the others are still called.
        try {
            DISPID id = DISPID_UNKNOWN;
            if (SUCCEEDED(plugin->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)))
                (void)plugin->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                     nullptr, nullptr, nullptr);
        } catch (...) {
        }
    }

    (void)SetErrorInfo(0, callersError);
    for (VARIANT& arg : args)
        (void)VariantClear(&arg);
    return S_OK;
}

} // namespace qv
