// The VISA-COM objects: the global resource manager, the resource session (message I/O,
// attributes, locks, events) and the formatted-I/O object. The session frames messages over
// its transport: reads end at the termination character or the count, deadlines bound every
// wait.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/atlcomcli.h"
#include "platform/unicode.h"
#include "platform/visa/Descriptor.h"
#include "platform/visa/LockTable.h"
#include "platform/visa/Transport.h"
#include "platform/visacom.h"

namespace {

using visa::AttrValue;
using visa::Deadline;

// Fallback error text for a status whose method left no reason of its own. Guard uses it when why
// is empty.
const char* DefaultText(HRESULT hr) {
    switch (hr) {
    case VISA_E_INV_OBJECT:
        return "The VISA session has been closed.";
    case VISA_E_TMO:
        return "Timeout expired before the operation completed.";
    case VISA_E_RSRC_LOCKED:
        return "The resource is locked by another session.";
    case VISA_E_NSUP_ATTR:
        return "The attribute is not supported by this resource.";
    case VISA_E_NSUP_ATTR_STATE:
        return "The attribute value is not supported by this resource.";
    case VISA_E_ATTR_READONLY:
        return "The attribute is read-only.";
    case VISA_E_INV_EVENT:
        return "The event type is not supported by this resource.";
    case VISA_E_INV_MECH:
        return "The event mechanism is not valid for this operation.";
    case VISA_E_NENABLED:
        return "The event is not enabled for queueing.";
    case VISA_E_HNDLR_NINSTALLED:
        return "No handler is installed for the event type.";
    case VISA_E_INV_HNDLR_REF:
        return "The handler is not installed or is null.";
    case VISA_E_SESN_NLOCKED:
        return "The session holds no lock on the resource.";
    case VISA_E_INV_ACC_MODE:
        return "The access mode is not valid.";
    case VISA_E_INV_PARAMETER:
        return "A parameter is not valid.";
    case VISA_E_NSUP_OPER:
        return "The operation is not supported by this resource.";
    case VISA_E_ALLOC:
        return "Out of memory.";
    case E_POINTER:
        return "A null pointer was passed.";
    default:
        return "The VISA operation failed.";
    }
}

// Runs one method body under the object's lock; no exception leaves it. Failures get the
// thread's error information.
template <class F>
HRESULT Guard(CComObjectRootEx* self, REFIID iid, const char* source, F body) noexcept {
    // The object lock covers the whole body, so calls on one object run one at a time.
    CObjectLock lock(self);
    std::string why;
    HRESULT hr;
    try {
        hr = body(why);
    } catch (const std::bad_alloc&) {
        // why is cleared so that the out-of-memory text comes from DefaultText rather than from a
        // half-built message.
        hr = VISA_E_ALLOC;
        why.clear();
    } catch (...) {
        hr = VISA_E_SYSTEM_ERROR;
        why = "Unexpected failure in the VISA library.";
    }
    // Success codes, including VISA_S_TERM_CHAR and VISA_S_MAX_CNT, set no error information.
    if (FAILED(hr))
        SetErrorDescription(hr, iid, source, why.empty() ? DefaultText(hr) : why);
    return hr;
}

// How an attribute travels in a VARIANT.
enum class AttrKind { Number, Bool, Byte, Text };

// Any id not listed, such as the time-out or the serial attributes, travels as a number.
AttrKind KindOf(ULONG id) {
    switch (id) {
    case VI_ATTR_TERMCHAR_EN:
    case VI_ATTR_SEND_END_EN:
        return AttrKind::Bool;
    case VI_ATTR_TERMCHAR:
        return AttrKind::Byte;
    case VI_ATTR_RSRC_NAME:
    case VI_ATTR_RSRC_CLASS:
    case VI_ATTR_RSRC_MANF_NAME:
    case VI_ATTR_INTF_INST_NAME:
    case VI_ATTR_TCPIP_ADDR:
    case VI_ATTR_TCPIP_HOSTNAME:
        return AttrKind::Text;
    default:
        return AttrKind::Number;
    }
}

// Event types a socket or serial resource accepts, and what WaitOnEvent also takes.
bool KnownEvent(LONG type) {
    return type == EVENT_IO_COMPLETION || type == EVENT_SERVICE_REQ ||
           type == static_cast<LONG>(0xBFFF200Eu); // exception
}

// Bytes received and not yet read. Kept from one read to the next and grown without zero-filling:
// the next receive writes over whatever the spare room holds.
class InputBuffer {
public:
    // The valid bytes are m_data from m_start up to m_end. Consuming advances m_start instead of
    // moving data.
    const char* Data() const { return m_data.get() + m_start; }
    std::size_t Size() const { return m_end - m_start; }
    // A buffer that an unusually large message grew is given back once it is empty.
    void Consume(std::size_t n) {
        m_start += n;
        // When everything has been read, both offsets return to 0 so the next receive starts at
        // the front. A buffer grown beyond kKeep (4 MiB) is freed, so one huge message does not
        // keep its memory.
        if (m_start == m_end) {
            m_start = m_end = 0;
            if (m_capacity > kKeep)
                Release();
        }
    }
    // Drops the buffered bytes but keeps the allocation.
    void Clear() { m_start = m_end = 0; }
    // Room for at least n more bytes; Commit then counts what was written there.
    char* Reserve(std::size_t n) {
        // Example: capacity 131072 holding 30000 bytes at offset 100000, with n 65536. Only 1072
        // bytes are free at the end, but compacting frees 101072 and the data fills at most half,
        // so it moves to the front. With capacity 65536 holding 5000 bytes, 60536 free is too
        // little, so the buffer grows to max(70536, 131072) = 131072.
        if (m_capacity - m_end < n) {
            std::size_t size = Size();
            if (m_capacity - size >= n && size <= m_capacity / 2) {
                std::memmove(m_data.get(), Data(), size);
            } else {
                std::size_t capacity = std::max(size + n, m_capacity * 2);
                // The new bytes are left uninitialised, and only the live range is copied over.
                auto grown = std::make_unique_for_overwrite<char[]>(capacity);
                if (size)
                    std::memcpy(grown.get(), Data(), size);
                m_data = std::move(grown);
                m_capacity = capacity;
            }
            m_start = 0;
            m_end = size;
        }
        return m_data.get() + m_end;
    }
    void Commit(std::size_t n) { m_end += n; }
    void Append(const char* bytes, std::size_t n) {
        if (n) {
            std::memcpy(Reserve(n), bytes, n);
            Commit(n);
        }
    }
    void Release() {
        m_data.reset();
        m_capacity = m_start = m_end = 0;
    }

private:
    static constexpr std::size_t kKeep = std::size_t{4} << 20;
    std::unique_ptr<char[]> m_data;
    std::size_t m_capacity = 0;
    std::size_t m_start = 0;
    std::size_t m_end = 0;
};

// ---------------------------------------------------------------------------------------------
// Resource session
// ---------------------------------------------------------------------------------------------

class CResourceSession : public CComObjectRootEx,
                         public IMessage,
                         public IMessageDirect,
                         public IEventManager {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return QueryInterfaceList<IMessage, IVisaSession, IMessageDirect, IEventManager>(this, riid,
                                                                                         ppv);
    }

    // CResourceManager calls this once, right after creation. Until then m_transport is null, and
    // every Live method reports the session as closed.
    void Init(visa::ResourceDescriptor descriptor, std::unique_ptr<visa::ITransport> transport) {
        m_descriptor = std::move(descriptor);
        m_transport = std::move(transport);
    }
    visa::SessionId Id() const { return m_id; }
    // Locks are keyed on the canonical name, so two descriptors that canonicalise alike share
    // locks.
    const std::string& LockName() const { return m_descriptor.canonical; }

    // Shut also runs on final release, so a session dropped without Close still gives up its locks
    // and transport.
    void FinalRelease() { Shut(); }

    // ---- IVisaSession --------------------------------------------------------------------

    HRESULT get_ResourceName(BSTR* name) override { return GetText(VI_ATTR_RSRC_NAME, name); }
    HRESULT get_ResourceClass(BSTR* c) override { return GetText(VI_ATTR_RSRC_CLASS, c); }
    HRESULT get_HardwareInterfaceName(BSTR* name) override {
        return GetText(VI_ATTR_INTF_INST_NAME, name);
    }
    HRESULT get_HardwareInterfaceType(SHORT* type) override {
        return GetNumber(VI_ATTR_INTF_TYPE, type);
    }
    HRESULT get_HardwareInterfaceNumber(SHORT* number) override {
        return GetNumber(VI_ATTR_INTF_NUM, number);
    }
    HRESULT get_ResourceManufacturerName(BSTR* name) override {
        return GetText(VI_ATTR_RSRC_MANF_NAME, name);
    }
    HRESULT get_ResourceManufacturerID(SHORT* id) override {
        return GetNumber(VI_ATTR_RSRC_MANF_ID, id);
    }
    HRESULT get_Timeout(LONG* ms) override { return GetNumber(VI_ATTR_TMO_VALUE, ms); }
    HRESULT put_Timeout(LONG ms) override { return PutNumber(VI_ATTR_TMO_VALUE, ms); }

    // Bypasses Live, so reading the status does not overwrite it.
    HRESULT get_LastStatus(HRESULT* status) override {
        CObjectLock lock(this);
        if (!status)
            return SetErrorDescription(E_POINTER, IVisaSession::iid, kVisaSessionSource,
                                       DefaultText(E_POINTER));
        *status = m_lastStatus;
        return S_OK;
    }

    // Locks are granted against the other sessions of this process through the lock table. Only a
    // shared lock returns a key.
    HRESULT LockRsrc(LONG mode, LONG timeout, BSTR requestedKey, BSTR* accessKey) override {
        return Live(IVisaSession::iid, [&](std::string&) -> HRESULT {
            if (!accessKey)
                return E_POINTER;
            *accessKey = nullptr;
            if (mode != EXCLUSIVE_LOCK && mode != SHARED_LOCK)
                return VISA_E_INV_ACC_MODE;
            std::string key;
            // Blocks under the object lock for up to timeout milliseconds; a negative value waits
            // indefinitely.
            HRESULT hr = visa::LockResource(LockName(), m_id, mode == EXCLUSIVE_LOCK,
                                            BstrToUtf8(requestedKey), timeout, &key);
            if (FAILED(hr))
                return hr;
            if (mode == SHARED_LOCK) {
                *accessKey = SysAllocStringUtf8(key);
                // The lock just taken is the session's most recent one, so UnlockResource undoes
                // exactly it.
                if (!*accessKey) {
                    (void)visa::UnlockResource(LockName(), m_id);
                    return VISA_E_ALLOC;
                }
            }
            return S_OK;
        });
    }

    HRESULT UnlockRsrc() override {
        return Live(IVisaSession::iid,
                    [&](std::string&) { return visa::UnlockResource(LockName(), m_id); });
    }

    HRESULT SetAttribute(LONG attribute, VARIANT value) override {
        return Live(IVisaSession::iid, [&](std::string& why) -> HRESULT {
            ULONG id = static_cast<ULONG>(attribute);
            AttrValue v;
            // Text attributes go through a BSTR conversion and the rest through a 64-bit integer.
            // A VARIANT that cannot be converted counts as an unsupported value.
            if (KindOf(id) == AttrKind::Text) {
                CComVariant text;
                if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR)))
                    return VISA_E_NSUP_ATTR_STATE;
                v = {true, 0, BstrToUtf8(text.bstrVal)};
            } else {
                CComVariant number;
                if (FAILED(VariantChangeType(&number, &value, 0, VT_I8)))
                    return VISA_E_NSUP_ATTR_STATE;
                v.number = number.llVal;
                // Any nonzero Boolean, such as VARIANT_TRUE (-1), becomes 1.
                if (KindOf(id) == AttrKind::Bool)
                    v.number = v.number != 0;
            }
            return SetAttr(id, v, &why);
        });
    }

    HRESULT GetAttribute(LONG attribute, VARIANT* value) override {
        return Live(IVisaSession::iid, [&](std::string&) -> HRESULT {
            if (!value)
                return E_POINTER;
            ULONG id = static_cast<ULONG>(attribute);
            AttrValue v;
            if (HRESULT hr = GetAttr(id, &v); FAILED(hr))
                return hr;
            // The old content is cleared before the new value is written, so a BSTR it held is
            // freed.
            VariantClear(value);
            switch (KindOf(id)) {
            case AttrKind::Text:
                value->bstrVal = SysAllocStringUtf8(v.text);
                if (!value->bstrVal)
                    return VISA_E_ALLOC;
                value->vt = VT_BSTR;
                break;
            case AttrKind::Bool:
                value->vt = VT_BOOL;
                value->boolVal = v.number ? VARIANT_TRUE : VARIANT_FALSE;
                break;
            case AttrKind::Byte:
                value->vt = VT_UI1;
                value->bVal = static_cast<BYTE>(v.number);
                break;
            // Numbers narrow to 32 bits for VT_I4.
            case AttrKind::Number:
                value->vt = VT_I4;
                value->lVal = static_cast<LONG>(v.number);
                break;
            }
            return S_OK;
        });
    }

    // Close on a closed session fails with VISA_E_INV_OBJECT, because Live checks the transport
    // first.
    HRESULT Close() override {
        return Live(IVisaSession::iid, [&](std::string&) {
            Shut();
            return S_OK;
        });
    }

    // ---- IMessage ------------------------------------------------------------------------

    HRESULT ReadSTB(SHORT* statusByte) override {
        return Io(IMessage::iid, [&](std::string& why) -> HRESULT {
            if (!statusByte)
                return E_POINTER;
            // One deadline covers both sending the query and receiving the reply.
            Deadline deadline = Deadline::After(m_timeout);
            static constexpr char kQuery[] = "*STB?\n";
            if (HRESULT hr = m_transport->Send(kQuery, sizeof kQuery - 1, deadline, &why);
                FAILED(hr))
                return hr;
            std::size_t length = 0;
            // The reply is read with a newline terminator and a 256-byte cap, whatever the
            // session's own termination settings are.
            if (HRESULT hr = ReadMessage(256, '\n', true, deadline, nullptr, &length, &why);
                FAILED(hr))
                return hr;
            std::string reply(m_input.Data(), length);
            m_input.Consume(length);
            std::string_view text(reply);
            // Example: the reply "+16\r\n" trims to "16" and yields 16. "256" passes the
            // three-digit check but fails the range check, and "1e2" fails the digit check.
            while (!text.empty() &&
                   (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
                text.remove_suffix(1);
            while (!text.empty() && (text.front() == ' ' || text.front() == '+'))
                text.remove_prefix(1);
            int value = -1;
            bool digits =
                !text.empty() && text.size() <= 3 &&
                std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (digits)
                value = std::stoi(std::string(text));
            if (value < 0 || value > 255) {
                why =
                    "The reply to \"*STB?\" is not a status byte: \"" + reply.substr(0, 40) + "\".";
                return VISA_E_IO;
            }
            *statusByte = static_cast<SHORT>(value);
            return S_OK;
        });
    }

    HRESULT Clear() override {
        return Io(IMessage::iid, [&](std::string&) {
            // Flushes what the transport holds and also what this session has buffered, so the
            // next read starts fresh.
            m_transport->Discard();
            m_input.Clear();
            return S_OK;
        });
    }

    HRESULT AssertTrigger(LONG protocol) override {
        return Io(IMessage::iid, [&](std::string& why) -> HRESULT {
            if (protocol != 0) {
                why = "This resource asserts only the default trigger protocol (0), which "
                      "sends \"*TRG\".";
                return VISA_E_INV_PARAMETER;
            }
            static constexpr char kTrigger[] = "*TRG\n";
            return m_transport->Send(kTrigger, sizeof kTrigger - 1, Deadline::After(m_timeout),
                                     &why);
        });
    }

    HRESULT Read(LONG count, SAFEARRAY** buffer) override {
        return Io(IMessage::iid, [&](std::string& why) -> HRESULT {
            if (!buffer)
                return E_POINTER;
            *buffer = nullptr;
            std::size_t length = 0;
            // With no destination, ReadCounted leaves the message at the front of m_input, where
            // it is copied and then consumed.
            HRESULT hr = ReadCounted(count, nullptr, &length, &why);
            if (FAILED(hr))
                return hr;
            SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(length));
            if (!sa)
                return VISA_E_ALLOC;
            if (length)
                std::memcpy(sa->pvData, m_input.Data(), length);
            m_input.Consume(length);
            *buffer = sa;
            // Returns the read's own success status, VISA_S_TERM_CHAR or VISA_S_MAX_CNT, which
            // tells the caller why the read ended.
            return hr;
        });
    }

    HRESULT ReadString(LONG count, BSTR* text) override {
        return Io(IMessage::iid, [&](std::string& why) -> HRESULT {
            if (!text)
                return E_POINTER;
            *text = nullptr;
            std::size_t length = 0;
            HRESULT hr = ReadCounted(count, nullptr, &length, &why);
            if (FAILED(hr))
                return hr;
            *text = SysAllocStringUtf8(std::string_view(m_input.Data(), length));
            if (!*text)
                return VISA_E_ALLOC;
            m_input.Consume(length);
            return hr;
        });
    }

    // ---- IMessageDirect ------------------------------------------------------------------

    HRESULT ReadDirect(BYTE* buffer, LONG count, LONG* read) override {
        return Io(IMessageDirect::iid, [&](std::string& why) -> HRESULT {
            if (read)
                *read = 0;
            // A null buffer is accepted only with a zero count.
            if (!read || (!buffer && count != 0))
                return E_POINTER;
            std::size_t length = 0;
            // The caller's buffer is the destination, so large reads land in it directly and skip
            // m_input.
            HRESULT hr = ReadCounted(count, reinterpret_cast<char*>(buffer), &length, &why);
            if (SUCCEEDED(hr))
                *read = static_cast<LONG>(length);
            return hr;
        });
    }

    HRESULT WriteDirect(const BYTE* data, LONG count, LONG* written) override {
        return Io(IMessageDirect::iid, [&](std::string& why) -> HRESULT {
            if (written)
                *written = 0;
            if (!data && count != 0)
                return E_POINTER;
            if (count < 0)
                return VISA_E_INV_PARAMETER;
            HRESULT hr = m_transport->Send(reinterpret_cast<const char*>(data),
                                           static_cast<std::size_t>(count),
                                           Deadline::After(m_timeout), &why);
            if (SUCCEEDED(hr) && written)
                *written = count;
            return hr;
        });
    }

    HRESULT Write(SAFEARRAY* buffer, LONG count, LONG* written) override {
        return Io(IMessage::iid, [&](std::string& why) -> HRESULT {
            if (written)
                *written = 0;
            if (!buffer)
                return E_POINTER;
            // count must fit inside the array, so Send never reads past its elements.
            if (count < 0 || SafeArrayGetDim(buffer) != 1 || SafeArrayGetElemsize(buffer) != 1 ||
                static_cast<ULONG>(count) > buffer->rgsabound[0].cElements) {
                why = "The write buffer must be a one-dimensional byte array of at least "
                      "count elements.";
                return VISA_E_INV_PARAMETER;
            }
            void* data = nullptr;
            // The array stays locked during the send and is unlocked whatever Send returns.
            if (HRESULT hr = SafeArrayAccessData(buffer, &data); FAILED(hr))
                return hr;
            HRESULT hr =
                m_transport->Send(static_cast<const char*>(data), static_cast<std::size_t>(count),
                                  Deadline::After(m_timeout), &why);
            (void)SafeArrayUnaccessData(buffer);
            if (SUCCEEDED(hr) && written)
                *written = count;
            return hr;
        });
    }

    HRESULT WriteString(BSTR text, LONG* written) override {
        return Io(IMessage::iid, [&](std::string& why) -> HRESULT {
            if (written)
                *written = 0;
            // The string is sent as UTF-8, so written counts bytes, and a character outside ASCII
            // counts as more than one.
            std::string bytes = BstrToUtf8(text);
            HRESULT hr =
                m_transport->Send(bytes.data(), bytes.size(), Deadline::After(m_timeout), &why);
            if (SUCCEEDED(hr) && written)
                *written = static_cast<LONG>(bytes.size());
            return hr;
        });
    }

    HRESULT get_TerminationCharacter(BYTE* c) override { return GetNumber(VI_ATTR_TERMCHAR, c); }
    HRESULT put_TerminationCharacter(BYTE c) override { return PutNumber(VI_ATTR_TERMCHAR, c); }
    HRESULT get_TerminationCharacterEnabled(VARIANT_BOOL* on) override {
        return GetBool(VI_ATTR_TERMCHAR_EN, on);
    }
    HRESULT put_TerminationCharacterEnabled(VARIANT_BOOL on) override {
        return PutNumber(VI_ATTR_TERMCHAR_EN, on ? 1 : 0);
    }
    HRESULT get_SendEndEnabled(VARIANT_BOOL* on) override {
        return GetBool(VI_ATTR_SEND_END_EN, on);
    }
    HRESULT put_SendEndEnabled(VARIANT_BOOL on) override {
        return PutNumber(VI_ATTR_SEND_END_EN, on ? 1 : 0);
    }
    HRESULT get_IOProtocol(SHORT* p) override { return GetNumber(VI_ATTR_IO_PROT, p); }
    HRESULT put_IOProtocol(SHORT p) override { return PutNumber(VI_ATTR_IO_PROT, p); }

    // ---- IEventManager -------------------------------------------------------------------

    HRESULT get_MaximumQueueLength(LONG* length) override {
        return GetNumber(VI_ATTR_MAX_QUEUE_LENGTH, length, IEventManager::iid);
    }
    HRESULT put_MaximumQueueLength(LONG length) override {
        return PutNumber(VI_ATTR_MAX_QUEUE_LENGTH, length, IEventManager::iid);
    }

    HRESULT EnableEvent(LONG type, LONG mechanism, LONG /*customEventType*/) override {
        return Live(IEventManager::iid, [&](std::string&) -> HRESULT {
            if (!KnownEvent(type))
                return VISA_E_INV_EVENT;
            if (mechanism != EVENT_QUEUE && mechanism != EVENT_HNDLR &&
                mechanism != EVENT_SUSPEND_HNDLR)
                return VISA_E_INV_MECH;
            // Handler mechanisms need a handler of that type installed first, so InstallHandler
            // must come before EnableEvent. Enabling the same pair twice adds two entries.
            if (mechanism != EVENT_QUEUE && !HasHandler(type))
                return VISA_E_HNDLR_NINSTALLED;
            m_enabled.push_back({type, mechanism});
            return S_OK;
        });
    }

    HRESULT DisableEvent(LONG type, LONG mechanism, LONG /*customEventType*/) override {
        return Live(IEventManager::iid, [&](std::string&) -> HRESULT {
            if (HRESULT hr = CheckSelection(type, mechanism); FAILED(hr))
                return hr;
            // EVENT_ALL_ENABLED and EVENT_ALL_MECH act as wildcards, so one call can remove
            // several entries.
            std::erase_if(m_enabled, [&](const Enabled& e) {
                return (type == EVENT_ALL_ENABLED || e.type == type) &&
                       (mechanism == EVENT_ALL_MECH || e.mechanism == mechanism);
            });
            return S_OK;
        });
    }

    HRESULT DiscardEvents(LONG type, LONG mechanism, LONG /*customEventType*/) override {
        // Nothing is ever queued.
        return Live(IEventManager::iid,
                    [&](std::string&) { return CheckSelection(type, mechanism); });
    }

    HRESULT InstallHandler(LONG type, IEventHandler* handler, LONG userHandle,
                           LONG /*customEventType*/) override {
        return Live(IEventManager::iid, [&](std::string&) -> HRESULT {
            if (!KnownEvent(type))
                return VISA_E_INV_EVENT;
            if (!handler)
                return VISA_E_INV_HNDLR_REF;
            // The handler is held by a counted reference until it is uninstalled or the session
            // shuts.
            m_handlers.push_back({type, userHandle, CComPtr<IEventHandler>(handler)});
            return S_OK;
        });
    }

    HRESULT UninstallHandler(LONG type, LONG userHandle, LONG /*customEventType*/) override {
        return Live(IEventManager::iid, [&](std::string&) -> HRESULT {
            if (!KnownEvent(type))
                return VISA_E_INV_EVENT;
            // Only the first entry matching both type and user handle is removed.
            auto it = std::find_if(m_handlers.begin(), m_handlers.end(), [&](const Handler& h) {
                return h.type == type && h.userHandle == userHandle;
            });
            if (it == m_handlers.end())
                return VISA_E_INV_HNDLR_REF;
            m_handlers.erase(it);
            return S_OK;
        });
    }

    HRESULT WaitOnEvent(LONG /*timeout*/, LONG type, LONG /*customEventType*/,
                        IVisaEvent** event) override {
        return Live(IEventManager::iid, [&](std::string& why) -> HRESULT {
            if (!event)
                return E_POINTER;
            *event = nullptr;
            if (type != EVENT_ALL_ENABLED && !KnownEvent(type))
                return VISA_E_INV_EVENT;
            // Queueing must be enabled for the type, or for any type under EVENT_ALL_ENABLED. The
            // time-out is never waited out; the call fails at once.
            bool queued = std::any_of(m_enabled.begin(), m_enabled.end(), [&](const Enabled& e) {
                return e.mechanism == EVENT_QUEUE && (type == EVENT_ALL_ENABLED || e.type == type);
            });
            if (!queued)
                return VISA_E_NENABLED;
            why = "No event arrived: this resource raises no events.";
            return VISA_E_TMO;
        });
    }

private:
    // One EnableEvent call: the event type and the mechanism it was enabled for.
    struct Enabled {
        LONG type;
        LONG mechanism;
    };
    // One installed handler. Type and userHandle together identify it for UninstallHandler.
    struct Handler {
        LONG type;
        LONG userHandle;
        CComPtr<IEventHandler> handler;
    };

    // A method of an open session; records the last status.
    template <class F>
    HRESULT Live(REFIID iid, F body) noexcept {
        CObjectLock lock(this);
        HRESULT hr = Guard(this, iid, kVisaSessionSource, [&](std::string& why) -> HRESULT {
            if (!m_transport)
                return VISA_E_INV_OBJECT;
            return body(why);
        });
        // Every call through Live, getters included, replaces the last status.
        m_lastStatus = hr;
        return hr;
    }

    // A method that moves data: also refused while another session holds a lock.
    template <class F>
    HRESULT Io(REFIID iid, F body) noexcept {
        return Live(iid, [&](std::string& why) -> HRESULT {
            // Checked on every data call rather than once at open, so a lock that another session
            // takes later still blocks this session's I/O.
            if (visa::ResourceLockedAgainst(LockName(), m_id))
                return VISA_E_RSRC_LOCKED;
            return body(why);
        });
    }

    void Shut() noexcept {
        // Locks are released only while the transport is present, so a second Shut only clears
        // members that are already empty.
        if (m_transport)
            visa::ReleaseResourceLocks(LockName(), m_id);
        m_transport.reset();
        m_handlers.clear();
        m_enabled.clear();
        // Release rather than Clear, so the buffer's memory is given back.
        m_input.Release();
    }

    bool HasHandler(LONG type) const {
        return std::any_of(m_handlers.begin(), m_handlers.end(),
                           [&](const Handler& h) { return h.type == type; });
    }

    // The same checks as EnableEvent, but the two wildcards are also accepted.
    static HRESULT CheckSelection(LONG type, LONG mechanism) {
        if (type != EVENT_ALL_ENABLED && !KnownEvent(type))
            return VISA_E_INV_EVENT;
        if (mechanism != EVENT_QUEUE && mechanism != EVENT_HNDLR &&
            mechanism != EVENT_SUSPEND_HNDLR && mechanism != EVENT_ALL_MECH)
            return VISA_E_INV_MECH;
        return S_OK;
    }

    // The read of Read, ReadString and ReadDirect: a caller's count, the session's termination
    // character and time-out.
    HRESULT ReadCounted(LONG count, char* destination, std::size_t* length, std::string* why) {
        // Rejected before the cast, which would otherwise turn a negative count into a huge
        // size_t.
        if (count < 0)
            return VISA_E_INV_PARAMETER;
        return ReadMessage(static_cast<std::size_t>(count), m_termChar, m_termCharEnabled,
                           Deadline::After(m_timeout), destination, length, why);
    }

    // Receives below this size go through the input buffer in fills of kFill bytes, so that
    // small reads cost one system call per fill, not per read; larger ones go straight to the
    // caller's memory.
    static constexpr std::size_t kDirect = 16384;
    static constexpr std::size_t kFill = 65536;
    // Caps one buffered receive at 1 MiB, even when a much larger read is requested.
    static constexpr std::size_t kMaxFill = std::size_t{1} << 20;

    // One read: up to count bytes, ending early after the termination character when enabled;
    // the deadline bounds the whole read. On success *length is the message's size; it is in
    // destination when one is given, else at the front of m_input for the caller to take. On a
    // failure the bytes received stay buffered for the next read.
    HRESULT ReadMessage(std::size_t count, BYTE termChar, bool useTermChar, Deadline deadline,
                        char* destination, std::size_t* length, std::string* why) {
        // Returns the first termination character in the given range, or null when termination is
        // off or the range is empty.
        auto found = [&](const char* at, std::size_t n) -> const char* {
            return useTermChar && n ? static_cast<const char*>(std::memchr(at, termChar, n))
                                    : nullptr;
        };
        // With a destination, the message is copied out and consumed. Without one, it stays at the
        // front of m_input.
        auto done = [&](std::size_t n, HRESULT status) {
            if (destination) {
                if (n)
                    std::memcpy(destination, m_input.Data(), n);
                m_input.Consume(n);
            }
            *length = n;
            return status;
        };
        // Counts the bytes already searched, so each pass scans only the newly received ones. The
        // search never looks beyond count.
        std::size_t scanned = 0; // of m_input, within count
        for (bool first = true;; first = false) {
            // Reserve may move or reallocate the buffer, so the size and Data() are taken afresh
            // on each pass.
            std::size_t available = m_input.Size();
            std::size_t limit = std::min(available, count);
            // Example: termination on newline, count 100, and a buffer holding "ABC\nDEF". The hit
            // at index 3 ends the read at length 4 with VISA_S_TERM_CHAR, and "DEF" stays
            // buffered.
            if (const char* hit = found(m_input.Data() + scanned, limit - scanned))
                return done(static_cast<std::size_t>(hit - m_input.Data()) + 1, VISA_S_TERM_CHAR);
            scanned = limit;
            // A count of 0 ends here on the first pass, with length 0 and VISA_S_MAX_CNT, without
            // receiving anything.
            if (available >= count)
                return done(count, VISA_S_MAX_CNT);
            // Bytes that keep trickling in must not stretch the read past its time.
            if (!first && deadline.Expired())
                return m_transport->TimedOut("receiving", why);
            // With a caller buffer and at least kDirect (16384) bytes still missing, the rest goes
            // straight to the caller. Count 100000 with 200 bytes buffered qualifies; count 1000
            // does not.
            if (destination && count - available >= kDirect)
                return ReadDirectly(count, found, deadline, destination, length, why);
            // Asks for at least kFill even when fewer bytes are missing, so later small reads find
            // their data already buffered. Count 100 with nothing buffered asks for 65536; a 10
            // MiB count asks for 1 MiB per pass.
            std::size_t want = std::clamp(count - available, kFill, kMaxFill);
            std::size_t got = 0;
            HRESULT hr = m_transport->Receive(m_input.Reserve(want), want, &got, deadline, why);
            // Committed before the status is checked, so any bytes Receive reports before failing
            // stay buffered.
            m_input.Commit(got);
            if (FAILED(hr))
                return hr;
        }
    }

    // The rest of a large read, received into the caller's memory: what is buffered first, then
    // straight from the transport. Bytes past the termination character go back to m_input.
    template <class Find>
    HRESULT ReadDirectly(std::size_t count, Find found, Deadline deadline, char* destination,
                         std::size_t* length, std::string* why) {
        // ReadMessage already scanned the buffered bytes without a hit, so only newly received
        // bytes are searched below.
        std::size_t got = m_input.Size();
        if (got)
            std::memcpy(destination, m_input.Data(), got);
        m_input.Clear();
        while (true) {
            std::size_t n = 0;
            HRESULT hr = m_transport->Receive(destination + got, count - got, &n, deadline, why);
            if (FAILED(hr)) {
                m_input.Append(destination, got); // kept for the next read, as in ReadMessage
                return hr;
            }
            if (const char* hit = found(destination + got, n)) {
                std::size_t end = static_cast<std::size_t>(hit - destination) + 1;
                // Bytes received past the terminator go back to m_input for the next read.
                m_input.Append(hit + 1, got + n - end);
                *length = end;
                return VISA_S_TERM_CHAR;
            }
            got += n;
            if (got == count) {
                *length = got;
                return VISA_S_MAX_CNT;
            }
            // Checked after each receive, so a steady trickle of bytes cannot stretch the read
            // beyond its deadline.
            if (deadline.Expired()) {
                // What was received stays buffered for the next read, as after a failing receive.
                m_input.Append(destination, got);
                return m_transport->TimedOut("receiving", why);
            }
        }
    }

    // ---- attributes ----------------------------------------------------------------------

    HRESULT GetAttr(ULONG id, AttrValue* v) {
        auto number = [&](LONGLONG n) {
            *v = {false, n, {}};
            return S_OK;
        };
        auto text = [&](std::string t) {
            *v = {true, 0, std::move(t)};
            return S_OK;
        };
        // Session-level attributes are answered here. Any other id falls through to the transport,
        // which for a serial line serves the line settings.
        switch (id) {
        case VI_ATTR_RSRC_NAME:
            return text(m_descriptor.canonical);
        case VI_ATTR_RSRC_CLASS:
            return text(m_descriptor.resourceClass);
        case VI_ATTR_RSRC_MANF_NAME:
            return text("QV VISA-COM substitute");
        case VI_ATTR_RSRC_MANF_ID:
            return number(0);
        case VI_ATTR_INTF_TYPE:
            return number(m_descriptor.interfaceType);
        case VI_ATTR_INTF_NUM:
            return number(m_descriptor.board);
        case VI_ATTR_INTF_INST_NAME:
            return text(m_transport->InterfaceDescription());
        case VI_ATTR_RSRC_LOCK_STATE:
            // Read from the lock table on each call, so it reflects locks taken both through
            // LockRsrc and at open.
            return number(visa::ResourceLockState(LockName(), m_id));
        case VI_ATTR_TMO_VALUE:
            return number(m_timeout);
        case VI_ATTR_TERMCHAR:
            return number(m_termChar);
        case VI_ATTR_TERMCHAR_EN:
            return number(m_termCharEnabled);
        case VI_ATTR_SEND_END_EN:
            return number(m_sendEnd);
        case VI_ATTR_IO_PROT:
            return number(m_protocol);
        case VI_ATTR_MAX_QUEUE_LENGTH:
            return number(m_maxQueue);
        default:
            return m_transport->GetAttribute(id, v);
        }
    }

    HRESULT SetAttr(ULONG id, const AttrValue& v, std::string* why) {
        LONGLONG n = v.number;
        switch (id) {
        // The descriptive attributes and the lock state can only be read.
        case VI_ATTR_RSRC_NAME:
        case VI_ATTR_RSRC_CLASS:
        case VI_ATTR_RSRC_MANF_NAME:
        case VI_ATTR_RSRC_MANF_ID:
        case VI_ATTR_INTF_TYPE:
        case VI_ATTR_INTF_NUM:
        case VI_ATTR_INTF_INST_NAME:
        case VI_ATTR_RSRC_LOCK_STATE:
            return VISA_E_ATTR_READONLY;
        case VI_ATTR_TMO_VALUE:
            // -1 and 0xFFFFFFFF are infinite.
            if (n == 0xFFFFFFFFll)
                n = -1;
            // Example: 0xFFFFFFFF, the form an unsigned 32-bit value arrives in, maps to -1. Both
            // -2 and 2147483648 are refused.
            if (n < -1 || n > 0x7FFFFFFF) {
                *why = "The time-out must be -1 (infinite) or 0 to 2147483647 milliseconds.";
                return VISA_E_NSUP_ATTR_STATE;
            }
            m_timeout = static_cast<LONG>(n);
            return S_OK;
        case VI_ATTR_TERMCHAR:
            if (n < 0 || n > 255)
                return VISA_E_NSUP_ATTR_STATE;
            m_termChar = static_cast<BYTE>(n);
            return S_OK;
        case VI_ATTR_TERMCHAR_EN:
            m_termCharEnabled = n != 0;
            return S_OK;
        case VI_ATTR_SEND_END_EN:
            m_sendEnd = n != 0;
            return S_OK;
        case VI_ATTR_IO_PROT:
            if (n != PROT_NORMAL && n != PROT_4882_STRS) {
                *why = "Sockets and serial lines support the normal (1) and IEEE 488.2 strings "
                       "(4) protocols.";
                return VISA_E_NSUP_ATTR_STATE;
            }
            m_protocol = static_cast<SHORT>(n);
            return S_OK;
        case VI_ATTR_MAX_QUEUE_LENGTH:
            // The queue length must be at least 1.
            if (n < 1 || n > 0x7FFFFFFF)
                return VISA_E_NSUP_ATTR_STATE;
            m_maxQueue = static_cast<LONG>(n);
            return S_OK;
        default:
            // Unknown ids go to the transport, which for a serial line applies the setting to the
            // device at once.
            return m_transport->SetAttribute(id, v, why);
        }
    }

    // A property read from the attribute table; store converts the value into *out. A text
    // out-parameter is null on failure.
    template <class T, class Store>
    HRESULT GetProperty(ULONG id, T* out, REFIID iid, Store store) {
        return Live(iid, [&](std::string&) -> HRESULT {
            if (!out)
                return E_POINTER;
            // A BSTR out-parameter is nulled before anything can fail.
            if constexpr (std::is_same_v<T, BSTR>)
                *out = nullptr;
            AttrValue v;
            if (HRESULT hr = GetAttr(id, &v); FAILED(hr))
                return hr;
            return store(v, out);
        });
    }
    template <class T>
    HRESULT GetNumber(ULONG id, T* out, REFIID iid = IMessage::iid) {
        // Narrows by cast, so SHORT properties such as the board number truncate larger values.
        return GetProperty(id, out, iid, [](const AttrValue& v, T* o) {
            *o = static_cast<T>(v.number);
            return S_OK;
        });
    }
    HRESULT GetBool(ULONG id, VARIANT_BOOL* out) {
        return GetProperty(id, out, IMessage::iid, [](const AttrValue& v, VARIANT_BOOL* o) {
            *o = v.number ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        });
    }
    HRESULT GetText(ULONG id, BSTR* out) {
        return GetProperty(id, out, IVisaSession::iid, [](const AttrValue& v, BSTR* o) {
            *o = SysAllocStringUtf8(v.text);
            return *o ? S_OK : VISA_E_ALLOC;
        });
    }
    // Setters run through SetAttr, so the properties and SetAttribute share the same range checks.
    HRESULT PutNumber(ULONG id, LONGLONG n, REFIID iid = IMessage::iid) {
        return Live(iid, [&](std::string& why) { return SetAttr(id, {false, n, {}}, &why); });
    }

    // Issued from the process-wide counter at construction and used as this session's identity in
    // the lock table.
    visa::SessionId m_id = visa::NewSessionId();
    visa::ResourceDescriptor m_descriptor;
    std::unique_ptr<visa::ITransport> m_transport; // null once closed
    // Milliseconds; -1 means no limit.
    LONG m_timeout = 2000;
    // Newline is the default, but reads honour it only once VI_ATTR_TERMCHAR_EN is set.
    BYTE m_termChar = '\n';
    bool m_termCharEnabled = false;
    bool m_sendEnd = true; // a stream has no END signal; the setting is kept for callers
    SHORT m_protocol = PROT_NORMAL;
    LONG m_maxQueue = 50;
    HRESULT m_lastStatus = S_OK;
    InputBuffer m_input; // received, not yet read
    std::vector<Enabled> m_enabled;
    std::vector<Handler> m_handlers;
};

// ---------------------------------------------------------------------------------------------
// Resource manager
// ---------------------------------------------------------------------------------------------

class CResourceManager : public CComObjectRootEx, public IResourceManager {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return QueryInterfaceList<IResourceManager>(this, riid, ppv);
    }

    HRESULT Open(BSTR resourceName, LONG accessMode, LONG openTimeout, BSTR /*options*/,
                 IVisaSession** session) override {
        return Guard(this, IResourceManager::iid, kVisaResourceManagerProgId,
                     [&](std::string& why) -> HRESULT {
                         if (!session)
                             return E_POINTER;
                         *session = nullptr;
                         return OpenSession(BstrToUtf8(resourceName), accessMode, openTimeout,
                                            session, &why);
                     });
    }

private:
    static HRESULT OpenSession(const std::string& name, LONG accessMode, LONG openTimeout,
                               IVisaSession** session, std::string* why) {
        // Only the lock bits and LOAD_CONFIG may be set, and never both lock kinds. For example,
        // EXCLUSIVE_LOCK | SHARED_LOCK fails with VISA_E_INV_ACC_MODE.
        if (accessMode & ~(EXCLUSIVE_LOCK | SHARED_LOCK | LOAD_CONFIG) ||
            (accessMode & EXCLUSIVE_LOCK && accessMode & SHARED_LOCK))
            return VISA_E_INV_ACC_MODE;
        visa::ResourceDescriptor descriptor;
        if (HRESULT hr = visa::ParseResourceDescriptor(name, &descriptor, why); FAILED(hr))
            return hr;
        std::unique_ptr<visa::ITransport> transport;
        // The transport opens before the object exists, so a bad name or an unreachable device
        // creates no session.
        if (HRESULT hr = visa::OpenTransport(descriptor, openTimeout, &transport, why); FAILED(hr))
            return hr;
        CComObject<CResourceSession>* object = nullptr;
        if (HRESULT hr = CComObject<CResourceSession>::CreateInstance(&object); FAILED(hr))
            return hr;
        // From here the holder owns a reference, so an early return below releases the object.
        CComPtr<IVisaSession> holder(static_cast<IMessage*>(object));
        object->Init(std::move(descriptor), std::move(transport));
        // An access mode with a lock bit takes that lock before the session is handed out. It
        // waits up to openTimeout and uses an empty key.
        if (accessMode & (EXCLUSIVE_LOCK | SHARED_LOCK)) {
            std::string key;
            HRESULT hr =
                visa::LockResource(object->LockName(), object->Id(),
                                   (accessMode & EXCLUSIVE_LOCK) != 0, {}, openTimeout, &key);
            // Any failure, including a time-out, is reported as the resource being locked.
            if (FAILED(hr)) {
                *why = "The resource is locked by another session.";
                return VISA_E_RSRC_LOCKED;
            }
        }
        *session = holder.Detach();
        return S_OK;
    }
};

// ---------------------------------------------------------------------------------------------
// Formatted I/O
// ---------------------------------------------------------------------------------------------

class CFormattedIo488 : public CComObjectRootEx, public IFormattedIO488 {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return QueryInterfaceList<IFormattedIO488>(this, riid, ppv);
    }
    HRESULT get_IO(IMessage** io) override {
        CObjectLock lock(this);
        if (!io)
            return SetErrorDescription(E_POINTER, IFormattedIO488::iid, kVisaFormattedIoProgId,
                                       DefaultText(E_POINTER));
        // Hands out whatever IMessage was last set through putref_IO.
        return m_io.CopyTo(io);
    }
    HRESULT putref_IO(IMessage* io) override {
        CObjectLock lock(this);
        // Replaces the held reference; passing null clears it.
        m_io = io;
        return S_OK;
    }

private:
    CComPtr<IMessage> m_io;
};

template <class T>
HRESULT Create(IUnknown* outer, REFIID riid, void** ppv) {
    // These classes cannot be aggregated.
    if (outer)
        return CLASS_E_NOAGGREGATION;
    return CreateComObject<T>(riid, ppv);
}

// Static registrations that bind each class id to its ProgID and its factory.
const ComClassRegistrar g_resourceManagerClass({CLSID_ResourceManager, kVisaResourceManagerProgId,
                                                kVisaResourceManagerProgId,
                                                &Create<CResourceManager>});
const ComClassRegistrar g_formattedIoClass({CLSID_FormattedIO488, kVisaFormattedIoProgId,
                                            kVisaFormattedIoProgId, &Create<CFormattedIo488>});

} // namespace
