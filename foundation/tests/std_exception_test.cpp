/*
 * Checks the exceptions that carry a file, a line and either a status or a text, and the trace
 * line written when one is made. The trace is one object for the whole process and writes to
 * standard error, so the tests that need it run their bodies in a child process, where gtest
 * matches the output against a pattern. Those bodies end with std::exit(0), so the exit code shows
 * that the child got to its end. The remaining tests run in the test process itself and compare
 * fields.
 */
#include "foundation/std_exception.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/assertion.h"
#include "foundation/cul_exception.h"
#include "foundation/debugger_settings.h"
#include "foundation/trace.h"

namespace {

// The process trace of a child process, to standard error with the given
// types; the parent never makes it.
void traceToStderr(const char* types) {
    // The types bring their own leading comma: ",EXCPTN" gives "stderr,EXCPTN".
    const std::string setting = std::string("stderr") + types;
    DebuggerSettings::instance()->setNamedSetting(L"TRACE", EncodedString(setting.c_str(), EncodedString::kUTF8));
    TraceImplementation::instance(nullptr);
}

TEST(StdExceptionDeathTest, MakingOneWritesAnExcptnLineWhenThatTypeIsOn) {
    // The text is written as it stands, so the %s in it must not be taken as a format. A file
    // given as "int B::g(char)" appears without its parameter list, as "int B::g(34)".
    EXPECT_EXIT(
        {
            traceToStderr(",EXCPTN");
            StdException status("src/a.cpp", 12, 7);
            StdException text("int B::g(char)", 34, "bad %s thing");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "\\*\\*EXCPTN: src/a.cpp\\(12\\): StdException created;  Status = 7\n"
        ".*\\*\\*EXCPTN: int B::g\\(34\\): StdException created;  Text = bad %s thing\n$");
    // The pattern is anchored at both ends, so a single extra line from the constructor would fail
    // it.
    EXPECT_EXIT(
        {
            traceToStderr(",CUL");
            StdException status("src/a.cpp", 12, 7);
            std::fprintf(stderr, "done\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^done\n$");
}

TEST(StdExceptionDeathTest, ThrowingWritesNothingMore) {
    EXPECT_EXIT(
        {
            traceToStderr(",EXCPTN");
            try {
                StdException::throwException("f.cpp", 3, "once");
            } catch (const StdException& e) {
                StdException copy(e);
                // An EXPECT failure in the child would not reach the parent, so a wrong text is
                // reported through the exit code.
                if (std::strcmp(copy.text(), "once") != 0) std::exit(1);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "Text = once\n$");
}

TEST(StdExceptionDeathTest, AFailedAssertionIsOneErrorLineAndTheProgramGoesOn) {
    EXPECT_EXIT(
        {
            traceToStderr(",CUL");
            const int r = CUL_assert("src/x.cpp", 41, "_state != ExecRc_FileNotFound %d");
            std::fprintf(stderr, "carried on %d\n", r);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "\\*\\*ERROR: src/x.cpp\\(41\\): _state != ExecRc_FileNotFound %d\ncarried on 0\n$");
}

TEST(StdException, StatusAndTextForms) {
    const StdException status("a.cpp", 10, 42);
    EXPECT_STREQ(status.text(), "");
    EXPECT_STREQ(status.file(), "a.cpp");
    EXPECT_EQ(status.line(), 10u);
    EXPECT_EQ(status.status(), 42);

    const StdException text("b.cpp", 20, "broken");
    EXPECT_STREQ(text.text(), "broken");
    EXPECT_STREQ(text.file(), "b.cpp");
    EXPECT_EQ(text.line(), 20u);
    // The text form reports status -1, but a status form may hold -1 as well, so the status alone
    // does not tell the two apart.
    EXPECT_EQ(text.status(), -1);

    StdException assigned = status;
    // Assignment must replace both the text and the status: 42 from the first object becomes -1.
    assigned = text;
    EXPECT_STREQ(assigned.text(), "broken");
    EXPECT_EQ(assigned.status(), -1);
}

TEST(StdException, ThrowExceptionThrowsTheForm) {
    try {
        StdException::throwException("c.cpp", 5, -1);
        FAIL() << "no throw";
    } catch (const StdException& e) {
        EXPECT_EQ(e.status(), -1);
        EXPECT_STREQ(e.text(), "");
        EXPECT_EQ(e.line(), 5u);
    }
    try {
        StdException::throwException("d.cpp", 6, "Termination object used for 2 threads");
        FAIL() << "no throw";
    } catch (const StdException& e) {
        EXPECT_STREQ(e.text(), "Termination object used for 2 threads");
        EXPECT_STREQ(e.file(), "d.cpp");
    }
}

TEST(CUL_Exception, IsCaughtAsStdException) {
    const struct {
        CUL_Exception e;
        const char* text;
        const char* file;
        unsigned line;
        int status;
    } rows[] = {
        {CUL_Exception("Bad string type"), "Bad string type", "", 0, -1},
        {CUL_Exception("w.cpp", 9, "Invalid register flag"), "Invalid register flag", "w.cpp", 9, -1},
        {CUL_Exception(StdException("v.cpp", 8, 999)), "", "v.cpp", 8, 999},
    };
    for (const auto& row : rows) {
        try {
            // The throw copies the row's object. The handler catches by reference to the base
            // class, so the fields must be readable through StdException.
            throw row.e;
        } catch (const StdException& e) {
            EXPECT_STREQ(e.text(), row.text);
            EXPECT_STREQ(e.file(), row.file);
            EXPECT_EQ(e.line(), row.line);
            EXPECT_EQ(e.status(), row.status);
        }
    }
}

}  // namespace
