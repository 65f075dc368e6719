// What the DLL knows of itself: its module, the objects alive in it, which
// hold it in memory, and its file's name.
#pragma once

#include <windows.h>

#include "win/unique.h"

// The linker's name for the image's first byte, which is the module's handle:
// known without DllMain having to keep it.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace module {

inline HMODULE handle() noexcept {
    return reinterpret_cast<HMODULE>(&__ImageBase);
}

void object_created() noexcept;
void object_destroyed() noexcept;
// DllCanUnloadNow answers no while this is true.
bool objects_alive() noexcept;

// The DLL's full file name, found whatever its length. Where it has MAX_PATH
// characters or more, which LoadTypeLibEx and hosts of the XP era cannot
// load, its short form stands in; failing that, the status says so.
class file_name {
  public:
    file_name() noexcept;

    // S_OK, or why the name could not be had; text() is null then.
    HRESULT status() const noexcept { return status_; }
    const wchar_t* text() const noexcept { return text_.get(); }

  private:
    win::unique_heap<wchar_t> text_;
    HRESULT status_ = E_FAIL;
};

} // namespace module
