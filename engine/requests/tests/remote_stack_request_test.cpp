// The stack requests through the command processor of a session over the
// scripted operating system, whose threads cannot give a stack: the reply
// carries the stack manager's failure, and the stack packet follows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/language/tests/usl_doubles.h"
#include "engine/protocol/tests/level_guard.h"
#include "engine/requests/tests/reader_dispatcher.h"
#include "engine/session/tests/session_rig.h"
#include "foundation/message.h"

namespace {

using session_tests::be32;
using session_tests::Rig;
using session_tests::Wire;

unsigned word(const std::string& b, size_t at) {
    if (at + 4 > b.size()) return 0xFFFFFFFFu;
    return unsigned((unsigned char)b[at]) << 24 | unsigned((unsigned char)b[at + 1]) << 16 |
           unsigned((unsigned char)b[at + 2]) << 8 | (unsigned char)b[at + 3];
}
std::string str(const EncodedString& s) {
    const char* t = static_cast<const char*>(s);
    return t != nullptr ? t : "";
}
std::string text(const std::string& b, unsigned at) {
    if (at == 0 || at + 2 > b.size()) return "";
    return b.substr(at + 2, unsigned((unsigned char)b[at]) << 8 | (unsigned char)b[at + 1]);
}
// The first frame of a reply with that code, and the stack items after it
// (each as its four header words).
struct Answer {
    std::string reply;
    std::vector<std::vector<unsigned>> stacks;
};
Answer answer(unsigned code, const std::vector<std::string>& frames) {
    Answer a;
    for (const std::string& f : frames) {
        if (word(f, 0) == code && a.reply.empty()) a.reply = f;
        if (word(f, 0) != 0 || word(f, 4) != 10) continue;
        const unsigned n = word(f, 16);
        for (unsigned i = 0; i < n; ++i) {
            const unsigned at = n == 1 ? 20 : word(f, 20 + 4 * i);
            a.stacks.push_back({word(f, at), word(f, at + 4), word(f, at + 8), word(f, at + 12)});
        }
    }
    return a;
}

TEST(StackRequests, AStackThatCannotBeWalkedThroughTheProcessor) {
    LevelGuard level(308);
    Rig rig;
    rig.start();
    ASSERT_NE(rig.session.process(), nullptr);
    Wire wire(rig);
    const std::string noStack = str(CUL_Message(199).text());
    struct Case {
        unsigned code;
        std::string body;
        unsigned returnCode;
        std::string message;
        std::vector<std::vector<unsigned>> stacks;
    };
    const std::vector<Case> cases = {
        {13, be32(7), 314, "", {}},
        {13, be32(1), 325, noStack, {{1, 0, 1, 6}}},
        {58, be32(1) + be32(0x80000000u), 0, "", {{1, 0, 1, 4}}},
        {14, be32(1), 0, "", {{1, 0, 1, 1}}},
        {14, be32(1), 0, "", {}},
        {15, be32(1) + be32(1), 325, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(word(c.body, 0)));
        const Answer a = answer(c.code, wire.send(c.code, c.body));
        ASSERT_FALSE(a.reply.empty());
        EXPECT_EQ(word(a.reply, 4), c.returnCode);
        EXPECT_EQ(text(a.reply, word(a.reply, 12)), c.message);
        EXPECT_EQ(a.stacks, c.stacks);
    }
}

}  // namespace
