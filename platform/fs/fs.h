// Content file names on a file system that tells letter case apart. The handheld's file system
// does not, and the program asks for names such as "TitlePhoto.Jpg" while the files on disk may
// be TitlePhoto.jpg; it also writes "NuGörViDet.wav" in composed form, while the name on disk may
// be decomposed. Every open of a content file goes through ResolvePath (CFile::Open does).
//
// Not provided: writing or creating files; Windows path forms (drive letters,
// backslashes are ordinary name characters here).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/cstring.h"

namespace platform::fs {

// The UTF-8 path on disk that the wide path names, or nothing when there is none.
//
// The path as written wins when it exists. Otherwise each component that does not exist as
// written is looked up in its parent folder by comparing names after Unicode canonical
// decomposition and simple case folding, one character at a time, as a file system that ignores
// case compares them: letter case and composed/decomposed forms do not matter, but a letter is
// never matched by a string of letters ("STRASSE" does not find "Straße"). When several entries
// match, the one that differs from the request only in its normalisation form is preferred;
// otherwise the first of them in byte order of their names, so that the choice is the same on
// every run. Names on disk that are not valid UTF-8 never match.
//
// Each folder looked in is read once into an index of its names, kept until the folder changes
// (its identity, size, modification or change time differs), so a lookup that finds nothing
// costs a few stats. A change within the file system's time stamp granularity of the one before
// it cannot be told from the time stamps, so for 2 seconds after a folder's last change its
// index is read again at every lookup. Any thread may call it.
std::optional<std::string> ResolvePath(const CString& path);

// At most maxBytes from the start of the file, and never past the size it had when opened, or
// nothing when it cannot be opened for reading (the same rule as CFile::Open).
std::optional<std::vector<std::uint8_t>> ReadFile(const CString& path, std::size_t maxBytes);

// Why a name that is there cannot be opened for reading, for a person ("it is a pipe (FIFO), not a
// file"); empty when nothing is there.
std::string WhyNotOpened(const CString& path);

// What stands at a folder's path: a folder that can be listed, or why not.
enum class FolderState { Readable, Missing, NotAFolder, Unreadable };
FolderState GetFolderState(const CString& folder);

// The names (UTF-8) in a folder, in byte order; empty when it cannot be read. Only for telling a
// person what is there: lookups go through ResolvePath.
std::vector<std::string> ListFolder(const CString& folder);

// For tests and benchmarks: how many times a folder has been read into an index since the
// process started, and the span after a folder's last change during which its index is not
// trusted (2000 ms unless set).
unsigned FolderReads();
void SetUntrustedSpanMs(unsigned ms);

}  // namespace platform::fs
