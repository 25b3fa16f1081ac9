// The implementation methods of the objects' entry points: one virtual per row of the
// object's interface rows (qvtessarion/<Object>Interfaces.def), named <Group>_<Method> and taking
// the method's parameters. Each answers E_NOTIMPL until the class overrides it, which a
// class does for every row whose entry points have been built:
//   [[nodiscard]] HRESULT Acquisition_get_Interpolation(QuorvelTessarionInterpolationEnum* val)
//       override;
// A declaration that matches no row fails to compile (override), and so does a row whose
// parameters change under an implementation.
#pragma once

#include "core/ChildNode.h"
#include "core/Driver.h"
#include "qvtessarion/Interfaces.h"

namespace qv {

// E_NOTIMPL with error information that names the implementation method and the interface of
// the running call.
[[nodiscard]] HRESULT ReportNotImplementedYet(CNode& node, const char* implementation) noexcept;

#define QV_IMPLEMENTATION_DEFAULT(Group, Method, ...)                                              \
    [[nodiscard]] virtual HRESULT Group##_##Method(QV_PARAMS_TYPES(__VA_ARGS__)) {                 \
        return ::qv::ReportNotImplementedYet(*this, #Group "_" #Method);                           \
    }
#define QV_INTERFACE(Name, Base, Group, guid, methods)
#define QV_METHOD QV_IMPLEMENTATION_DEFAULT
#define QV_END_INTERFACE(Name)

class QuorvelTessarion;
class QuorvelTessarionChannel;
class QuorvelTessarionDigitalChannel;

class QuorvelTessarionImplBase : public _Driver<QuorvelTessarion> {
public:
#include "qvtessarion/DriverInterfaces.def"
};

class QuorvelTessarionChannelImplBase : public _RepCap<QuorvelTessarionChannel> {
public:
#include "qvtessarion/ChannelInterfaces.def"
};

class QuorvelTessarionDigitalChannelImplBase : public _RepCap<QuorvelTessarionDigitalChannel> {
public:
#include "qvtessarion/DigitalChannelInterfaces.def"
};

#undef QV_INTERFACE
#undef QV_METHOD
#undef QV_END_INTERFACE

} // namespace qv
