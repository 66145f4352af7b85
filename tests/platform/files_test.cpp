// DOS file behaviour on Linux: text-stream translation, name resolution,
// handles and the injected faults the data code's error paths rely on.
#include "platform/files.h"
#include "platform/testsupport/filefaults.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs the file layer against real files in a temporary directory made fresh for the test. Put and
// Get go through plain stdio, so the bytes on the disk are prepared and judged without the layer's
// translation, name resolution or faults; ReadAll and Resolve go through the layer itself. A test
// typically puts a file down, works on it through streams or handles, then compares Get, and where
// leftovers matter the folder's listing. Injected faults and the naming mode are state shared by
// the whole process, hence the FilesReset on both sides of a test.
class FilesTest : public ::testing::Test {
protected:
    // Absolute and without a trailing slash: Path and the tests append "/name" or "\\name" to it.
    std::string dir;
    void SetUp() override {
        FilesReset();
        // mkdtemp writes the final name over the X's, so this has to be a writable array, and dir
        // is taken from it after the call.
        char pattern[] = "/tmp/velm-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    // The removal is recursive because tests leave subdirectories, links and FIFOs behind; rm
    // removes a link itself, not what it points to.
    void TearDown() override {
        FilesReset();
        std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    std::string Path(const char* name) const { return dir + "/" + name; }
    // An existing file is emptied and rewritten in place, so it keeps its inode and mode; the
    // held-input test relies on that. A failed ASSERT here leaves Put but not the calling test.
    void Put(const char* name, const std::string& bytes) const {
        FILE* f = std::fopen(Path(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    std::string Get(const char* name) const {
        std::string bytes;
        FILE* f = std::fopen(Path(name).c_str(), "rb");
        // A marker rather than an empty string, so that a file that is absent can be told from one
        // that is empty.
        if (f == nullptr) return "<missing>";
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes += static_cast<char>(c);
        std::fclose(f);
        return bytes;
    }
    static std::string ReadAll(Stream* s) {
        std::string text;
        // An int, so that the end value stays apart from a data byte FFh, which the binary test
        // reads as its last byte.
        int c;
        while ((c = StreamGetc(s)) != StreamEnd) text += static_cast<char>(c);
        return text;
    }
    std::string Resolve(const std::string& name) const {
        char out[512];
        // A result too long for the buffer comes back as an empty string, not cut short.
        ResolveName(name.c_str(), out, sizeof out);
        return out;
    }
};

TEST_F(FilesTest, TextReadTranslatesLineEndsAndStopsAtEofMark) {
    // The size is given because an input may hold a NUL. A null text means the input is expected
    // back unchanged. A CR is dropped when an LF follows directly: in a CR CR LF b the first CR
    // stays and the second joins the LF. The literal with 1Ah is split in two because "cd" would
    // otherwise be read as more hex digits of the escape.
    struct Case {
        const char* bytes;
        size_t size;
        const char* text;
    } cases[] = {
        {"a\r\nb\r\n", 6, "a\nb\n"},
        {"a\rb\r", 4, "a\rb\r"},  // a lone CR stays, also last in the file
        {"a\r\r\nb", 5, "a\r\nb"},
        {"ab\x1A"
         "cd",
         5, "ab"},  // 1Ah ends the text
        {"a\r\x1A\n", 4, "a\r"},
        {"a\nb", 3, "a\nb"},
        {"x\0y", 3, nullptr},  // NUL is an ordinary byte
    };
    for (const Case& c : cases) {
        Put("t.txt", std::string(c.bytes, c.size));
        Stream* s = StreamOpen(Path("t.txt").c_str(), "r");
        ASSERT_NE(s, nullptr);
        std::string expected = c.text != nullptr ? c.text : std::string(c.bytes, c.size);
        EXPECT_EQ(ReadAll(s), expected) << "input of " << c.size << " bytes";
        EXPECT_EQ(StreamGetc(s), StreamEnd);  // stays at the end
        EXPECT_EQ(StreamClose(s), 0);
    }
}

TEST_F(FilesTest, CrLfSplitAcrossTheBufferIsStillOneLineEnd) {
    // The CR lands at offset 4095, the last byte of a 4096-byte block, and the LF at 4096, the
    // first of the next. The 4098 bytes stored must read as 4097 characters; a reader that looked
    // for the LF within one block would leave the CR in.
    std::string bytes(4095, 'x');
    bytes += "\r\nz";
    Put("big.txt", bytes);
    Stream* s = StreamOpen(Path("big.txt").c_str(), "r");
    ASSERT_NE(s, nullptr);
    std::string text = ReadAll(s);
    EXPECT_EQ(text.size(), 4097u);
    EXPECT_EQ(text.substr(4095), "\nz");
    StreamClose(s);
}

TEST_F(FilesTest, BinaryReadKeepsEveryByte) {
    // The length is explicit: five bytes, with the 1Ah that would end a text stream in the middle
    // and FFh last.
    Put("b.bin", std::string("a\r\n\x1A\xFF", 5));
    Stream* s = StreamOpen(Path("b.bin").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ReadAll(s), std::string("a\r\n\x1A\xFF", 5));
    StreamClose(s);
}

TEST_F(FilesTest, WritePlusEmptiesAndStoresCrLfAndReadsBack) {
    Put("c.cmd", "old contents that must go");
    Stream* s = StreamOpen(Path("c.cmd").c_str(), "w+");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(StreamPuts(s, " ComPort = 1\n Identify\n"));
    // The size is that of the stored bytes: 23 characters written plus a CR for each of the two
    // line ends.
    EXPECT_EQ(StreamSeekEnd(s), 25);
    EXPECT_TRUE(StreamRewind(s));
    EXPECT_EQ(ReadAll(s), " ComPort = 1\n Identify\n");
    EXPECT_EQ(StreamClose(s), 0);
    EXPECT_EQ(Get("c.cmd"), " ComPort = 1\r\n Identify\r\n");

    s = StreamOpen(Path("new.bin").c_str(), "wb+");
    ASSERT_NE(s, nullptr);
    // With "b" in the mode the LF is stored alone, three bytes in and three out.
    EXPECT_TRUE(StreamWrite(s, "a\nb", 3));
    EXPECT_EQ(StreamClose(s), 0);
    EXPECT_EQ(Get("new.bin"), "a\nb");
}

TEST_F(FilesTest, OpenFailsForMissingFilesDirectoriesAndBadModes) {
    EXPECT_EQ(StreamOpen(Path("none.txt").c_str(), "r"), nullptr);
    // Linux itself lets a directory be opened for reading, so the refusal has to be a check of the
    // layer's own.
    EXPECT_EQ(StreamOpen(dir.c_str(), "r"), nullptr);
    EXPECT_EQ(StreamOpen(Path("x").c_str(), "q"), nullptr);
    EXPECT_EQ(HandleOpen(dir.c_str(), OpenForRead), -1);
    // Opening for read and write does not create a missing file; OpenCreate is the mode that does.
    EXPECT_EQ(HandleOpen(Path("none").c_str(), OpenForReadWrite), -1);
    EXPECT_EQ(FileSize(Path("none").c_str()), -1);
    EXPECT_EQ(FileSize(dir.c_str()), -1);
}

TEST_F(FilesTest, StreamTableRunsOutCleanly) {
    Put("s.txt", "s");
    Stream* open[40];
    int count = 0;
    while (count < 40 && (open[count] = StreamOpen(Path("s.txt").c_str(), "r")) != nullptr) count++;
    EXPECT_GT(count, 8);
    // The loop also stops when the array is full, so a count below 40 proves that an open was
    // refused. Together the two bounds allow a table of 9 to 39 streams.
    EXPECT_LT(count, 40);
    for (int i = 0; i < count; i++) EXPECT_EQ(StreamClose(open[i]), 0);
    // Closing must give the places back, or this open would fail as the last one in the loop did.
    Stream* again = StreamOpen(Path("s.txt").c_str(), "r");
    EXPECT_NE(again, nullptr);
    StreamClose(again);
}

TEST_F(FilesTest, NamesResolveWithoutRegardToCase) {
    ASSERT_EQ(mkdir(Path("Fw").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(Path("Fw/Sub").c_str(), 0777), 0);
    Put("test.hex", "1");
    Put("Fw/Sub/prog.Hex", "22");
    // Two files whose names differ in case alone, which takes a case-sensitive file system. They
    // make EXACT ambiguous, while test.hex has a single match.
    Put("Exact", "x");
    Put("exact", "y");
    // Separators come out as single forward slashes and a trailing one is kept. Where a directory
    // has no match, as NODIR, the rest of the name stays as given; a last part without a match
    // also stays, so a new file gets the spelling that was asked for.
    struct Case {
        std::string name;
        std::string path;
    } cases[] = {
        {dir + "/TEST.HEX", dir + "/test.hex"},
        {dir + "\\TEST.HEX", dir + "/test.hex"},
        {dir + "\\FW\\SUB\\PROG.HEX", dir + "/Fw/Sub/prog.Hex"},
        {dir + "/fw//sub/PROG.hex", dir + "/Fw/Sub/prog.Hex"},
        {dir + "\\FW\\SUB\\", dir + "/Fw/Sub/"},
        {dir + "/Exact", dir + "/Exact"},  // exact spelling wins
        {dir + "/EXACT", dir + "/EXACT"},  // two candidates: no guess
        // A file to be created: the directories resolve, the name stays.
        {dir + "\\FW\\NEW.MS3", dir + "/Fw/NEW.MS3"},
        {dir + "/NODIR/SUB/A.HEX", dir + "/NODIR/SUB/A.HEX"},
        {dir + "/fw/../TEST.HEX", dir + "/Fw/../test.hex"},
    };
    for (const Case& c : cases) EXPECT_EQ(Resolve(c.name), c.path) << c.name;

    EXPECT_EQ(FileSize((dir + "\\FW\\SUB\\PROG.HEX").c_str()), 2);
    Stream* s = StreamOpen((dir + "\\fw\\sub\\PROG.HEX").c_str(), "r");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ReadAll(s), "22");
    StreamClose(s);
}

TEST_F(FilesTest, RelativeNamesResolveInTheCurrentDirectory) {
    char old[1024];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    // The current directory belongs to the whole process; it is put back at the end, before
    // TearDown removes this one. Put still works in between because it uses the absolute path.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    Put("norba.mnu", "m");
    EXPECT_EQ(Resolve("NORBA.MNU"), "norba.mnu");
    EXPECT_EQ(Resolve("OUT.BIN"), "OUT.BIN");
    char cwd[1024];
    CurrentDirectory(cwd, sizeof cwd);
    char real[1024];
    // The system reports the current directory with links resolved, so dir is resolved as well
    // before the two are compared, in case /tmp is itself a link.
    ASSERT_NE(realpath(dir.c_str(), real), nullptr);
    EXPECT_STREQ(cwd, real);
    ASSERT_EQ(chdir(old), 0);
}

TEST_F(FilesTest, ResolvedNameThatDoesNotFitGivesNothing) {
    char small[8];
    // Sixteen characters and the terminator do not fit in eight bytes. A cut name could denote
    // some other file, so nothing is given at all.
    ResolveName("/tmp/a/long/name", small, sizeof small);
    EXPECT_STREQ(small, "");
    char tiny[2];
    // Two bytes hold just "." and its terminator, which still names the current directory.
    CurrentDirectory(tiny, sizeof tiny);
    EXPECT_STREQ(tiny, ".");
}

TEST_F(FilesTest, HandlesCreateSeekReadWrite) {
    Put("ram.tmp", "old old old");
    // The upper-case name must find ram.tmp and empty it; a second file beside it would leave the
    // old text for Get to find below.
    int h = HandleOpen(Path("RAM.TMP").c_str(), OpenCreate);
    ASSERT_GE(h, 0);
    EXPECT_EQ(HandleSeek(h, 0, 2), 0);  // truncated
    EXPECT_EQ(HandleWrite(h, "0123456789", 10), 10);
    EXPECT_EQ(HandleSeek(h, 4, 0), 4);
    char buf[16] = {};
    EXPECT_EQ(HandleRead(h, buf, 3), 3);
    EXPECT_STREQ(buf, "456");
    // The last argument is the origin: 0 the start, 1 the current position, 2 the end. The read of
    // three bytes from 4 left the position at 7, so two back is 5.
    EXPECT_EQ(HandleSeek(h, -2, 1), 5);
    EXPECT_EQ(HandleSeek(h, 0, 2), 10);
    // At the end of the file a read gives 0, which is distinct from the -1 of a failure.
    EXPECT_EQ(HandleRead(h, buf, 5), 0);
    EXPECT_EQ(HandleSeek(h, -1, 0), -1);
    EXPECT_EQ(HandleSeek(h, 0, 7), -1);
    EXPECT_EQ(HandleClose(h), 0);
    EXPECT_EQ(Get("ram.tmp"), "0123456789");
    EXPECT_EQ(FileSize(Path("ram.tmp").c_str()), 10);
    EXPECT_EQ(HandleWrite(h, "x", 1), -1);  // closed
    EXPECT_NE(HandleClose(h), 0);
}

TEST_F(FilesTest, InjectedShortWritesAreReported) {
    // The allowance runs across calls: "abc" uses three of the four bytes, "def" gets one stored,
    // and "g" none.
    FilesFailWritesAfter(4);
    int h = HandleOpen(Path("h.bin").c_str(), OpenCreate);
    ASSERT_GE(h, 0);
    EXPECT_EQ(HandleWrite(h, "abc", 3), 3);
    EXPECT_EQ(HandleWrite(h, "def", 3), 1);  // the disk fills up here
    EXPECT_EQ(HandleWrite(h, "g", 1), 0);
    HandleClose(h);
    EXPECT_EQ(Get("h.bin"), "abcd");

    // A text stream counts the bytes stored, CR of each line end included.
    FilesFailWritesAfter(5);
    Stream* s = StreamOpen(Path("s.txt").c_str(), "w+");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(StreamPuts(s, "ab\n"));
    // "ab\n" took four of the five bytes, so of "cd\n" just the c is stored.
    EXPECT_FALSE(StreamPuts(s, "cd\n"));
    EXPECT_FALSE(StreamPuts(s, "e"));
    // The close has to report the earlier failure too, for callers that check nothing else.
    EXPECT_NE(StreamClose(s), 0);
    EXPECT_EQ(Get("s.txt"), "ab\r\nc");

    // A negative count lifts the limit.
    FilesFailWritesAfter(-1);
    s = StreamOpen(Path("s.txt").c_str(), "w+");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(StreamPuts(s, "fine\n"));
    EXPECT_EQ(StreamClose(s), 0);
}

TEST_F(FilesTest, InjectedCloseAndOpenFailures) {
    // Streams and handles draw on the same count: the stream's close and the first handle's close
    // fail, and the third close succeeds.
    FilesFailCloses(2);
    Stream* s = StreamOpen(Path("a.txt").c_str(), "w+");
    ASSERT_NE(s, nullptr);
    StreamPuts(s, "kept\n");
    EXPECT_NE(StreamClose(s), 0);
    EXPECT_EQ(Get("a.txt"), "kept\r\n");  // the data still reached the file
    int h = HandleOpen(Path("a.txt").c_str(), OpenForRead);
    EXPECT_NE(HandleClose(h), 0);
    h = HandleOpen(Path("a.txt").c_str(), OpenForRead);
    EXPECT_EQ(HandleClose(h), 0);

    // The fault goes by the name as asked for, before case is resolved: A.TXT is refused although
    // it would lead to a.txt, and a.txt itself still opens.
    FilesFailOpensOf("A.TXT");
    EXPECT_EQ(StreamOpen(Path("A.TXT").c_str(), "r"), nullptr);
    EXPECT_EQ(HandleOpen(Path("A.TXT").c_str(), OpenForRead), -1);
    s = StreamOpen(Path("a.txt").c_str(), "r");  // other names still open
    EXPECT_NE(s, nullptr);
    StreamClose(s);
    FilesFailOpensOf(nullptr);
    s = StreamOpen(Path("A.TXT").c_str(), "r");
    EXPECT_NE(s, nullptr);
    StreamClose(s);
}

// Names in the folder, for the leftovers a failed replacement must not leave.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    // With -A the listing includes names that start with a dot, so a hidden temporary file would
    // show up as well.
    std::string command = "ls -A '" + dir + "'";
    FILE* p = popen(command.c_str(), "r");
    char line[512];
    while (p != nullptr && std::fgets(line, sizeof line, p) != nullptr) {
        line[std::strcspn(line, "\n")] = '\0';
        names.push_back(line);
    }
    if (p != nullptr) pclose(p);
    return names;
}

TEST_F(FilesTest, AReplacementTakesTheOldFilesPlaceWithItsMode) {
    Put("norba.cmd", "old");
    // A mode unlike the one a new file usually gets, so that keeping it can be told from creating
    // afresh.
    chmod(Path("norba.cmd").c_str(), 0640);
    Stream* s = StreamOpenReplacement(Path("NORBA.CMD").c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(StreamPuts(s, "a\nb"));
    EXPECT_EQ(Get("norba.cmd"), "old");  // nothing changes before the close
    EXPECT_EQ(StreamClose(s), 0);
    EXPECT_EQ(Get("norba.cmd"), "a\r\nb");
    struct stat info {};
    ASSERT_EQ(stat(Path("norba.cmd").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"norba.cmd"});

    // A new file gets the usual mode; a link is replaced by a plain file and
    // what it pointed to is never written.
    Stream* fresh = StreamOpenReplacement(Path("new.cmd").c_str());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(StreamClose(fresh), 0);
    // The mask can be read only by setting it, so it is set to 0 and put back at once. With a mask
    // of 022 the expected mode is 0644.
    mode_t mask = umask(0);
    umask(mask);
    ASSERT_EQ(stat(Path("new.cmd").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
    ASSERT_EQ(symlink("norba.cmd", Path("link.cmd").c_str()), 0);
    Stream* linked = StreamOpenReplacement(Path("link.cmd").c_str());
    ASSERT_NE(linked, nullptr);
    StreamPuts(linked, "via link");
    EXPECT_EQ(StreamClose(linked), 0);
    // lstat looks at the name itself; stat would follow a link and report a plain file even if the
    // link were still there.
    struct stat link {};
    ASSERT_EQ(lstat(Path("link.cmd").c_str(), &link), 0);
    EXPECT_TRUE(S_ISREG(link.st_mode));
    EXPECT_EQ(Get("link.cmd"), "via link");
    EXPECT_EQ(Get("norba.cmd"), "a\r\nb");
    EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
}

TEST_F(FilesTest, AFailedReplacementLeavesTheOldFileWhole) {
    struct Case {
        const char* what;
        void (*fault)();
    };
    const Case cases[] = {
        {"a full disk", [] { FilesFailWritesAfter(3); }},
        {"a failing close", [] { FilesFailCloses(1); }},
    };
    for (const Case& c : cases) {
        Put("norba.cmd", "old settings");
        Stream* s = StreamOpenReplacement(Path("norba.cmd").c_str());
        ASSERT_NE(s, nullptr) << c.what;
        // Set after the open, so that the fault strikes the writing or the closing. The result of
        // StreamPuts is ignored on purpose: the close alone must tell that the replacement failed.
        c.fault();
        StreamPuts(s, "new settings");
        EXPECT_NE(StreamClose(s), 0) << c.what;
        EXPECT_NE(errno, 0) << c.what;
        EXPECT_EQ(Get("norba.cmd"), "old settings") << c.what;
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"norba.cmd"}) << c.what;
        // Clears whatever is left of the fault before the next round.
        FilesResetFaults();
    }
    if (geteuid() != 0) {  // root may write any file
        // Putting a new file in place of the old needs write permission on the folder, not on the
        // file, so a read-only file is protected only if its own mode is checked.
        chmod(Path("norba.cmd").c_str(), 0444);
        EXPECT_EQ(StreamOpenReplacement(Path("norba.cmd").c_str()), nullptr);
        EXPECT_EQ(errno, EACCES);
        EXPECT_EQ(Get("norba.cmd"), "old settings");
    }
    EXPECT_EQ(StreamOpenReplacement(dir.c_str()), nullptr);  // a folder is no file
    EXPECT_EQ(StreamOpenReplacement(Path("absent/norba.cmd").c_str()), nullptr);
}

TEST_F(FilesTest, ALockedHandleIsTheProgramsAlone) {
    // Starts at a value other than the expected one, which shows that a successful open sets it
    // too.
    LockedOpen why = LockedFailed;
    int held = HandleOpenLocked(Path("ram.tmp").c_str(), &why);
    ASSERT_GE(held, 0);
    EXPECT_EQ(why, LockedOpened);
    EXPECT_EQ(HandleWrite(held, "abc", 3), 3);
    // Another open of the same file, as a second program's would be.
    EXPECT_EQ(HandleOpenLocked(Path("ram.tmp").c_str(), &why), -1);
    EXPECT_EQ(why, LockedBusy);
    // Opening must not empty the file, since that would wipe the holder's data before the lock is
    // found taken. Emptying is a separate step, done below by the one who holds the lock.
    EXPECT_EQ(Get("ram.tmp"), "abc");  // refused before anything was touched
    EXPECT_TRUE(HandleTruncate(held));
    EXPECT_EQ(Get("ram.tmp"), "");
    EXPECT_EQ(HandleClose(held), 0);
    // Closing the handle gave up the lock.
    int again = HandleOpenLocked(Path("ram.tmp").c_str(), &why);
    EXPECT_GE(again, 0);
    HandleClose(again);

    Put("target", "precious");
    ASSERT_EQ(symlink("target", Path("link.tmp").c_str()), 0);
    // A hard link is a regular file by type, yet writing to it would change target as well; it is
    // refused as not plain.
    ASSERT_EQ(link(Path("target").c_str(), Path("twin.tmp").c_str()), 0);
    ASSERT_EQ(mkfifo(Path("fifo.tmp").c_str(), 0600), 0);
    const struct {
        const char* name;
        LockedOpen why;
    } refused[] = {{"link.tmp", LockedLink}, {"twin.tmp", LockedNotPlain}, {"fifo.tmp", LockedNotPlain},
                   {".", LockedFailed}, {"absent/ram.tmp", LockedFailed}};
    for (const auto& r : refused) {
        EXPECT_EQ(HandleOpenLocked(Path(r.name).c_str(), &why), -1) << r.name;
        EXPECT_EQ(why, r.why) << r.name;
    }
    EXPECT_EQ(Get("target"), "precious");
}

}  // namespace

namespace {

// An output written through a handle or a stream, committed or not.
bool WriteOutput(const std::string& path, const std::string& bytes, bool asStream) {
    if (asStream) {
        Stream* s = StreamOpenOutput(path.c_str(), true);
        if (s == nullptr) return false;
        bool ok = StreamWrite(s, bytes.data(), bytes.size());
        if (!ok) {
            // A stream is committed by its close, so after a failed write it has to be discarded
            // instead.
            StreamDiscard(s);
            return false;
        }
        return StreamClose(s) == 0;
    }
    int h = HandleOpenOutput(path.c_str());
    if (h < 0) return false;
    // HandleWrite may store part of the bytes and return that smaller count, so anything but the
    // full length is a failure.
    if (HandleWrite(h, bytes.data(), static_cast<int32_t>(bytes.size())) != static_cast<int32_t>(bytes.size())) {
        HandleDiscardOutput(h);
        return false;
    }
    // With a handle the new file takes the name in this explicit call.
    return HandleCommitOutput(h);
}

}  // namespace

// An output takes its name whole or not at all, as a stream or a handle:
// every fault leaves the old file as it was and no new file beside it.
TEST_F(FilesTest, OutputsReplaceTheOldFileWholeOrNotAtAll) {
    struct Case {
        const char* what;
        void (*fault)();
    };
    const Case cases[] = {
        {"a full disk", [] { FilesFailWritesAfter(3); }},
        {"a failing close", [] { FilesFailCloses(1); }},
        {"a failing rename", [] { FilesFailRenames(1); }},
    };
    // Both ways of writing must pass the same faults. In the rename case the new data is already
    // written in full, and the last step alone fails.
    for (bool asStream : {false, true}) {
        for (const Case& c : cases) {
            Put("dump.bin", "the old dump");
            c.fault();
            EXPECT_FALSE(WriteOutput(Path("dump.bin"), "the new dump, longer", asStream)) << c.what;
            FilesResetFaults();
            EXPECT_EQ(Get("dump.bin"), "the old dump") << c.what;
            EXPECT_EQ(Entries(dir), std::vector<std::string>{"dump.bin"}) << c.what;
        }
        chmod(Path("dump.bin").c_str(), 0640);
        ASSERT_TRUE(WriteOutput(Path("dump.bin"), "the new dump", asStream));
        EXPECT_EQ(Get("dump.bin"), "the new dump");
        struct stat info {};
        ASSERT_EQ(stat(Path("dump.bin").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0640u) << "the old file's mode kept";
    }
    // Given up on purpose, or ended in the middle: the old file stays.
    int h = HandleOpenOutput(Path("dump.bin").c_str());
    ASSERT_GE(h, 0);
    // The output counts as pending under its final name from the open on, before anything is
    // written.
    EXPECT_TRUE(OutputPending(Path("dump.bin").c_str()));
    HandleWrite(h, "x", 1);
    FilesRemovePendingOutputs();
    EXPECT_EQ(Get("dump.bin"), "the new dump");
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"dump.bin"});
    // The pending output is already gone, so the handle is neither committed nor discarded; its
    // number goes to the system's own close.
    close(h);
}

// What the name may be: a link is followed to its file (the link stays),
// anything that is not a plain file or leads nowhere is refused before a
// byte is written, and a name the system cannot hold is refused whole.
TEST_F(FilesTest, OutputNamesAreTakenWholeAndOnlyForPlainFiles) {
    Put("target.bin", "old");
    ASSERT_EQ(symlink(Path("target.bin").c_str(), Path("link.bin").c_str()), 0);
    ASSERT_TRUE(WriteOutput(Path("link.bin"), "new", false));
    EXPECT_EQ(Get("target.bin"), "new");
    char to[512] = {};
    // readlink fails on anything that is not a link, so a positive length proves the link
    // survived. It adds no terminator, hence the zeroed buffer and the byte held back.
    EXPECT_GT(readlink(Path("link.bin").c_str(), to, sizeof to - 1), 0) << "still a link";

    ASSERT_EQ(symlink(Path("nowhere/x").c_str(), Path("dangling.bin").c_str()), 0);
    ASSERT_EQ(mkfifo(Path("fifo.bin").c_str(), 0600), 0);
    // 255 bytes is the longest file name Linux takes. With ".ihx" added the name is 259 long, and
    // cutting it to fit would give exactly this file's name.
    const std::string longest(255, 'v');
    Put(longest.c_str(), "the victim");
    for (const std::string& name : {Path("dangling.bin"), Path("fifo.bin"), dir, std::string("/dev/null"),
                                    Path((longest + ".ihx").c_str()), std::string()}) {
        // Cleared in each round, so that the reason found below belongs to this name and not to
        // the one before.
        FileProblemClear();
        EXPECT_FALSE(OutputNameAcceptable(name.c_str())) << name;
        EXPECT_EQ(HandleOpenOutput(name.c_str()), -1) << name;
        EXPECT_STRNE(FileProblemReason(), "") << name;
    }
    EXPECT_EQ(Get(longest.c_str()), "the victim");
    EXPECT_EQ(Get("nowhere/x"), "<missing>");
    EXPECT_EQ(Entries(dir).size(), 5u) << "nothing new in the folder";
}

// An input held in memory: every later open reads the copy, whatever
// happens to the file; only plain files are held.
TEST_F(FilesTest, AHeldInputIsReadFromItsCopy) {
    Put("fw.hex", ":00000001FF\n");
    ASSERT_EQ(FileHold(Path("fw.hex").c_str()), HoldResult::Held);
    // Rewritten in place, so the inode stays the same while the contents differ; the comparison of
    // identities below depends on it.
    Put("fw.hex", "changed on the disk");
    Stream* s = StreamOpen(Path("fw.hex").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    // The length of the copy, eleven characters and the LF; the file on the disk now has 19 bytes.
    EXPECT_EQ(StreamSeekEnd(s), 12);
    EXPECT_TRUE(StreamRewind(s));
    EXPECT_EQ(ReadAll(s), ":00000001FF\n");
    StreamClose(s);
    int h = HandleOpen(Path("fw.hex").c_str(), OpenForRead);
    ASSERT_GE(h, 0);
    char bytes[32] = {};
    EXPECT_EQ(HandleRead(h, bytes, sizeof bytes), 12);
    HandleClose(h);
    uint64_t device = 0, inode = 0, d2 = 0, i2 = 0;
    EXPECT_TRUE(FileHeldIdentity(Path("fw.hex").c_str(), &device, &inode));
    EXPECT_TRUE(FileIdentity(Path("fw.hex").c_str(), &d2, &i2));
    EXPECT_EQ(inode, i2);
    // Once released, the name leads to the disk again.
    FileRelease(Path("fw.hex").c_str());
    s = StreamOpen(Path("fw.hex").c_str(), "rb");
    EXPECT_EQ(ReadAll(s), "changed on the disk");
    StreamClose(s);

    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    EXPECT_EQ(FileHold(Path("fifo").c_str()), HoldResult::NotPlain);
    // A device such as this never reaches an end, so it has to be refused by its type and not by
    // reading it.
    EXPECT_EQ(FileHold("/dev/zero"), HoldResult::NotPlain);
    EXPECT_EQ(FileHold(Path("absent").c_str()), HoldResult::CannotOpen);
    // Neither spelling exists yet, so the match must come from the folder and the last name, not
    // from the file's own inode.
    EXPECT_TRUE(SamePlace(Path("new.trace").c_str(), (dir + "/./new.trace").c_str()));
    EXPECT_FALSE(SamePlace(Path("new.trace").c_str(), Path("fw.hex").c_str()));
}

// A file held for update: a second holder waits, then finds what the first
// one put under the name, never the file it replaced.
TEST_F(FilesTest, AFileHeldForUpdateIsOneHoldersAtATime) {
    LockedOpen why = LockedFailed;
    // The file does not exist yet, so this open also creates it.
    int first = HandleOpenForUpdate(Path("sim.img").c_str(), 0, nullptr, &why);
    ASSERT_GE(first, 0);
    EXPECT_EQ(why, LockedOpened);
    // flock is per open file: another open here is another holder.
    EXPECT_EQ(HandleOpenForUpdate(Path("sim.img").c_str(), 60, nullptr, &why), -1);
    EXPECT_EQ(why, LockedBusy);
    // The output is renamed over the name, so from here on the first holder's lock is on a file
    // that no longer has it. The second open must end up with the new file and read its 18 bytes.
    ASSERT_TRUE(WriteOutput(Path("sim.img"), "saved by the first", false));
    HandleClose(first);
    int second = HandleOpenForUpdate(Path("sim.img").c_str(), 0, nullptr, &why);
    ASSERT_GE(second, 0);
    char bytes[32] = {};
    EXPECT_EQ(HandleReadAt(second, bytes, sizeof bytes, 0), 18);
    EXPECT_STREQ(bytes, "saved by the first");
    HandleClose(second);
    ASSERT_EQ(symlink(Path("sim.img").c_str(), Path("link.img").c_str()), 0);
    // Unlike an output name, a link is not followed here, even though it leads to a plain file.
    EXPECT_EQ(HandleOpenForUpdate(Path("link.img").c_str(), 0, nullptr, &why), -1);
    EXPECT_EQ(why, LockedLink);
}

// The command line's names: exact case, a backslash part of the name.
TEST_F(FilesTest, NamesAsGivenKeepTheirCaseAndBackslashes) {
    Put("notes.bin", "mine");
    // A switch for the whole process, turned off again below to show that the same name then finds
    // notes.bin.
    FilesTakeNamesAsGiven(true);
    EXPECT_EQ(Resolve(dir + "/NOTES.BIN"), dir + "/NOTES.BIN");
    EXPECT_EQ(Resolve(dir + "/a\\b.bin"), dir + "/a\\b.bin");
    // Opening follows the same rule as resolving: with the case taken literally there is no such
    // file.
    EXPECT_EQ(StreamOpen(Path("NOTES.BIN").c_str(), "rb"), nullptr);
    FilesTakeNamesAsGiven(false);
    EXPECT_EQ(Resolve(dir + "/NOTES.BIN"), dir + "/notes.bin");
}
