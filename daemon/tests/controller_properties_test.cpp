// The properties file: defaults, the line syntax, replacement of earlier
// values and the number conversion's failure.
#include "daemon/controller_properties.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/cul_exception.h"
#include "testing/test_support.h"

using testing_support::es;
using testing_support::str;

namespace {

// The file lies in the caller's temporary directory, so dir has to stay in scope until the
// properties have been read.
std::string propertiesFile(testing_support::TempDir& dir, const std::string& content) {
    dir.file("dmnctrlr.properties", content);
    return dir.path() + "/dmnctrlr.properties";
}

}  // namespace

TEST(DaemonProperties, Defaults) {
    DMNCTRLR_Properties p;
    EXPECT_EQ("8001", str(p.getString("server_default_port")));
    EXPECT_EQ(200, p.getInteger("client_init_timeout"));
    EXPECT_EQ(10, p.getInteger("HEART_BEAT_INTERVAL"));
    EXPECT_EQ(10, p.getInteger("server_read_timeout"));
    EXPECT_FALSE(str(p.getString("server_default_host")).empty());
    // Baseline for the other tests: a count above 7 means that a key without a default was added.
    EXPECT_EQ(7, p.count());
    EXPECT_TRUE(p.instance()->contains(es("client_read_timeout")));
    // Without a file the one instance has the defaults.
    EXPECT_EQ(p.instance().get(), DMNCTRLR_Properties::instance().get());
}

TEST(DaemonProperties, Lines) {
    testing_support::TempDir dir;
    // Blanks around key and value are dropped and keys ignore case. A line starting with # or =
    // sets nothing, a key alone gets an empty value, and further = signs are split off only at the
    // front: a==b gives b, c=b=d gives b=d.
    const std::string path = propertiesFile(
        dir,
        "  SERVER_DEFAULT_PORT  =  9000  # the port\n"
        "# server_read_timeout=1\n"
        "=client_read_timeout\n"
        "\n"
        "heart_beat_interval\n"
        "a==b\n"
        "c=b=d\r\n"
        "new_key = v\n"
        "server_init_timeout\t=\t30");
    DMNCTRLR_Properties p{es(path)};
    EXPECT_EQ("9000", str(p.getString("server_default_port")));
    EXPECT_EQ(10, p.getInteger("server_read_timeout"));
    EXPECT_EQ(10, p.getInteger("client_read_timeout"));
    EXPECT_EQ("", str(p.getString("heart_beat_interval")));
    EXPECT_TRUE(p.contains(es("heart_beat_interval")));
    EXPECT_EQ("b", str(p.getString("a")));
    EXPECT_EQ("b=d", str(p.getString("c")));
    EXPECT_EQ("v", str(p.getString("NEW_KEY")));
    EXPECT_EQ(30, p.getInteger("server_init_timeout"));
    // The 7 defaults plus a, c and new_key; the other accepted lines replace a default in place.
    EXPECT_EQ(10, p.count());
    try {
        p.getInteger("heart_beat_interval");
        FAIL() << "no exception";
    } catch (const CUL_Exception& e) {
        EXPECT_STREQ("Invalid property format.", e.text());
    }
    // A missing key throws just as an empty or non-numeric value does.
    EXPECT_THROW(p.getInteger("missing"), CUL_Exception);
    EXPECT_THROW(p.getInteger("new_key"), CUL_Exception);
}

TEST(DaemonProperties, SetAndMissingFile) {
    DMNCTRLR_Properties p{es("/nonexistent/dmnctrlr.properties")};
    EXPECT_EQ(7, p.count());
    // An empty key is ignored, so the count stays.
    p.setProperty(es(""), es("x"));
    EXPECT_EQ(7, p.count());
    p.setProperty(es("Server_Default_Port"), es("1"));
    EXPECT_EQ(1, p.getInteger("server_default_port"));
    EXPECT_EQ(7, p.count());
    // A direct read reports the missing file with 1, while the constructor above just keeps the
    // defaults.
    EXPECT_EQ(1, p.readFile(es("/nonexistent/x")));
}
