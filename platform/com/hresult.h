// Result codes of component calls, with the values their callers test for. Plain
// constants; usable from any thread.
#ifndef QX_PLATFORM_COM_HRESULT_H_
#define QX_PLATFORM_COM_HRESULT_H_

#include <cstdint>

namespace com {

using HRESULT = int32_t;

// Takes uint32_t because a code such as 0x80004005 is beyond the int32_t range. The cast keeps the
// bits, so a set top bit makes the result negative: E_FAIL becomes -2147467259.
constexpr HRESULT MakeHresult(uint32_t value) { return static_cast<HRESULT>(value); }

inline constexpr HRESULT S_OK = 0;
// Not negative, so Succeeded accepts it; a caller that must tell it from S_OK has to compare the
// value itself.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002);
inline constexpr HRESULT E_POINTER = MakeHresult(0x80004003);
inline constexpr HRESULT E_ABORT = MakeHresult(0x80004004);
inline constexpr HRESULT E_FAIL = MakeHresult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeHresult(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = MakeHresult(0x80070005);
inline constexpr HRESULT E_HANDLE = MakeHresult(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHresult(0x80020005);
inline constexpr HRESULT DISP_E_OVERFLOW = MakeHresult(0x8002000A);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHresult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHresult(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHresult(0x80040154);
inline constexpr HRESULT SELFREG_E_CLASS = MakeHresult(0x80040201);
inline constexpr HRESULT CO_E_CLASSSTRING = MakeHresult(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = MakeHresult(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = MakeHresult(0x800401F9);

// Looks at the sign alone, so a positive application number carried by an Error also counts as
// success here.
constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

// Class contexts accepted by CoCreateInstance; every server here is in-process.
inline constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;
// Contains the CLSCTX_INPROC_SERVER bit (0x17 & 0x1 is 1), so a test for that bit accepts this
// value too.
inline constexpr uint32_t CLSCTX_ALL = 0x17;

}  // namespace com

#endif  // QX_PLATFORM_COM_HRESULT_H_
