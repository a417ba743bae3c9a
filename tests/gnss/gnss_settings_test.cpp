/*
 * Checks that the GNSS settings survive writing and reading as JSON, and that their passwords move
 * correctly between the settings file and the keyring. The reading tests go through one helper
 * that turns text into an optional record, or compare the exact error text. The last test follows
 * the program's sequence: read the file, fill in passwords from the keyring, then save them back.
 */
#include "gnss/gnss_settings.hpp"

#include <gtest/gtest.h>

#include "stockage/credentials.hpp"
#include "tests/support/records_test_support.hpp"

using records_test::read_error_text;
using records_test::read_text;

namespace {

// The text null gives an empty optional without any failure. A reading error also ends in an empty
// optional, but marks the test as failed first.
std::optional<ReglagesGnss> donnees(std::string_view text) {
    auto tree = json::parse(text);
    EXPECT_TRUE(tree) << tree.error();
    auto g = deserialize_gnss_reglages(*tree, json::Reader(json::Mode::Text));
    EXPECT_TRUE(g) << g.error();
    return g ? *g : std::nullopt;
}

TEST(ReglagesGnss, RoundTripInBothLayouts) {
    // The four plain fields below all differ from their defaults, so one lost in writing or
    // reading would come back changed and be noticed.
    ReglagesGnss g;
    g.rover = Emplacement{Protocole::Sftp, "h", 2222, "u", "", "/qxr", false};
    g.base.chemin = "/data/rtcm";
    g.correction_auto = true;
    g.enregistrer_auto = true;
    g.ppk = false;
    g.lissage_s = 45.5;
    records_test::expect_round_trip(g, write_reglages_gnss);
    records_test::expect_round_trip(ReglagesGnss{}, write_reglages_gnss);
}

TEST(ReglagesGnss, Reading) {
    EXPECT_FALSE(donnees("null"));
    EXPECT_EQ(donnees("{}"), ReglagesGnss{});
    EXPECT_EQ(donnees("[]"), ReglagesGnss{});
    ReglagesGnss no_ppk;
    no_ppk.ppk = false;
    EXPECT_EQ(donnees(R"({"ppk":false})"), no_ppk);
    ReglagesGnss rover;
    rover.rover.hote = "h";
    EXPECT_EQ(donnees(R"({"rover":{"hote":"h"},"extra":1})"), rover);
    // A whole number is accepted for a field that holds a fraction.
    EXPECT_EQ(donnees(R"({"lissage_s":45})")->lissage_s, 45.0);

    EXPECT_EQ(read_error_text<ReglagesGnss>(R"({"lissage_s":45,"lissage_s":60})"),
              "duplicate field `lissage_s`");
    // In the array layout values go by position. The record has six fields, so a seventh value is
    // an error, whereas an unknown name in an object is ignored.
    EXPECT_EQ(read_error_text<ReglagesGnss>(R"([{},{},false,false,true,120,7])"),
              "trailing characters");
    EXPECT_EQ(read_error_text<ReglagesGnss>(R"({"ppk":1})"),
              "invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(read_error_text<ReglagesGnss>(R"("x")"),
              "invalid type: string \"x\", expected struct Reglages");
}

TEST(ReglagesGnss, DefaultRecordText) {
    const std::string local = R"({"protocole":"Local","hote":"","port":0,"utilisateur":"",)"
                              R"("mot_de_passe":"","chemin":"","https":false})";
    EXPECT_EQ(records_test::written(ReglagesGnss{}, write_reglages_gnss, json::Style::Compact),
              R"({"rover":)" + local + R"(,"base":)" + local +
                  R"(,"correction_auto":false,"enregistrer_auto":false,"ppk":true,)"
                  R"("lissage_s":120.0})");
    // A shorter array keeps the defaults of the fields it leaves off.
    ReglagesGnss two;
    two.rover.hote = "h";
    two.base.chemin = "/b";
    EXPECT_EQ(donnees(R"([{"hote":"h"},{"chemin":"/b"}])"), two);
}

// The preferences write an empty password; reading it back must take the keyring's, and a
// password found in the file replaces the keyring's at the next save.
TEST(ReglagesGnss, EmptyPasswordFromTheFileNeverWipesTheKeyring) {
    const std::string text =
        R"({"rover":{"protocole":"Sftp","hote":"h","utilisateur":"u","mot_de_passe":""},)"
        R"("base":{"protocole":"Ftp","hote":"f","mot_de_passe":"from-file"}})";
    ReglagesGnss held = *donnees(text);
    keyring::FakeKeyring k;
    ASSERT_TRUE(k.store(location_secret_attributes(held.rover), "r", "stored-rover"));
    ASSERT_TRUE(k.store(location_secret_attributes(held.base), "b", "stored-base"));
    // Gives an empty text both when the entry is missing and when the lookup fails.
    auto stored = [&](const Emplacement& e) {
        auto found = k.lookup(location_secret_attributes(e));
        return found ? found->value_or("") : "";
    };

    LocationSecrets secrets(k);
    // Works on a copy, so that held keeps the passwords as the file had them for the second half.
    ReglagesGnss g = held;
    EXPECT_FALSE(secrets.fill(g));
    EXPECT_EQ(g.rover.mot_de_passe, "stored-rover");
    EXPECT_EQ(g.base.mot_de_passe, "from-file");
    EXPECT_FALSE(secrets.save(g));
    EXPECT_EQ(stored(g.rover), "stored-rover");
    EXPECT_EQ(stored(g.base), "from-file");

    // A keyring that cannot be read leaves the password empty, and the save erases nothing.
    k.set_failing(true);
    LocationSecrets failing(k);
    ReglagesGnss unread = held;
    // Now both passwords are empty, as after reading a file the preferences wrote.
    unread.base.mot_de_passe.clear();
    EXPECT_TRUE(failing.fill(unread));
    EXPECT_EQ(unread.rover.mot_de_passe, "");
    k.set_failing(false);
    // The keyring works again by now, so only the rule against erasing protects the entries. The
    // base entry is still from-file, put there by the first save.
    EXPECT_FALSE(failing.save(unread));
    EXPECT_EQ(stored(held.rover), "stored-rover");
    EXPECT_EQ(stored(held.base), "from-file");
}

}  // namespace
