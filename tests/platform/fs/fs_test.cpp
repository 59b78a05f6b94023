/*
 * Tests the file layer: CFile opening and reading, ResolvePath finding a file whatever its letter
 * case or Unicode normalisation form, and ReadFile's byte limit. A fixture gives each test a fresh
 * temporary folder, with helpers to write files into it and to build the wide path for a name. A
 * capability guard lets runs as root still check an unreadable file. The ResolvePath tests check
 * which of several candidates wins, that lookups follow changes to the folder, and, through
 * FolderReads and SetUntrustedSpanMs, when a folder listing is reused and when it is read again.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "platform/core/cstring.h"
#include "platform/core/trace.h"
#include "platform/fs/afxfile.h"
#include "platform/fs/fs.h"

namespace {

namespace stdfs = std::filesystem;

// "NuGörViDet.wav" with ö composed (U+00F6) and decomposed (o U+0308).
const std::string kNfc = "NuG\xC3\xB6rViDet.wav";
const std::string kNfd = "NuGo\xCC\x88rViDet.wav";

// SetUp makes a unique folder under the system temporary folder, and TearDown removes it with
// everything in it, so each test sees only the files it put there.
class TempFolder : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place in the string's own buffer, so afterwards pattern
        // names the folder that was made.
        std::string pattern = stdfs::temp_directory_path() / "vamora-fs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
    }
    void TearDown() override { stdfs::remove_all(m_root); }

    // Put makes any missing parent folders, writes the bytes and returns the full path. The
    // default content is a single byte.
    std::string Put(const std::string& name, const std::string& bytes = "x") {
        const stdfs::path p = m_root / name;
        stdfs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    // Wide turns a name under the root into the CString form the platform API takes, decoding the
    // joined path as UTF-8.
    CString Wide(const std::string& name) const { return CString::FromUtf8((m_root / name).string()); }
    // Opens tries a read-only open with sharing allowed. The local CFile closes any descriptor it
    // opened when it leaves scope.
    BOOL Opens(const std::string& name) {
        CFile file;
        return file.Open(Wide(name), CFile::modeRead | CFile::shareDenyNone);
    }

    stdfs::path m_root;
};

// Root reads any file whatever its mode. Dropping the two capabilities that let it do so from
// the effective set (they stay permitted) makes the mode bits count for the rest of a scope.
class WithoutFileOverride {
public:
    // A process that is not root is already bound by mode bits, so there is nothing to drop and ok
    // is true at once.
    WithoutFileOverride() {
        if (geteuid() != 0) {
            m_ok = true;
            return;
        }
        // Version 3 of the capability interface uses two data words, hence the arrays of two. Word
        // 0 holds capabilities 0 to 31, which includes both bits cleared below.
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        // If the current sets cannot be read, ok stays false and the destructor has nothing to
        // restore.
        if (syscall(SYS_capget, &m_header, m_saved) != 0) return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        // Only the effective set is narrowed and the permitted set is kept, so the destructor's
        // capset with the saved words can raise them again. m_restore records that there is
        // something to undo.
        m_ok = syscall(SYS_capset, &m_header, reduced) == 0;
        m_restore = m_ok;
    }
    ~WithoutFileOverride() {
        if (m_restore) syscall(SYS_capset, &m_header, m_saved);
    }
    bool ok() const { return m_ok; }

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_ok = false;
    bool m_restore = false;
};

using CFileOpen = TempFolder;

// Regular files and a symlink to one must open. A missing name, a folder, a FIFO, a dangling link,
// an empty or null name, a device node and modes asking for write access must all fail.
TEST_F(CFileOpen, OpensOnlyReadableRegularFiles) {
    Put("photo.jpg");
    stdfs::create_directory(m_root / "folder");
    // The FIFO is made with mode 0644 so it is readable, which means its refusal comes from its
    // type and not from its permissions.
    ASSERT_EQ(mkfifo((m_root / "pipe").c_str(), 0644), 0);
    stdfs::create_symlink(m_root / "photo.jpg", m_root / "link.jpg");
    stdfs::create_symlink(m_root / "gone.jpg", m_root / "dangling.jpg");
    struct Row {
        std::string name;
        BOOL opens;
    };
    const Row rows[] = {
        {"photo.jpg", TRUE}, {"link.jpg", TRUE}, {"missing.jpg", FALSE}, {"folder", FALSE},
        {"pipe", FALSE},  // must not block waiting for a writer
        {"dangling.jpg", FALSE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Opens(row.name), row.opens);
    }
    CFile file;
    EXPECT_FALSE(file.Open(u"", CFile::modeRead));
    EXPECT_FALSE(file.Open(nullptr, CFile::modeRead));
    EXPECT_FALSE(file.Open(u"/dev/null", CFile::modeRead));
    EXPECT_FALSE(file.Open(Wide("photo.jpg"), 0x0001));  // write access is not offered
    EXPECT_FALSE(file.Open(Wide("photo.jpg"), 0x0002));
}

TEST_F(CFileOpen, UnreadableFileFails) {
    Put("locked.jpg");
    // With no mode bits set, only a capability could let the open through. As root without the
    // guard the open would succeed, hence the skip when the guard cannot take effect.
    stdfs::permissions(m_root / "locked.jpg", stdfs::perms::none);
    WithoutFileOverride guard;
    if (!guard.ok()) GTEST_SKIP() << "cannot drop the file override capabilities of root here";
    EXPECT_FALSE(Opens("locked.jpg"));
}

// 150 'a' bytes plus a NUL and a 'z' make 152 bytes, so reads must count bytes rather than stop at
// a terminator. Reads of 100 return 100, then 52 with 'z' at index 51, then 0 at the end.
TEST_F(CFileOpen, ReadsInCountsAndClosesItsDescriptor) {
    const std::string bytes(150, 'a');
    Put("caption.txt", bytes + std::string("\0z", 2));
    // This counts the entries in /proc/self/fd. The iterator's own descriptor shows in every
    // count, so the difference between counts is the file's alone.
    const auto descriptors = [] { return std::distance(stdfs::directory_iterator("/proc/self/fd"), {}); };
    const auto before = descriptors();
    {
        CFile file;
        // Open must find caption.txt even though it is asked for as CAPTION.TXT.
        ASSERT_TRUE(file.Open(Wide("CAPTION.TXT"), CFile::modeRead | CFile::typeBinary));
        EXPECT_EQ(file.GetLength(), 152u);
        char buffer[100];
        EXPECT_EQ(file.Read(buffer, 100), 100u);
        EXPECT_EQ(file.Read(buffer, 100), 52u);
        EXPECT_EQ(buffer[51], 'z');
        EXPECT_EQ(file.Read(buffer, 100), 0u);
        EXPECT_EQ(descriptors(), before + 1);
    }
    EXPECT_EQ(descriptors(), before);  // the destructor closed it
}

using ResolvePathTest = TempFolder;

TEST_F(ResolvePathTest, MatchesWithoutRegardToCaseAndUnicodeForm) {
    Put("UserData/TitlePhoto.jpg");
    Put("UserData/b00001.JPG");
    Put("UserData/" + kNfd);
    Put("Composed/" + kNfc);
    // Listing UserData meets a name that is not valid UTF-8, and lookups of the other names in
    // that folder must still work.
    Put("UserData/\xFF.jpg");  // not UTF-8
    Put("UserData/Stra\xC3\x9F" "e.wav");
    struct Row {
        std::string asked;
        std::optional<std::string> found;  // relative to the root
    };
    // A doubled separator in the request is kept as written in the returned path. Both the
    // composed and decomposed forms are matched in either direction.
    const Row rows[] = {
        {"UserData/TitlePhoto.Jpg", "UserData/TitlePhoto.jpg"},
        {"userdata/TITLEPHOTO.JPG", "UserData/TitlePhoto.jpg"},
        {"UserData/B00001.jpg", "UserData/b00001.JPG"},
        {"UserData/" + kNfc, "UserData/" + kNfd},
        {"UserData/nug\xC3\x96rvidet.WAV", "UserData/" + kNfd},
        {"Composed/" + kNfd, "Composed/" + kNfc},
        {"UserData/B00002.jpg", std::nullopt},
        {"UserData/TitlePhoto.Jpg/x", std::nullopt},
        {"Missing/TitlePhoto.Jpg", std::nullopt},
        {"UserData/\xEF\xBF\xBD.jpg", std::nullopt},  // U+FFFD does not stand for bad bytes
        {"UserData//TitlePhoto.Jpg", "UserData//TitlePhoto.jpg"},
        // Case is folded one letter at a time: capital sharp s folds to sharp s, but "SS" is two
        // letters and never stands for one.
        {"UserData/STRA\xE1\xBA\x9E" "E.WAV", "UserData/Stra\xC3\x9F" "e.wav"},
        {"UserData/STRASSE.wav", std::nullopt},
        {"UserData/strasse.wav", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.asked);
        const std::optional<std::string> found = platform::fs::ResolvePath(Wide(row.asked));
        if (row.found) {
            EXPECT_EQ(found, (m_root / *row.found).string());
        } else {
            EXPECT_EQ(found, std::nullopt);
        }
    }
    EXPECT_EQ(platform::fs::ResolvePath(u""), std::nullopt);
}

TEST_F(ResolvePathTest, RelativePathsResolveFromTheWorkingFolder) {
    Put("Sounds/Ding.wav");
    const stdfs::path saved = stdfs::current_path();
    stdfs::current_path(m_root);
    // The result stays relative, as asked, with each part in its on-disk spelling. The old working
    // folder is put back afterwards so later tests do not run inside a folder that is about to be
    // removed.
    EXPECT_EQ(platform::fs::ResolvePath(u"sounds/DING.WAV"), "Sounds/Ding.wav");
    stdfs::current_path(saved);
}

TEST_F(ResolvePathTest, SeveralMatchesPreferExactThenSameCaseThenByteOrder) {
    for (const std::string& name : {std::string("photo.JPG"), std::string("Photo.jpg"), std::string("PHOTO.jpg"),
                                     std::string("NUG\xC3\x96RVIDET.WAV"), kNfd}) {
        Put(name);
    }
    struct Row {
        std::string asked;
        std::string found;
    };
    // With "pHoTo.jpg" asked, none of the three photo files matches exactly, and "PHOTO.jpg" sorts
    // first because 'H' is below 'h'. For kNfc, the decomposed name matches the asked case and
    // wins over the upper-case name, even though that one sorts first.
    const Row rows[] = {
        {"photo.JPG", "photo.JPG"},
        {"Photo.jpg", "Photo.jpg"},
        {"pHoTo.jpg", "PHOTO.jpg"},  // no exact match: the first in byte order
        {kNfc, kNfd},  // differs only in form, though the upper-case name sorts first
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.asked);
        EXPECT_EQ(platform::fs::ResolvePath(Wide(row.asked)), (m_root / row.found).string());
    }
}

TEST_F(ResolvePathTest, NumberedSeriesEndsAtTheFirstGap) {
    // The series is asked as B00001, B00002 and so on while the files use mixed case. B00004 is
    // absent, so the count stops at 3 even though B00005 exists.
    for (const char* name : {"B00001.jpg", "b00002.JPG", "B00003.Jpg", "B00005.jpg"}) Put(name);
    int count = 0;
    for (int n = 1;; ++n) {
        CString name;
        name.Format("B%05d.jpg", n);
        if (!platform::fs::ResolvePath(Wide(name.ToUtf8()))) break;
        count = n;
    }
    EXPECT_EQ(count, 3);
}

// The rows run in order on one folder and each change is made just before its lookup, so every row
// builds on the rows above it.
TEST_F(ResolvePathTest, TheFolderChangingIsSeenAtTheNextLookup) {
    Put("UserData/TitlePhoto.jpg");
    const stdfs::path folder = m_root / "UserData";
    struct Row {
        const char* what;
        std::function<void()> change;
        std::string asked;
        std::optional<std::string> found;
    };
    const Row rows[] = {
        {"a miss reads the folder", [] {}, "B00001.jpg", std::nullopt},
        {"a file added", [&] { Put("UserData/b00001.JPG"); }, "B00001.jpg", "b00001.JPG"},
        {"a match that sorts first added", [&] { Put("UserData/B00001.JPG"); }, "B00001.jpg", "B00001.JPG"},
        {"that one removed", [&] { stdfs::remove(folder / "B00001.JPG"); }, "B00001.jpg", "b00001.JPG"},
        {"the other removed", [&] { stdfs::remove(folder / "b00001.JPG"); }, "B00001.jpg", std::nullopt},
        {"a file renamed", [&] { stdfs::rename(folder / "TitlePhoto.jpg", folder / "titlephoto.JPEG"); },
         "TitlePhoto.Jpg", std::nullopt},
        {"renamed back in other case",
         [&] { stdfs::rename(folder / "titlephoto.JPEG", folder / "TITLEPHOTO.jpg"); }, "TitlePhoto.Jpg",
         "TITLEPHOTO.jpg"},
        {"the folder replaced",
         [&] {
             // The old folder is moved aside, not deleted, so its files stay on disk. The answer
             // titlephoto.jpg then shows that the lookup read the new folder now at that path.
             stdfs::rename(folder, m_root / "Old");
             Put("UserData/titlephoto.jpg");
         },
         "TitlePhoto.Jpg", "titlephoto.jpg"},
        {"the folder gone", [&] { stdfs::remove_all(folder); }, "TitlePhoto.Jpg", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.change();
        const std::optional<std::string> found = platform::fs::ResolvePath(Wide("UserData/" + row.asked));
        if (row.found) {
            EXPECT_EQ(found, (folder / *row.found).string());
        } else {
            EXPECT_EQ(found, std::nullopt);
        }
    }
}

TEST_F(ResolvePathTest, AFolderIsReadAgainOnlyWhenItMayHaveChanged) {
    for (const char* name : {"TitlePhoto.jpg", "B00001.jpg", "L00001.wav"}) Put(name);
    // Only the time stamps decide here, not how long ago the fixture was made.
    platform::fs::SetUntrustedSpanMs(0);
    // touch sets the access and modification times of the root to one fixed past moment. The time
    // stamps change but the entries do not, and that alone must cause one new listing.
    const auto touch = [&] {
        const timespec times[2] = {{978307200, 0}, {978307200, 0}};  // 2001-01-01
        ASSERT_EQ(utimensat(AT_FDCWD, m_root.c_str(), times, 0), 0);
    };
    struct Row {
        const char* what;
        std::function<void()> before;
        std::string asked;
        bool found;
        unsigned reads;  // folder reads the lookup adds
    };
    // A folder's listing is kept and reused while its time stamps stay unchanged. Later misses and
    // hits in another letter case add no reads, while a name present exactly as written adds no
    // read even after the listing.
    const Row rows[] = {
        {"the first miss reads the folder", [] {}, "B00001.wav", false, 1},
        {"a miss in an unchanged folder", [] {}, "B00002.jpg", false, 0},
        {"the same miss again", [] {}, "B00001.wav", false, 0},
        {"a hit in other letter case", [] {}, "TITLEPHOTO.JPG", true, 0},
        {"a name as written needs no index", [] {}, "L00001.wav", true, 0},
        {"the folder's time stamps changed", touch, "b00001.wav", false, 1},
        {"then unchanged again", [] {}, "b00001.wav", false, 0},
        {"a folder changed within the untrusted span is read at every lookup",
         [] { platform::fs::SetUntrustedSpanMs(24 * 3600 * 1000); }, "b00001.wav", false, 1},
        {"and again", [] {}, "titlephoto.jpg", true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.before();
        // FolderReads is a running total, so each row checks only the difference its own lookup
        // makes.
        const unsigned before = platform::fs::FolderReads();
        EXPECT_EQ(platform::fs::ResolvePath(Wide(row.asked)).has_value(), row.found);
        EXPECT_EQ(platform::fs::FolderReads() - before, row.reads);
    }
}

using ReadFileTest = TempFolder;

TEST_F(ReadFileTest, ReadsAtMostTheLimit) {
    Put("Caption.txt", "Ute och leka");
    stdfs::create_directory(m_root / "folder");
    struct Row {
        std::string name;
        size_t maxBytes;
        std::optional<std::string> bytes;
    };
    // A limit of 3 cuts the text to "Ute". A limit of 0 gives an empty but present result, and a
    // missing file or a folder gives no result at all. The case-changed name still reads the file.
    const Row rows[] = {
        {"caption.TXT", 100, "Ute och leka"},
        {"Caption.txt", 3, "Ute"},
        {"Caption.txt", 0, ""},
        {"Missing.txt", 100, std::nullopt},
        {"folder", 100, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name + " " + std::to_string(row.maxBytes));
        const auto bytes = platform::fs::ReadFile(Wide(row.name), row.maxBytes);
        ASSERT_EQ(bytes.has_value(), row.bytes.has_value());
        if (bytes) {
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *row.bytes);
        }
    }
}

// A kernel file says it is empty and gives bytes all the same (or, as /proc/kmsg, waits for
// them): it is read as the empty file it says it is.
TEST(ReadFileBound, NeverPastTheSizeTheFileHadWhenOpened) {
    // The limit is set at 1 MiB so that an empty result can only come from the size the file
    // reported when it was opened.
    const auto bytes = platform::fs::ReadFile(CString::FromUtf8("/proc/self/status"), 1 << 20);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_TRUE(bytes->empty());
}

}  // namespace
