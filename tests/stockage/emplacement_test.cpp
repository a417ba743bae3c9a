/*
 * Checks how a storage location is written to JSON, read back and given a port. Writing blanks the
 * password, while reading still accepts one, so a round trip returns the location without its
 * secret. The reader takes objects or arrays, fills gaps with defaults, and its error messages are
 * compared word for word.
 */
#include "stockage/emplacement.hpp"

#include <gtest/gtest.h>

#include "tests/support/records_test_support.hpp"

using records_test::read_error_text;
using records_test::read_text;

namespace {

// The mot_de_passe key stays in the text with an empty value, so the search for the secret and the
// exact text are both checked.
TEST(Emplacement, WrittenWithoutItsPasswordAndReadBack) {
    const Emplacement e{Protocole::Webdav, "dav.example.org", 8443, "pilote",
                        "secret",          "/runs",           true};
    for (const json::Style style : {json::Style::Compact, json::Style::Pretty}) {
        const std::string text = records_test::written(e, write_emplacement, style);
        EXPECT_EQ(text.find("secret"), std::string::npos);
        auto back = read_text<Emplacement>(text);
        ASSERT_TRUE(back) << back.error();
        Emplacement expected = e;
        expected.mot_de_passe.clear();
        EXPECT_EQ(*back, expected);
    }
    EXPECT_EQ(
        records_test::written(e, write_emplacement, json::Style::Compact),
        R"({"protocole":"Webdav","hote":"dav.example.org","port":8443,"utilisateur":"pilote",)"
        R"("mot_de_passe":"","chemin":"/runs","https":true})");
    // Goes through the enumerators by number, 0 to 3, to show that each protocol's written name
    // reads back as the same value.
    for (int p = 0; p < 4; ++p) {
        Emplacement each;
        each.protocole = static_cast<Protocole>(p);
        auto back = read_text<Emplacement>(
            records_test::written(each, write_emplacement, json::Style::Compact));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->protocole, each.protocole);
    }
}

TEST(Emplacement, Reading) {
    auto empty = read_text<Emplacement>("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, Emplacement{});
    // A password already present in a file is kept on reading, and the unknown key x is skipped.
    auto legacy = read_text<Emplacement>(R"({"protocole":"Sftp","mot_de_passe":"old","x":[1]})");
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->mot_de_passe, "old");
    EXPECT_EQ(legacy->protocole, Protocole::Sftp);
    // Array values are taken by position, and a short array is enough.
    auto array = read_text<Emplacement>(R"(["Ftp","h",21])");
    ASSERT_TRUE(array);
    EXPECT_EQ(array->hote, "h");
    EXPECT_EQ(array->port, 21);

    EXPECT_EQ(read_error_text<Emplacement>(R"({"protocole":"SMB"})"),
              "unknown variant `SMB`, expected one of `Local`, `Ftp`, `Sftp`, `Webdav`");
    // Ports are 16-bit, so the largest is 65535 and 70000 is refused instead of wrapping round.
    EXPECT_EQ(read_error_text<Emplacement>(R"({"port":70000})"),
              "invalid value: integer `70000`, expected u16");
    EXPECT_EQ(read_error_text<Emplacement>(R"({"hote":"a","hote":"b"})"), "duplicate field `hote`");
    // The third position is the port; text holding a number is not converted.
    EXPECT_EQ(read_error_text<Emplacement>(R"(["Local","","0"])"),
              "invalid type: string \"0\", expected u16");
}

// A port other than 0 wins over the default, as 8443 does over 443. With port 0 the protocol
// decides, and for Webdav the https flag chooses between 80 and 443. A default-built location has
// no port to offer and gives 0.
TEST(Emplacement, DefaultPorts) {
    EXPECT_EQ(effective_port(Emplacement{Protocole::Ftp}), 21);
    EXPECT_EQ(effective_port(Emplacement{Protocole::Sftp}), 22);
    Emplacement dav{Protocole::Webdav};
    EXPECT_EQ(effective_port(dav), 80);
    dav.https = true;
    EXPECT_EQ(effective_port(dav), 443);
    dav.port = 8443;
    EXPECT_EQ(effective_port(dav), 8443);
    EXPECT_EQ(effective_port(Emplacement{}), 0);
}

}  // namespace
