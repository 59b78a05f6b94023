// vamora-content's edits of a content folder: remove an activity, move one, set a caption.
// Each is checked whole before anything is written. A failure leaves every file as it was; a
// crash leaves a folder the program loads, with no file lost, and the next edit finishes it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/vamora-content/check.h"
#include "tools/vamora-content/preview.h"

namespace vamora_content {

// A seam in the edits' file operations (each write, link, rename, removal and folder sync
// counts one), for tests.
struct WriteFaults {
    int failAt = 0;   // the operation with this count fails as a full disk would; 0: none
    int crashAt = 0;  // this one throws Crash instead, leaving what a power cut would
    int count = 0;    // the operations made so far
    std::function<void()> each;  // called at each operation, before it is made
};
struct Crash {};

struct EditOptions {
    ScreenSize screen;
    WriteFaults* faults = nullptr;
    // The content folder as the person named it, for what is said, where the folder edited is
    // another that becomes it (a new version being written); empty: the folder edited.
    std::string named;
};

// One file of the folder as it is to be: its name and either the folder's file it comes from
// (moved under the new name) or its new bytes.
struct Put {
    std::string name;
    std::optional<std::string> from;
    std::vector<std::uint8_t> bytes;
};
// What an edit does: the files put in place and the names on disk that go.
struct Change {
    std::vector<Put> puts;
    std::vector<std::string> drops;
};

// Carries out a change all or nothing. false with why in error, and the folder as it was.
//
// Every file to be put is first staged under a hidden name (.vamora-edit.new.NAME: a hard link
// to the file it comes from, or a copy where the file system has none, or the new bytes), and
// every name that is to go or be written over is kept under another (.vamora-edit.old.NAME);
// the program's lookup never matches these names. Only then a journal names both sets, and the
// visible names change, one rename or removal at a time. Until the journal is written the
// folder is untouched; after it, every file's contents stay reachable under one of its names.
// A failure there puts the kept files back; a crash there is finished by RecoverEdit. named: the
// folder as the person named it, for the error (see EditOptions).
bool ApplyChange(const std::string& folder, const Change& change, WriteFaults* faults, std::string& error,
                 const std::string& named = {});

// One edit at a time in a folder: the lock is held while this lives, once Take answers empty.
class EditLock {
public:
    explicit EditLock(const std::string& folder);
    ~EditLock();
    EditLock(const EditLock&) = delete;
    EditLock& operator=(const EditLock&) = delete;
    // Empty when held, else why not.
    std::string Take();

private:
    int m_fd;
};

// The common start of an edit: the folder readable, the lock taken, an interrupted edit
// finished. Empty when it may go on, else why not. named: the folder as the person named it.
std::string BeginEdit(const std::string& folder, EditLock& lock, const std::string& named);

// Finishes an edit that a crash interrupted once its journal was written, or removes what an
// edit staged before that. false with why when the folder cannot be put right.
bool RecoverEdit(const std::string& folder, std::string& error);

// The commands. Each returns 0 when done, 1 when refused or when writing failed (the folder is
// then as it was), with lines for the person in log and the reason in error.
int RemoveActivity(const std::string& folder, int number, const EditOptions& options, std::string& log,
                   std::string& error);
int MoveActivity(const std::string& folder, int from, int to, const EditOptions& options, std::string& log,
                 std::string& error);
// number 0 is the title photo's caption; an empty text removes the caption. The device must
// have been started (the caption is measured as the program draws it).
int SetCaption(const std::string& folder, int number, const std::string& text, const EditOptions& options,
               std::string& log, std::string& error);

// Why a caption to be written at that place would not show whole, or empty when it would: the
// rules check applies (bytes, encoding, width at its size, lines, the red bar). width is the
// title photo's for the title, the screen's for an activity. The device must have been started.
std::string CaptionWontShow(const std::string& name, const std::string& utf8, int width, bool title,
                            ScreenSize screen);
// The same as findings of the check (codes with their values), for a caregiver's words.
std::vector<Finding> CaptionProblems(const std::string& name, const std::string& utf8, int width, bool title,
                                     ScreenSize screen);

}  // namespace vamora_content
