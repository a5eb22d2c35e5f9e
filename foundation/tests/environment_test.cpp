/*
 * Exercises an ordered list of name and value pairs that can be edited and handed out as a
 * null-terminated array of "NAME=value" strings. Most tests start from an empty environment made
 * by fresh(), change it and compare the whole array, so both content and order are checked. Others
 * cover loading from the process's own environ, copying, and ownership of the variable objects.
 * The last test passes the array to a real program and reads back what it received.
 */
#include "foundation/environment.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

EncodedString es(const char* s) { return EncodedString(s, EncodedString::kUTF8); }
std::string text(const EncodedString& s) { return std::string(s, s.length()); }

// Copies the strings, so the result stays usable after the environment changes and rebuilds its
// array. The array must not be null and must end with a null pointer.
std::vector<std::string> strings(char** envp) {
    std::vector<std::string> out;
    for (char** p = envp; *p != nullptr; ++p) out.push_back(*p);
    return out;
}

std::unique_ptr<CUL_Environment> fresh() { return std::unique_ptr<CUL_Environment>(CUL_Environment::newEnvironment()); }

TEST(Environment, EmptyEnvironment) {
    auto env = fresh();
    EXPECT_EQ(env->count(), 0u);
    char** envp = env->envp();
    ASSERT_NE(envp, nullptr);
    EXPECT_EQ(envp[0], nullptr);
    // A missing name gives index -1 but an empty value, so value() alone cannot tell it from a
    // variable set to "". Removing a missing name changes nothing.
    EXPECT_EQ(env->indexOf(es("A")), -1);
    EXPECT_EQ(text(env->value(es("A"))), "");
    env->removeVariable(es("A"));
    EXPECT_EQ(env->count(), 0u);
}

TEST(Environment, DuplicateNamesActOnTheLastOne) {
    auto env = fresh();
    env->addVariable(es("A"), es("1"));
    env->addVariable(es("B"), es("x"));
    // addVariable appends even when the name exists. The returned pointer is kept to show below
    // that setVariable changes this same object.
    CUL_EnvironmentVariable* second = env->addVariable(es("A"), es("2"));
    EXPECT_EQ(env->count(), 3u);
    EXPECT_EQ(env->indexOf(es("A")), 2);
    EXPECT_EQ(text(env->value(es("A"))), "2");
    EXPECT_EQ(env->setVariable(es("A"), es("3")), second);
    EXPECT_EQ(strings(env->envp()), (std::vector<std::string>{"A=1", "B=x", "A=3"}));
    // Each call removes one variable, the last with that name: first "A=3", then "A=1".
    env->removeVariable(es("A"));
    EXPECT_EQ(strings(env->envp()), (std::vector<std::string>{"A=1", "B=x"}));
    env->removeVariable(es("A"));
    EXPECT_EQ(strings(env->envp()), (std::vector<std::string>{"B=x"}));
    // Names are case sensitive.
    EXPECT_EQ(env->indexOf(es("b")), -1);
}

TEST(Environment, EditsTable) {
    // Each step: operation, name, value; then the expected envp.
    struct Step {
        char op;  // a add, s set, r remove
        const char* name;
        const char* value;
        std::vector<std::string> envp;
    } const steps[] = {
        {'s', "PATH", "/bin", {"PATH=/bin"}},
        {'s', "PATH", "/usr/bin:/bin", {"PATH=/usr/bin:/bin"}},
        {'a', "VXR_DBG_TRACE", "stderr", {"PATH=/usr/bin:/bin", "VXR_DBG_TRACE=stderr"}},
        {'s', "EMPTY", "", {"PATH=/usr/bin:/bin", "VXR_DBG_TRACE=stderr", "EMPTY="}},
        {'r', "VXR_DBG_TRACE", "", {"PATH=/usr/bin:/bin", "EMPTY="}},
        {'r', "MISSING", "", {"PATH=/usr/bin:/bin", "EMPTY="}},
        {'s', "U", "b=x", {"PATH=/usr/bin:/bin", "EMPTY=", "U=b=x"}},
    };
    // All steps edit the same environment, so each expected array builds on the step before it.
    // Step 's' replaces an existing value in place and appends a new name at the end.
    auto env = fresh();
    for (const Step& s : steps) {
        if (s.op == 'a') env->addVariable(es(s.name), es(s.value));
        if (s.op == 's') env->setVariable(es(s.name), es(s.value));
        if (s.op == 'r') env->removeVariable(es(s.name));
        EXPECT_EQ(strings(env->envp()), s.envp) << s.op << " " << s.name;
        EXPECT_EQ(env->count(), s.envp.size());
    }
}

TEST(Environment, EnvpIsCachedUntilAChange) {
    auto env = fresh();
    env->addVariable(es("A"), es("1"));
    // This pointer is compared only before the next change. After that only contents are compared,
    // since a rebuilt array may or may not land at the same address.
    char** first = env->envp();
    EXPECT_EQ(env->envp(), first);
    env->setVariable(es("A"), es("22"));
    EXPECT_EQ(strings(env->envp()), std::vector<std::string>{"A=22"});
    char** second = env->envp();
    EXPECT_EQ(env->envp(), second);
    // A local object that is destroyed at the end of the test, so the environment must not delete
    // it.
    EnvironmentVariable b(es("B"), es("b"));
    env->setVariable(b);
    EXPECT_EQ(strings(env->envp()), (std::vector<std::string>{"A=22", "B=b"}));
    env->removeVariable(b);
    EXPECT_EQ(strings(env->envp()), std::vector<std::string>{"A=22"});
}

TEST(Environment, LoadProcessEnvironmentSplitsAtTheFirstEquals) {
    char a[] = "A=b=c";
    char noEquals[] = "NOEQUALS";
    char empty[] = "E=";
    char dup[] = "A=d";
    char* fake[] = {a, noEquals, empty, dup, nullptr};
    char** saved = environ;
    // Everything in the process that reads environ sees the fake array until it is restored, so
    // the swap covers only the load and its preparation.
    environ = fake;
    auto env = fresh();
    // Shows that loading replaces the earlier content instead of adding to it.
    env->addVariable(es("OLD"), es("gone"));
    env->loadProcessEnvironment();
    environ = saved;
    // Four entries go in and three come out: "NOEQUALS" is skipped, "E=" is kept with an empty
    // value, and both A entries stay.
    EXPECT_EQ(env->count(), 3u);
    EXPECT_EQ(strings(env->envp()), (std::vector<std::string>{"A=b=c", "E=", "A=d"}));
    EXPECT_EQ(text(env->value(es("A"))), "d");
    EXPECT_EQ(env->indexOf(es("OLD")), -1);
}

TEST(Environment, CopiesAreIndependent) {
    auto env = fresh();
    env->addVariable(es("A"), es("1"));
    env->addVariable(es("B"), es("2"));
    std::unique_ptr<CUL_Environment> copy(env->clone());
    copy->setVariable(es("A"), es("changed"));
    copy->addVariable(es("C"), es("3"));
    EXPECT_EQ(strings(env->envp()), (std::vector<std::string>{"A=1", "B=2"}));
    EXPECT_EQ(strings(copy->envp()), (std::vector<std::string>{"A=changed", "B=2", "C=3"}));

    *env = *copy;
    EXPECT_EQ(strings(env->envp()), (std::vector<std::string>{"A=changed", "B=2", "C=3"}));
    // Assigning an environment to itself keeps it.
    CUL_Environment& same = *env;
    *env = same;
    EXPECT_EQ(strings(env->envp()), (std::vector<std::string>{"A=changed", "B=2", "C=3"}));

    // Built from the copy before B is removed there, so B must still be present here.
    UNIX_Environment constructed(*copy);
    copy->removeVariable(es("B"));
    EXPECT_EQ(strings(constructed.envp()), (std::vector<std::string>{"A=changed", "B=2", "C=3"}));

    List<CUL_EnvironmentVariable*> list;
    constructed.variables(list);
    ASSERT_EQ(list.count(), 3u);
    EXPECT_EQ(text(list[1]->name()), "B");
    EXPECT_EQ(text(list[1]->value()), "2");
    // variables() fills the list with objects that the caller owns. Deleting them must leave the
    // environment itself with its three variables.
    for (CUL_EnvironmentVariable* v : list) delete v;
    EXPECT_EQ(constructed.count(), 3u);
}

TEST(Environment, VariableAssignmentCopiesNameAndValue) {
    EnvironmentVariable a(es("A"), es("1"));
    EnvironmentVariable b(es("B"), es("2"));
    // Assigning through the base class reference checks that the base class assignment carries
    // over name and value, not only the derived one.
    CUL_EnvironmentVariable& base = a;
    base = b;
    EXPECT_EQ(text(a.name()), "B");
    EXPECT_EQ(text(a.value()), "2");
    a.setValue(es("3"));
    EXPECT_EQ(text(b.value()), "2");
}

// The array as execve takes it: a started program sees exactly these
// variables.
TEST(Environment, EnvpReachesAStartedProgram) {
    if (access("/usr/bin/env", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/env to start";
    auto env = fresh();
    env->addVariable(es("VXR_A"), es("one two"));
    env->addVariable(es("VXR_B"), es("x=y"));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Built before fork, so the child only has to call functions that are allowed between fork and
    // exec.
    char** envp = env->envp();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        char name[] = "env";
        char* argv[] = {name, nullptr};
        execve("/usr/bin/env", argv, envp);
        // Reached only if execve fails. _exit skips the exit handlers and the buffered output that
        // the child inherited from the test process.
        _exit(127);
    }
    // The parent must close its write end, or the read loop below would never see the end of the
    // data.
    close(fds[1]);
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waiting comes after reading to the end: a child blocked on a full pipe would never exit.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(out.find("VXR_A=one two\n"), std::string::npos) << out;
    EXPECT_NE(out.find("VXR_B=x=y\n"), std::string::npos) << out;
    // The program gets only the given array; nothing is added from the parent's environment.
    EXPECT_EQ(out.find("PATH="), std::string::npos) << out;
}

}  // namespace
