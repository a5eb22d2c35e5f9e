/*
 * Tests the queue that collects protocol packets and hands them to a sender as blocks of
 * length-prefixed frames. Packets are appended, a post makes them available, and take() returns
 * them in one block, or null once the queue has been terminated and drained. The helpers build
 * packets and their expected frames, and the cases compare whole blocks byte for byte. Most use a
 * local queue on one thread; the last two add a second thread, to check who owns a taken block and
 * that no wake-up is lost.
 */
#include "engine/protocol/reply_queue.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/protocol/dplx_command_string.h"
#include "foundation/cul_api.h"

namespace {

using Bytes = std::vector<unsigned char>;
using W = DPLX_Command_String;

// A null block becomes an empty vector, so a take() that unexpectedly ends shows up as a failed
// comparison and not as a null dereference.
Bytes bytesOf(const ByteString* b) {
    if (b == nullptr) return {};
    const unsigned char* p = *b;
    return Bytes(p, p + b->length());
}

// A packet of the type with a first word and n body bytes of value fill.
std::unique_ptr<W> packet(W::String_Type type, unsigned word, unsigned n, int fill) {
    std::unique_ptr<W> p(new W(type, 32));
    p->write_integer(word);
    p->write_fill(fill, n);
    return p;
}

// Builds the expected frame independently of the queue: a big-endian length that does not count
// its own four bytes, then the packet. One word and 20 fill bytes give n = 24, so the frame starts
// 00 00 00 18 in hex and is 28 bytes long.
Bytes frame(const W& p) {
    const unsigned n = p.length();
    Bytes out(4 + n);
    out[0] = static_cast<unsigned char>(n >> 24);
    out[1] = static_cast<unsigned char>(n >> 16);
    out[2] = static_cast<unsigned char>(n >> 8);
    out[3] = static_cast<unsigned char>(n);
    for (unsigned i = 0; i < n; ++i) out[4 + i] = p.data()[i];
    return out;
}

TEST(ReplyQueue, ReplyAndChangePacketsLeaveAsOneBlockOfFrames) {
    struct Case {
        const char* name;
        unsigned changes;
    } cases[] = {{"reply alone", 0}, {"two change packets", 2}, {"three change packets", 3},
                   {"three hundred change packets", 300}};
    for (const Case& c : cases) {
        DPLX_ReplyQueue queue;
        std::vector<std::unique_ptr<W>> packets;
        packets.push_back(packet(W::REPLY, 0x2A, 20, 0x11));
        // The body sizes cycle through 16, 316, 616 and 916 bytes, and the fill runs from 0x21 to
        // 0xE8 before it repeats, so neighbouring packets differ and a swapped or cut frame breaks
        // the comparison.
        for (unsigned i = 0; i < c.changes; ++i)
            packets.push_back(packet(W::CHANGED_INFO, 0, 16 + 300 * (i % 4), 0x21 + static_cast<int>(i % 200)));
        Bytes expected;
        for (auto& p : packets) {
            queue.append(*p);
            const Bytes f = frame(*p);
            expected.insert(expected.end(), f.begin(), f.end());
        }
        // A single post covers all the appended packets, and a single take() must return them all
        // in the order of appending.
        queue.post();
        EXPECT_EQ(bytesOf(queue.take()), expected) << c.name;
    }
}

// The expected bytes are written by hand and not built with frame(), so an error shared by that
// helper and the queue cannot hide. The second frame has length 9: two words and one character.
TEST(ReplyQueue, GoldenFrameOfAReplyAndTwoChangePacketsInOneWrite) {
    DPLX_ReplyQueue queue;
    W reply(W::REPLY, 32);
    reply.write_integer(3);
    reply.write_integer(0);
    W change1(W::CHANGED_INFO, 32);
    change1.write_integer(0);
    change1.write_integer(6);
    change1.write_char(0xAB);
    W change2(W::CHANGED_INFO, 32);
    change2.write_integer(0);
    change2.write_integer(9);
    queue.append(reply);
    queue.append(change1);
    queue.append(change2);
    queue.post();

    // A sender: one take, one write of the block to the connection.
    int ends[2];
    // The block is only 37 bytes, which the socket buffer holds, so the same thread can write it
    // first and read it afterwards.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    ByteString* block = queue.take();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(CUL_Api::write(ends[0], static_cast<const unsigned char*>(*block), block->length()),
              static_cast<int>(block->length()));
    // Closing the writing end makes read() return 0 after the last byte; with it open the loop
    // below would block.
    close(ends[0]);
    Bytes received;
    unsigned char chunk[256];
    ssize_t got;
    while ((got = read(ends[1], chunk, sizeof chunk)) > 0) received.insert(received.end(), chunk, chunk + got);
    close(ends[1]);
    const Bytes expected = {0, 0, 0, 8,  0, 0, 0, 3, 0, 0, 0, 0,
                            0, 0, 0, 9,  0, 0, 0, 0, 0, 0, 0, 6, 0xAB,
                            0, 0, 0, 8,  0, 0, 0, 0, 0, 0, 0, 9};
    EXPECT_EQ(received, expected);
}

// Termination is final but loses nothing posted before it: the first take() still delivers, later
// ones return null at once, and packets appended afterwards are dropped.
TEST(ReplyQueue, TerminateHandsOutPendingFramesThenEnds) {
    DPLX_ReplyQueue queue;
    auto before = packet(W::REPLY, 42, 0, 0);
    auto after = packet(W::REPLY, 43, 0, 0);
    queue.appendAndPost(*before);
    queue.terminate();
    queue.appendAndPost(*after);  // dropped
    EXPECT_EQ(bytesOf(queue.take()), frame(*before));
    EXPECT_EQ(queue.take(), nullptr);
    queue.appendAndPost(*after);
    EXPECT_EQ(queue.take(), nullptr);
}

// The first packet is appended but not yet posted when reset() runs; the later post must bring out
// the second packet alone.
TEST(ReplyQueue, ResetDropsPendingFrames) {
    DPLX_ReplyQueue queue;
    auto first = packet(W::REPLY, 1, 4, 0x55);
    auto second = packet(W::REPLY, 2, 0, 0);
    queue.append(*first);
    queue.reset();
    queue.appendAndPost(*second);
    EXPECT_EQ(bytesOf(queue.take()), frame(*second));
}

TEST(ReplyQueue, ResetFromAnotherThreadLeavesTheTakenBlockToTheSender) {
    DPLX_ReplyQueue queue;
    auto sent = packet(W::REPLY, 7, 64, 0x33);
    auto dropped = packet(W::REPLY, 8, 0, 0);
    queue.appendAndPost(*sent);
    ByteString* block = queue.take();
    ASSERT_NE(block, nullptr);
    queue.append(*dropped);
    // The reset runs on another thread but is joined before the block is read, so the test checks
    // ownership of the block and is not itself a race.
    std::thread receiver([&] { queue.reset(); });
    receiver.join();
    // The sender is still writing from its block: it must be intact.
    EXPECT_EQ(bytesOf(block), frame(*sent));
    // Without this the last take() would wait on an empty queue. Its null result also shows that
    // the packet appended before the reset is gone.
    queue.terminate();
    EXPECT_EQ(queue.take(), nullptr);
}

TEST(ReplyQueue, TakerWakesForEveryPost) {
    // The appender and the taker race; no post may be lost, or the taker
    // would wait for ever and the frames would never all arrive.
    DPLX_ReplyQueue queue;
    const unsigned rounds = 2000;
    std::atomic<unsigned> received{0};
    std::thread taker([&] {
        // Each frame is 8 bytes, a length word and a one-word packet, so dividing the block length
        // by 8 counts frames even when several posts were merged into one block.
        unsigned frames = 0;
        while (ByteString* block = queue.take()) frames += block->length() / 8;
        received = frames;
    });
    auto p = packet(W::REPLY, 7, 0, 0);
    for (unsigned i = 0; i < rounds; ++i) {
        queue.appendAndPost(*p);
        if (i % 64 == 0) std::this_thread::yield();
    }
    // Lets the taker drain what is left and then receive null, which ends its loop; without it
    // join() would never return.
    queue.terminate();
    taker.join();
    EXPECT_EQ(received.load(), rounds);
}

}  // namespace
