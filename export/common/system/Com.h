#pragma once

#include "export/common/errors/Exception.h"
#include "export/common/system/Owned.h"

#include <objbase.h>
#include <oleauto.h>

#include <string>

namespace pyx {

namespace closers {
inline void comObject(IUnknown* object) {
    object->Release();
}
inline void bstr(BSTR text) {
    SysFreeString(text);
}
} // namespace closers

template <class Interface>
using ComPtr = Owned<Interface*, closers::comObject>;
using OwnedBstr = Owned<BSTR, closers::bstr>;

/// Throws the code of a failure, and hands a success on.
inline HRESULT checkCom(HRESULT result) {
    if (FAILED(result))
        THROW_WIN32("COM call failed", HRESULT_CODE(result));
    return result;
}

/// Keeps the calling thread in a single-threaded apartment. Throws if it is in another kind already.
class Apartment {
public:
    explicit Apartment(DWORD options = 0) {
        checkCom(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | options));
    }
    Apartment(const Apartment&) = delete;
    ~Apartment() { CoUninitialize(); }
};

template <class Class, class Interface>
ComPtr<Interface> createComObject() {
    Interface* object = nullptr;
    checkCom(CoCreateInstance(__uuidof(Class), nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&object)));
    return ComPtr<Interface>(object);
}

template <class Interface>
ComPtr<Interface> queryInterface(IUnknown& object) {
    Interface* other = nullptr;
    checkCom(object.QueryInterface(IID_PPV_ARGS(&other)));
    return ComPtr<Interface>(other);
}

/// Reads a property, and owns what has to be given back: `getProperty(*rule, &INetFwRule::get_Name)`.
template <class Interface, class Value>
auto getProperty(Interface& object, HRESULT (STDMETHODCALLTYPE Interface::*getter)(Value*)) {
    Value value{};
    checkCom((object.*getter)(&value));
    if constexpr (std::is_same_v<Value, BSTR>)
        return OwnedBstr(value);
    else if constexpr (std::is_pointer_v<Value>)
        return ComPtr<std::remove_pointer_t<Value>>(value);
    else
        return value;
}

inline OwnedBstr toBstr(const std::wstring& text) {
    OwnedBstr copy(SysAllocString(text.c_str()));
    checkCom(copy ? S_OK : E_OUTOFMEMORY);
    return copy;
}

inline VARIANT_BOOL toVariantBool(bool value) {
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

} // namespace pyx
