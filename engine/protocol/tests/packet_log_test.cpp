/*
 * Checks the bytes of a packet log record and how the log file is made and guarded. A record is a
 * 12-byte header and then the packet; the header holds 0x30 0x30 0x01, the packet type, and the
 * packet length and a time as big-endian 32-bit values. The file tests call writePacketLog and
 * look at what is on disk afterwards. The writer appends to a log it made itself, but leaves alone
 * a file or link it finds in the log's place.
 */
#include "engine/protocol/packet_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <string>
#include <vector>

#include "engine/protocol/dplx_command_string.h"

namespace {

using Bytes = std::vector<unsigned char>;
using W = DPLX_Command_String;

Bytes bytesOf(const ByteString& b) {
    const unsigned char* p = b;
    return Bytes(p, p + b.length());
}

// The buffer iterators skip no whitespace, which formatted input would drop from binary data. A
// file that cannot be opened gives no bytes.
Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so the text can be read back in the
// next step.
void putFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

EncodedString name(const std::string& path) { return EncodedString(path.c_str(), EncodedString::kUTF8); }

// A directory of its own for each test, removed with its files afterwards.
class PacketLogFile : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/pktlogXXXXXX";
        // mkdtemp writes the chosen name into its argument, so the pattern needs a writable copy
        // with a closing zero.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        ASSERT_NE(mkdtemp(buffer.data()), nullptr);
        dir_ = buffer.data();
    }
    void TearDown() override {
        // unlink removes a link and not its target, and it just fails for names a test did not
        // create. The rmdir below needs an empty directory, so a test with a new file name must
        // add it here.
        for (const char* f : {"/log.hex", "/victim", "/other.hex"}) unlink((dir_ + f).c_str());
        rmdir(dir_.c_str());
    }
    std::string path(const char* file) const { return dir_ + "/" + file; }

    std::string dir_;
};

// build takes the time as an argument, so the whole record is fixed. The length counts the packet
// alone: an empty packet gives 0, not 12.
TEST(PacketLogRecord, ExactBytesOfARecord) {
    struct Case {
        W::String_Type type;
        Bytes packet;
        unsigned time;
        Bytes expected;
    } cases[] = {
        {W::REQUEST, {0, 0, 0, 0x2A, 0, 0, 0, 8}, 5,
         {0x30, 0x30, 0x01, 0x00, 0, 0, 0, 8, 0, 0, 0, 5, 0, 0, 0, 0x2A, 0, 0, 0, 8}},
        {W::REPLY, {0xDE, 0xAD}, 0x01020304,
         {0x30, 0x30, 0x01, 0x01, 0, 0, 0, 2, 1, 2, 3, 4, 0xDE, 0xAD}},
        {W::CHANGED_INFO, {}, 0xFFFFFFFFu,
         {0x30, 0x30, 0x01, 0x02, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        W packet(c.type, 4);
        for (unsigned char b : c.packet) packet.write_char(b);
        EXPECT_EQ(bytesOf(PacketLogRecord::build(packet, c.time)), c.expected) << c.type;
    }
}

// The records take 20, 36 and 12 bytes, so they start at 0, 20 and 56 and the file ends at 68.
TEST_F(PacketLogFile, RecordsFollowEachOtherInAPrivateFile) {
    W request(W::REQUEST, 16);
    request.write_integer(44);
    request.write_integer(8);
    W reply(W::REPLY, 64);
    reply.write_fill(0x7E, 24);
    W empty(W::CHANGED_INFO, 1);
    const std::string log = path("log.hex");
    for (const W* p : {&request, &reply, &empty}) writePacketLog(name(log), *p);

    struct stat st;
    // lstat looks at the name itself; stat would follow a link and report the file behind it.
    ASSERT_EQ(lstat(log.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const Bytes all = fileBytes(log);
    ASSERT_EQ(all.size(), (12u + 8) + (12 + 24) + 12);
    struct Expect {
        unsigned char type;
        unsigned length;
    } expected[] = {{0, 8}, {1, 24}, {2, 0}};
    std::size_t at = 0;
    unsigned lastTime = 0;
    for (const Expect& e : expected) {
        ASSERT_LE(at + 12, all.size());
        EXPECT_EQ(all[at], 0x30);
        EXPECT_EQ(all[at + 1], 0x30);
        EXPECT_EQ(all[at + 2], 0x01);
        EXPECT_EQ(all[at + 3], e.type);
        // Each byte is widened to unsigned before the shift; as int, a top byte of 0x80 or more
        // would run into the sign bit.
        const unsigned length = (unsigned{all[at + 4]} << 24) | (unsigned{all[at + 5]} << 16) |
                                (unsigned{all[at + 6]} << 8) | all[at + 7];
        const unsigned time = (unsigned{all[at + 8]} << 24) | (unsigned{all[at + 9]} << 16) |
                              (unsigned{all[at + 10]} << 8) | all[at + 11];
        EXPECT_EQ(length, e.length);
        // The clock starts with the process's first record.
        if (at == 0) {
            // An earlier test in the same process may have started the clock, so this is a bound
            // and not zero.
            EXPECT_LT(time, 10000u);
        }
        EXPECT_GE(time, lastTime);
        lastTime = time;
        at += 12 + length;
    }
    EXPECT_EQ(Bytes(all.begin() + 12, all.begin() + 20), (Bytes{0, 0, 0, 44, 0, 0, 0, 8}));
    EXPECT_EQ(Bytes(all.begin() + 32, all.begin() + 56), Bytes(24, 0x7E));
}

TEST_F(PacketLogFile, PlantedLinksAndFilesAreNeverWritten) {
    W packet(W::REPLY, 8);
    packet.write_integer(1);
    const std::string log = path("log.hex");
    const std::string victim = path("victim");
    struct Case {
        const char* name;
        bool victimExists;
        bool linkToVictim;  // else a plain file in the log's place
    } cases[] = {
        {"link to an existing file", true, true},
        {"dangling link", false, true},
        {"file already there", false, false},
    };
    for (const Case& c : cases) {
        unlink(log.c_str());
        unlink(victim.c_str());
        if (c.victimExists) putFile(victim, "keep");
        if (c.linkToVictim) {
            ASSERT_EQ(symlink(victim.c_str(), log.c_str()), 0);
        } else {
            putFile(log, "old");
        }
        writePacketLog(name(log), packet);
        struct stat st;
        // For the dangling link this shows that the target was not created through the link.
        EXPECT_EQ(lstat(victim.c_str(), &st) == 0, c.victimExists) << c.name;
        if (c.victimExists) {
            EXPECT_EQ(fileBytes(victim), (Bytes{'k', 'e', 'e', 'p'})) << c.name;
        }
        if (!c.linkToVictim) {
            EXPECT_EQ(fileBytes(log), (Bytes{'o', 'l', 'd'})) << c.name;
        }
    }
}

// The log is swapped for a link between two records, so a check made just once, at the first
// record, would not be enough.
TEST_F(PacketLogFile, ALinkPutInPlaceOfTheLogIsNotFollowed) {
    W packet(W::REPLY, 8);
    packet.write_integer(2);
    const std::string log = path("other.hex");
    const std::string victim = path("victim");
    writePacketLog(name(log), packet);
    ASSERT_EQ(fileBytes(log).size(), 16u);
    putFile(victim, "keep");
    ASSERT_EQ(unlink(log.c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), log.c_str()), 0);
    writePacketLog(name(log), packet);
    EXPECT_EQ(fileBytes(victim), (Bytes{'k', 'e', 'e', 'p'}));
    // Once the link is gone the log is made afresh, privately.
    ASSERT_EQ(unlink(log.c_str()), 0);
    writePacketLog(name(log), packet);
    // 16 bytes are one record of 12 + 4, so the new file starts empty and does not carry the first
    // record over.
    EXPECT_EQ(fileBytes(log).size(), 16u);
    struct stat st;
    ASSERT_EQ(lstat(log.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// An empty name and a name in a missing directory both return without a record, and the directory
// is not made on the way.
TEST_F(PacketLogFile, UnwritableOrMissingNamesRecordNothing) {
    W packet(W::REPLY, 8);
    packet.write_integer(3);
    writePacketLog(EncodedString(), packet);
    writePacketLog(name(path("missing/log.hex")), packet);
    struct stat st;
    EXPECT_NE(stat(path("missing").c_str(), &st), 0);
}


// The two sizes tell the threads apart, and each packet repeats one byte, so a record broken up by
// the other thread shows as a wrong length or a foreign byte. 200 records of 312 bytes and 200 of
// 19 make 66200.
TEST_F(PacketLogFile, RecordsFromTwoThreadsStayWhole) {
    const std::string log = path("log.hex");
    const unsigned perThread = 200;
    auto writer = [&](unsigned char fill, unsigned size) {
        W packet(W::REPLY, 8);
        packet.write_fill(fill, size);
        for (unsigned i = 0; i < perThread; ++i) writePacketLog(name(log), packet);
    };
    std::thread a(writer, 0xA1, 300);
    std::thread b(writer, 0xB2, 7);
    a.join();
    b.join();
    const Bytes all = fileBytes(log);
    unsigned seenA = 0, seenB = 0;
    std::size_t at = 0;
    while (at + 12 <= all.size()) {
        const unsigned length = (unsigned{all[at + 4]} << 24) | (unsigned{all[at + 5]} << 16) |
                                (unsigned{all[at + 6]} << 8) | all[at + 7];
        // Must hold before the slice below, which would otherwise run past the end.
        ASSERT_LE(at + 12 + length, all.size());
        ASSERT_TRUE(length == 300 || length == 7) << length;
        const unsigned char fill = length == 300 ? 0xA1 : 0xB2;
        EXPECT_EQ(Bytes(all.begin() + at + 12, all.begin() + at + 12 + length), Bytes(length, fill));
        (length == 300 ? seenA : seenB) += 1;
        at += 12 + length;
    }
    EXPECT_EQ(at, all.size());
    EXPECT_EQ(seenA, perThread);
    EXPECT_EQ(seenB, perThread);
}

}  // namespace
