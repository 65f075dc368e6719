// HRESULTs as the simulator prints them in its error lines.
#pragma once

#include <windows.h>

#include <string>

namespace hostsim {

// The system's text for an HRESULT, without its line end; "unknown error"
// when there is none.
std::u16string hresult_text(HRESULT hr);
std::u16string hresult_hex(HRESULT hr);

} // namespace hostsim
