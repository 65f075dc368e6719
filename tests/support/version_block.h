// A file's version resource, read through the version API and walked node by
// node, so that tests can check the order of the string-table entries (the
// API only looks them up by name).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace testsupport {

inline std::vector<BYTE> version_block(const std::wstring& path) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    std::vector<BYTE> block(size);
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, block.data()))
        block.clear();
    return block;
}

// One node of the block: WORD length, WORD value length, WORD type, key,
// padding to 32 bits, value, padding, children.
struct version_node {
    std::wstring key;
    const BYTE* value;
    WORD value_length; // in WCHARs for text nodes, bytes otherwise
    WORD type;
    std::vector<version_node> children;

    // The value of a text node.
    std::wstring text() const {
        return value_length ? std::wstring(reinterpret_cast<const wchar_t*>(value)) : L"";
    }
};

inline size_t align4(size_t n) {
    return (n + 3) & ~size_t(3);
}

inline version_node parse_version_node(const BYTE* base, size_t offset, size_t end) {
    version_node n;
    auto word = [&](size_t at) { return *reinterpret_cast<const WORD*>(base + at); };
    WORD length = word(offset);
    n.value_length = word(offset + 2);
    n.type = word(offset + 4);
    size_t at = offset + 6;
    n.key = reinterpret_cast<const wchar_t*>(base + at);
    at = align4(at + (n.key.size() + 1) * sizeof(wchar_t));
    n.value = base + at;
    at = align4(at + (n.type == 1 ? n.value_length * sizeof(wchar_t) : n.value_length));
    size_t stop = offset + length;
    if (stop > end)
        stop = end;
    while (at + 6 <= stop) {
        WORD child_length = word(at);
        if (child_length == 0)
            break;
        n.children.push_back(parse_version_node(base, at, stop));
        at = align4(at + child_length);
    }
    return n;
}

inline version_node parse_version_block(const std::vector<BYTE>& block) {
    return parse_version_node(block.data(), 0, block.size());
}

inline const version_node* child_named(const version_node& parent, const wchar_t* key) {
    for (const version_node& child : parent.children)
        if (child.key == key)
            return &child;
    return nullptr;
}

} // namespace testsupport
