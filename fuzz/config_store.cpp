// The configuration store: any file is read or refused with a reason, and a store that was read
// can be walked from end to end.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ivicfg.h"

namespace {

// Touches every data component: its name and type, then its value through whichever typed pointer
// the component converts to; a structure recurses into its own components one level deeper.
void Walk(const IviDataComponentCollectionPtr& components, int depth) {
    // A null collection ends the walk, and so does nesting deeper than 64 structures, so that a
    // deeply nested store cannot exhaust the stack.
    if (!components || depth > 64)
        return;
    // Items are indexed from 1 up to GetCount inclusive, in every collection walked here.
    for (LONG i = 1; i <= components.GetCount(); ++i) {
        IviDataComponentPtr c = components.GetItem(i);
        (void)c.GetName();
        (void)c.GetType();
        // Each typed pointer built from c is null unless c is of that type, so at most one branch
        // reads a value.
        if (IviStringPtr s(c); s)
            (void)s.GetValue();
        else if (IviIntegerPtr n(c); n)
            (void)n.GetValue();
        else if (IviRealPtr r(c); r)
            (void)r.GetValue();
        else if (IviBooleanPtr b(c); b)
            (void)b.GetValue();
        else if (IviAPIReferencePtr a(c); a)
            (void)a.GetValue();
        else if (IviStructurePtr st(c); st)
            Walk(st.GetDataComponents(), depth + 1);
    }
}

void Walk(const IviSoftwareModulePtr& module) {
    // A session without a software module hands a null pointer here.
    if (!module)
        return;
    (void)module.GetName();
    IviPhysicalNameCollectionPtr names = module.GetPhysicalNames();
    // A null collection of physical names skips the loop.
    for (LONG i = 1; names && i <= names.GetCount(); ++i) {
        IviPhysicalNamePtr n = names.GetItem(i);
        (void)n.GetName();
        (void)n.GetRepCapName();
    }
    Walk(module.GetDataComponents(), 0);
}

void Walk(const IviConfigStorePtr& store) {
    IviDriverSessionCollectionPtr sessions = store.GetDriverSessions();
    for (LONG i = 1; i <= sessions.GetCount(); ++i) {
        IviDriverSessionPtr s = sessions.GetItem(i);
        // The name is kept so that the session can be looked up again by it once its parts are
        // walked.
        const CComBSTR name = s.GetName();
        (void)s.GetCache();
        (void)s.GetSimulate();
        (void)s.GetDriverSetup();
        if (IviHardwareAssetPtr asset = s.GetHardwareAsset(); asset) {
            (void)asset.GetName();
            (void)asset.GetIOResourceDescriptor();
        }
        Walk(s.GetSoftwareModule());
        IviVirtualNameCollectionPtr virtualNames = s.GetVirtualNames();
        for (LONG v = 1; virtualNames && v <= virtualNames.GetCount(); ++v) {
            IviVirtualNamePtr vn = virtualNames.GetItem(v);
            (void)vn.GetName();
            (void)vn.GetMapTo();
            IviVirtualRangeCollectionPtr ranges = vn.GetVirtualRanges();
            for (LONG r = 1; ranges && r <= ranges.GetCount(); ++r) {
                IviVirtualRangePtr range = ranges.GetItem(r);
                (void)range.GetMin();
                (void)range.GetMax();
                (void)range.GetStartingPhysicalIndex();
            }
        }
        // The session's own data components start again at depth 0.
        Walk(s.GetDataComponents(), 0);
        (void)store.GetDriverSession(name.ToUtf8());
    }
    IviSoftwareModuleCollectionPtr modules = store.GetSoftwareModules();
    for (LONG i = 1; i <= modules.GetCount(); ++i)
        Walk(modules.GetItem(i));
}

} // namespace

// Each input becomes the store's file, is deserialized, and, if it was accepted, walked in full.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The store reads a file: the input goes into an in-memory one.
    static const int fd = ::memfd_create("store", MFD_CLOEXEC);
    // The descriptor and its path are made once per process; every input truncates the same file
    // and writes over it.
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // A failure to prepare the file aborts, since no input can be judged without it.
    if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    IviConfigStorePtr store;
    if (FAILED(store.CreateInstance()))
        std::abort();
    HRESULT hr = store->Deserialize(CComBSTR(path));
    if (FAILED(hr)) {
        // Only these two statuses count as a refusal; any other failure aborts.
        if (hr != IVICONFIG_E_INVALID_STORE && hr != IVICONFIG_E_READ_FAILED)
            std::abort(); // a bad file is an invalid store, nothing else
        return 0;
    }
    try {
        // A _com_error that escapes the walk means a getter failed on a store that was read.
        Walk(store);
    } catch (const _com_error&) {
        std::abort(); // every getter of a store that was read succeeds
    }
    return 0;
}
