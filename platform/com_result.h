#pragma once
// HRESULT, S_OK and E_POINTER, the results of the COM-style service interfaces. Windows has
// them already (as a typedef and macros that a definition of our own would clash with); other
// systems get the same names and values here.
#include <cstdint>

#if defined(_WIN32)
#include <windef.h>
#include <winerror.h>
#else
using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
#endif
