// What the rows of the installation's table share: pieces made and
// found, key trees checked and deleted, files held, proven and deleted, and
// the words that the rows' failures and the log use.
#pragma once

#include "installation/piece.h"

#include <windows.h>

#include <string>
#include <vector>

// A key as regedit shows it: with Wow6432Node where 64-bit Windows keeps a
// 32-bit program's key of the local machine.
std::wstring key_name(HKEY hive, const std::wstring& path, REGSAM view = 0);

// bad, and what the user can do when it is a change of the local machine's
// hive that was denied: "what for all users needs administrator rights:
// please run the program as an administrator."
failure needs_administrator(failure bad, HKEY hive, const std::wstring& what,
                            const wchar_t* program);

extern const std::wstring classes;

// A key of class_keys.h with its GUIDs spelled out.
std::wstring class_key(const wchar_t* pattern);

bool names_plugin_file(const std::wstring& path);

void add_unique(std::vector<std::wstring>& paths, const std::wstring& path);

// The plug-in file in a directory that the installer would install into;
// empty when it refuses the directory, since nothing of it can be there then.
std::wstring plugin_file_in(const std::wstring& dir);

failure needs_administrator(failure bad, HKEY hive, const std::wstring& what);

// A registry piece, appended to out.
void add_key(std::vector<piece>& out, piece_kind kind, HKEY hive, const std::wstring& path,
             REGSAM view = 0, const std::wstring& value = L"");

// Every key of the tree may be deleted: RegDeleteKeyW refuses a key that
// has subkeys, and Wine lets a key with subkeys be opened for deletion, so
// the tree is looked into.
outcome check_tree(HKEY parent, const std::wstring& name, REGSAM view, const std::wstring& shown);

outcome delete_key_tree(const piece& p);

// A file that cannot be read cannot be told apart from ours: the removal
// stops rather than leave it and call that success.
failure held_by_another(const std::wstring& file, DWORD code, const wchar_t* what,
                        const wchar_t* program = L"removal");

// Through the handle, and by path as well: Wine, running as root, may show
// the attribute only there.
bool is_read_only(const held_file& f);

// Holds a file that is there as a piece; nothing when it is not there.
void add_file(std::vector<piece>& out, piece_kind kind, HKEY hive, const std::wstring& path,
              bool with_folder);

// Proves a held file by its bytes, read through the handle that holds it.
// The files that an installation writes under a gly????.tmp name beside
// the file they become, in dir: a kill between the moment one is whole and
// its rename (where no hard link could be had), or a file system that keeps
// no delete disposition, leaves one. Only one that can be read is a piece:
// its bytes, whole, prove it ours or not, and one that cannot be read is
// nobody's we can tell.
void add_temp_files(std::vector<piece>& out, piece_kind kind, HKEY hive, const std::wstring& dir,
                    bool with_folder);

bool prove_file(piece& p, bool (*ours)(const std::vector<BYTE>&, const payload&),
                const wchar_t* not_ours);

std::wstring describe_file(const piece& p);

outcome remove_file(piece& p);

outcome remove_key(piece& p, const std::wstring& shown);

std::wstring describe_key(const piece& p);

outcome check_nothing(const piece&);

failure needs_administrator_to_install(failure bad, HKEY hive, const wchar_t* what);

// Another program's piece where ours must go: the installation stops before
// it changes anything, and says what the user can do.
failure another_programs(const std::wstring& what, const std::wstring& whose,
                         const wchar_t* remedy);

outcome write_nothing(install_run&);

void took_back(const std::wstring& what, bool done);
