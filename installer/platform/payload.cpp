#include "payload.h"

#include "resource_ids.h"

outcome load_payload(payload& out) {
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(IDR_PAYLOAD), L"CUSTOM");
    if (!found)
        return last_error(ERROR_RESOURCE_DATA_NOT_FOUND);
    HGLOBAL loaded = LoadResource(nullptr, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return last_error(ERROR_RESOURCE_DATA_NOT_FOUND);
    out.data = data;
    out.size = SizeofResource(nullptr, found);
    return std::nullopt;
}

outcome write_payload(HANDLE file, const payload& bytes) {
    const auto* p = static_cast<const BYTE*>(bytes.data);
    DWORD left = bytes.size;
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(file, p, left, &written, nullptr))
            return last_error();
        if (written == 0)
            return windows_failure(ERROR_WRITE_FAULT);
        p += written;
        left -= written;
    }
    if (!FlushFileBuffers(file))
        return last_error();
    return std::nullopt;
}
