/*
 * Writes and removes the registry entries that describe a type library, in the machine's hive or
 * in the user's. Register and Unregister each run one CRegistryTransaction. Begin locks and reads
 * the hive, the tree under the classes key is edited in memory, and Commit writes it back. Any
 * early return leaves the file untouched. The four public functions only choose the hive, and an
 * allocation failure inside a transaction becomes E_OUTOFMEMORY.
 */
#include "platform/typelib.h"

#include <cstdio>
#include <new>
#include <string>

#include "platform/com.h"
#include "platform/registry.h"

namespace {

// Lowercase hex with no prefix, so 10 becomes "a". A 32-bit value needs at most 8 digits plus the
// NUL, well inside the buffer.
std::string Hex(unsigned value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", value);
    return buf;
}

// The key name of one version: major 2 and minor 12 give "2.c". Register and Unregister both build
// it here, so the key that is removed is the key that was written.
std::string VersionText(const TYPELIBATTRIBUTES& lib) {
    return Hex(lib.wMajorVerNum) + "." + Hex(lib.wMinorVerNum);
}

HRESULT Register(RegHive hive, const TYPELIBATTRIBUTES& lib, const char* fullPath,
                 const char* helpDir) {
    // helpDir may be null, which writes an empty HELPDIR. fullPath and the library name may not be
    // null.
    if (!fullPath || !lib.name)
        return E_INVALIDARG;
    try {
        CRegistryTransaction transaction;
        HRESULT hr = transaction.Begin(hive);
        if (FAILED(hr))
            return hr;
        CRegistryKey* classes = nullptr;
        hr = transaction.Root().CreateKey(kRegClassesKey, &classes);
        const std::string libid = GuidToString(lib.libid);
        const std::string version = VersionText(lib);
        CRegistryKey* versionKey = nullptr;
        // Each step runs only while every earlier one succeeded, so the first failing HRESULT is
        // the one returned and no later step is attempted.
        if (SUCCEEDED(hr))
            hr = classes->CreateKey("TypeLib\\" + libid + "\\" + version, &versionKey);
        if (SUCCEEDED(hr))
            hr = versionKey->SetValue("", std::string(lib.name));
        // Reused for each leaf key below; only the result of the most recent CreateKey is written
        // through it.
        CRegistryKey* key = nullptr;
        if (SUCCEEDED(hr))
            hr = versionKey->CreateKey("FLAGS", &key);
        if (SUCCEEDED(hr))
            hr = key->SetValue("", std::string("0"));
        if (SUCCEEDED(hr))
            hr = versionKey->CreateKey("HELPDIR", &key);
        if (SUCCEEDED(hr))
            hr = key->SetValue("", std::string(helpDir ? helpDir : ""));
        // The LCID is in hex too, so LCID 0x409 gives "409\linux64" under the version key.
        if (SUCCEEDED(hr))
            hr = versionKey->CreateKey(Hex(lib.lcid) + "\\linux64", &key);
        if (SUCCEEDED(hr))
            hr = key->SetValue("", std::string(fullPath));
        // Each interface key sits under Interface of the same classes key and points back to this
        // library and version. An existing key is opened and its values replaced.
        for (const TYPELIBINTERFACE& itf : lib.interfaces) {
            CRegistryKey* itfKey = nullptr;
            if (SUCCEEDED(hr))
                hr = classes->CreateKey("Interface\\" + GuidToString(itf.iid), &itfKey);
            if (SUCCEEDED(hr))
                hr = itfKey->SetValue("", std::string(itf.name ? itf.name : ""));
            if (SUCCEEDED(hr))
                hr = itfKey->CreateKey("TypeLib", &key);
            if (SUCCEEDED(hr))
                hr = key->SetValue("", libid);
            if (SUCCEEDED(hr))
                hr = key->SetValue("Version", version);
        }
        // On failure the transaction is destroyed without Commit, so a partial registration never
        // reaches the file.
        return SUCCEEDED(hr) ? transaction.Commit() : hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Removing what is absent succeeds: a missing classes key returns S_OK, and missing version or
// interface keys are skipped before Commit.
HRESULT Unregister(RegHive hive, const TYPELIBATTRIBUTES& lib) {
    try {
        CRegistryTransaction transaction;
        HRESULT hr = transaction.Begin(hive);
        if (FAILED(hr))
            return hr;
        CRegistryKey* classes = transaction.Root().FindKey(kRegClassesKey);
        if (!classes)
            return S_OK;
        const std::string libid = GuidToString(lib.libid);
        const std::string libKey = "TypeLib\\" + libid;
        (void)classes->DeleteKey(libKey + "\\" + VersionText(lib));
        // The library key is removed only once it has no subkey left, so other versions under the
        // same LIBID keep it.
        if (const CRegistryKey* key = classes->FindKey(libKey); key && key->SubKeys().empty())
            (void)classes->DeleteKey(libKey);
        for (const TYPELIBINTERFACE& itf : lib.interfaces) {
            const std::string itfKey = "Interface\\" + GuidToString(itf.iid);
            const CRegistryKey* typeLib = classes->FindKey(itfKey + "\\TypeLib");
            // An interface key is deleted only when its TypeLib default names this LIBID, so an
            // interface claimed by another library survives. The Version value is not compared.
            const std::string* owner = typeLib ? typeLib->GetString("") : nullptr;
            if (owner && *owner == libid)
                (void)classes->DeleteKey(itfKey);
        }
        return transaction.Commit();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

} // namespace

// The public forms only pick the hive: machine-wide here and below, the user's hive in the ForUser
// forms.
HRESULT RegisterTypeLib(const TYPELIBATTRIBUTES& lib, const char* fullPath, const char* helpDir) {
    return Register(RegHive::LocalMachine, lib, fullPath, helpDir);
}

HRESULT RegisterTypeLibForUser(const TYPELIBATTRIBUTES& lib, const char* fullPath,
                               const char* helpDir) {
    return Register(RegHive::CurrentUser, lib, fullPath, helpDir);
}

HRESULT UnRegisterTypeLib(const TYPELIBATTRIBUTES& lib) {
    return Unregister(RegHive::LocalMachine, lib);
}

HRESULT UnRegisterTypeLibForUser(const TYPELIBATTRIBUTES& lib) {
    return Unregister(RegHive::CurrentUser, lib);
}
