// The entry points of the IVI inherent interfaces IIviDriverUtility and IIviDriverOperation of a
// driver object: interface sub-objects whose every method runs the driver's operation of the same
// name inside the per-call frame.
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <utility>

#include "com/IviDriverOperation.h"
#include "com/IviDriverUtility.h"
#include "core/CallContext.h"
#include "core/Driver.h"
#include "platform/com.h"

namespace qv {

// A method name as a template argument, so that each entry point owns one call descriptor.
template <std::size_t N>
struct EntryName {
    // Holds all N characters of the literal, its terminating null included, so text can be handed
    // to the call descriptor as a C string.
    char text[N];
    // A constexpr constructor that copies the literal makes this a structural type usable as a
    // template argument, so Call<"Reset"> and Call<"Disable"> are different functions, each with
    // its own static descriptor.
    constexpr EntryName(const char (&s)[N]) { std::copy_n(s, N, text); }
};

// The frame of one call: the object's lock, the call context on the driver's stack (popped on
// every path), the initialization check, a clean thread error information, and no exception
// escaping to the client.
template <class Driver, class Body>
[[nodiscard]] HRESULT RunEntryPoint(Driver& driver, const CCallContext& context, Body&& body) noexcept {
    // The lock, the push, the initialization check and the body all run inside this try, so no
    // exception leaves the noexcept frame.
    try {
        // The lock is taken before the push, so the driver's call-context stack only changes under
        // the object lock. On exit the scope pops first and the lock is released after it.
        CObjectLock lock(&driver);
        // The push comes before the initialization check, so even the not-initialized error is
        // reported with this entry point as the current call.
        CCallContextScope scope(driver.GetCallContextStack(), &context);
        if (!driver.IsInitialized())
            return driver.GetErrorReporter()->ReportNotInitialized();
        (void)SetErrorInfo(0, nullptr);
        // The body's HRESULT is returned unchanged; the frame adds nothing to a success or a
        // failure.
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc&) {
        // An allocation failure anywhere in the call, such as a BSTR copy made by a cache entry,
        // becomes E_OUTOFMEMORY.
        return E_OUTOFMEMORY;
    } catch (...) {
        // Any other exception becomes E_UNEXPECTED.
        return E_UNEXPECTED;
    }
}

// Shares the driver object's identity: QueryInterface and the reference count are the object's.
template <class Itf, class Driver>
class CInherentEntryPoints : public Itf {
public:
    // Keeps only a reference: the sub-object has no lifetime of its own and must not outlive the
    // driver it is bound to.
    explicit CInherentEntryPoints(Driver& driver) : m_driver(driver) {}
    CInherentEntryPoints(const CInherentEntryPoints&) = delete;
    CInherentEntryPoints& operator=(const CInherentEntryPoints&) = delete;

    // Every interface request made through this sub-object is answered by the driver, so it gives
    // the same results as the driver's own pointer.
    [[nodiscard]] HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return m_driver.QueryInterface(riid, ppv);
    }
    // There is no separate count: references taken through the sub-object keep the whole driver
    // object alive.
    ULONG AddRef() override { return m_driver.AddRef(); }
    ULONG Release() override { return m_driver.Release(); }

protected:
    // Protected and non-virtual, so the sub-object cannot be deleted through this base by a
    // client.
    ~CInherentEntryPoints() = default;

    // The driver's operation, run in the frame with this method's own call descriptor.
    template <EntryName Method, class Body>
    [[nodiscard]] HRESULT Call(Body&& body) {
        // A function-local static, built once per instantiation on its first call and kept for the
        // program's life, so the pointer pushed on the stack stays valid for as long as the call
        // runs.
        static const CCallContext context(Itf::iid, InterfaceName(), Method.text);
        // When the driver operation itself calls another entry point, that call pushes its own
        // descriptor on top of this one.
        return RunEntryPoint(m_driver, context, std::forward<Body>(body));
    }
    // Driver& converts to CDriver& here, so the Driver argument must derive from CDriver.
    CDriver& Op() { return m_driver; }

private:
    // Chosen at compile time; any Itf other than IIviDriverUtility is named IIviDriverOperation.
    static const char* InterfaceName() {
        if constexpr (std::is_same_v<Itf, IIviDriverUtility>)
            return "IIviDriverUtility";
        else
            return "IIviDriverOperation";
    }

    Driver& m_driver;
};

// Each override wraps the CDriver operation of the same name in a lambda that captures by
// reference and runs it in the frame.
template <class Driver>
class CIviDriverUtilityEntryPoints final : public CInherentEntryPoints<IIviDriverUtility, Driver> {
    using Base = CInherentEntryPoints<IIviDriverUtility, Driver>;
    using Base::Op;

public:
    using Base::Base;
    [[nodiscard]] HRESULT Reset() override {
        // this->template is needed because Call is a member template of a dependent base class.
        return this->template Call<"Reset">([&] { return Op().Reset(); });
    }
    [[nodiscard]] HRESULT ResetWithDefaults() override {
        return this->template Call<"ResetWithDefaults">([&] { return Op().ResetWithDefaults(); });
    }
    [[nodiscard]] HRESULT Disable() override {
        return this->template Call<"Disable">([&] { return Op().Disable(); });
    }
    // The out pointers go to the driver operation as the client gave them; the frame does not
    // check them.
    [[nodiscard]] HRESULT SelfTest(LONG* testResult, BSTR* testMessage) override {
        return this->template Call<"SelfTest">(
            [&] { return Op().SelfTest(testResult, testMessage); });
    }
    [[nodiscard]] HRESULT ErrorQuery(LONG* errorCode, BSTR* errorMessage) override {
        return this->template Call<"ErrorQuery">(
            [&] { return Op().ErrorQuery(errorCode, errorMessage); });
    }
    // Like every other method, LockObject runs inside the frame, which already holds the object
    // lock while the call lasts.
    [[nodiscard]] HRESULT LockObject() override {
        return this->template Call<"LockObject">([&] { return Op().LockObject(); });
    }
    [[nodiscard]] HRESULT UnlockObject() override {
        return this->template Call<"UnlockObject">([&] { return Op().UnlockObject(); });
    }
};

// Has the same shape as the utility class, one override per IIviDriverOperation method, each under
// its own method name.
template <class Driver>
class CIviDriverOperationEntryPoints final
    : public CInherentEntryPoints<IIviDriverOperation, Driver> {
    using Base = CInherentEntryPoints<IIviDriverOperation, Driver>;
    using Base::Op;

public:
    using Base::Base;
    [[nodiscard]] HRESULT InvalidateAllAttributes() override {
        return this->template Call<"InvalidateAllAttributes">(
            [&] { return Op().InvalidateAllAttributes(); });
    }
    [[nodiscard]] HRESULT ClearInterchangeWarnings() override {
        return this->template Call<"ClearInterchangeWarnings">(
            [&] { return Op().ClearInterchangeWarnings(); });
    }
    [[nodiscard]] HRESULT GetNextInterchangeWarning(BSTR* val) override {
        return this->template Call<"GetNextInterchangeWarning">(
            [&] { return Op().GetNextInterchangeWarning(val); });
    }
    [[nodiscard]] HRESULT ResetInterchangeCheck() override {
        return this->template Call<"ResetInterchangeCheck">(
            [&] { return Op().ResetInterchangeCheck(); });
    }
    [[nodiscard]] HRESULT GetNextCoercionRecord(BSTR* val) override {
        return this->template Call<"GetNextCoercionRecord">(
            [&] { return Op().GetNextCoercionRecord(val); });
    }
    [[nodiscard]] HRESULT get_LogicalName(BSTR* val) override {
        return this->template Call<"get_LogicalName">([&] { return Op().get_LogicalName(val); });
    }
    [[nodiscard]] HRESULT get_IoResourceDescriptor(BSTR* val) override {
        return this->template Call<"get_IoResourceDescriptor">(
            [&] { return Op().get_IoResourceDescriptor(val); });
    }
    [[nodiscard]] HRESULT get_Cache(VARIANT_BOOL* val) override {
        return this->template Call<"get_Cache">([&] { return Op().get_Cache(val); });
    }
    // When a put is made as a nested call from inside the driver, it goes through the same frame
    // as a client's call and pushes its own descriptor.
    [[nodiscard]] HRESULT put_Cache(VARIANT_BOOL val) override {
        return this->template Call<"put_Cache">([&] { return Op().put_Cache(val); });
    }
    [[nodiscard]] HRESULT get_InterchangeCheck(VARIANT_BOOL* val) override {
        return this->template Call<"get_InterchangeCheck">(
            [&] { return Op().get_InterchangeCheck(val); });
    }
    [[nodiscard]] HRESULT put_InterchangeCheck(VARIANT_BOOL val) override {
        return this->template Call<"put_InterchangeCheck">(
            [&] { return Op().put_InterchangeCheck(val); });
    }
    [[nodiscard]] HRESULT get_QueryInstrumentStatus(VARIANT_BOOL* val) override {
        return this->template Call<"get_QueryInstrumentStatus">(
            [&] { return Op().get_QueryInstrumentStatus(val); });
    }
    [[nodiscard]] HRESULT put_QueryInstrumentStatus(VARIANT_BOOL val) override {
        return this->template Call<"put_QueryInstrumentStatus">(
            [&] { return Op().put_QueryInstrumentStatus(val); });
    }
    [[nodiscard]] HRESULT get_RangeCheck(VARIANT_BOOL* val) override {
        return this->template Call<"get_RangeCheck">([&] { return Op().get_RangeCheck(val); });
    }
    [[nodiscard]] HRESULT put_RangeCheck(VARIANT_BOOL val) override {
        return this->template Call<"put_RangeCheck">([&] { return Op().put_RangeCheck(val); });
    }
    [[nodiscard]] HRESULT get_RecordCoercions(VARIANT_BOOL* val) override {
        return this->template Call<"get_RecordCoercions">(
            [&] { return Op().get_RecordCoercions(val); });
    }
    [[nodiscard]] HRESULT put_RecordCoercions(VARIANT_BOOL val) override {
        return this->template Call<"put_RecordCoercions">(
            [&] { return Op().put_RecordCoercions(val); });
    }
    [[nodiscard]] HRESULT get_Simulate(VARIANT_BOOL* val) override {
        return this->template Call<"get_Simulate">([&] { return Op().get_Simulate(val); });
    }
    [[nodiscard]] HRESULT put_Simulate(VARIANT_BOOL val) override {
        return this->template Call<"put_Simulate">([&] { return Op().put_Simulate(val); });
    }
    // There is no put_DriverSetup: the setup string can only be read through this interface.
    [[nodiscard]] HRESULT get_DriverSetup(BSTR* val) override {
        return this->template Call<"get_DriverSetup">([&] { return Op().get_DriverSetup(val); });
    }
};

} // namespace qv
