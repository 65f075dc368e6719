// The dispatch ids of the host's four methods, as a host built against the
// plug-in's interface calls them. Written here, apart from the type library,
// so that a change there fails the tests instead of moving them along.
#pragma once

#include <windows.h>
#include <oleauto.h>

namespace testsupport {
namespace dispid {

constexpr DISPID initialize = 0x60030000;
constexpr DISPID get_publish_info = 0x60030001;
constexpr DISPID get_publish_command_info = 0x60030002;
constexpr DISPID parse_command = 0x60030003;

} // namespace dispid

struct host_method {
    const wchar_t* name;
    DISPID id;
};

// In the order of the interface's vtable.
inline constexpr host_method host_methods[] = {
    {L"Initialize", dispid::initialize},
    {L"GetPublishInfo", dispid::get_publish_info},
    {L"GetPublishCommandInfo", dispid::get_publish_command_info},
    {L"ParseCommand", dispid::parse_command},
};

} // namespace testsupport
