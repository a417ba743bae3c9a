/*
 * Checks the JSON form of the GNSS settings: what is written must read back equal, absent keys
 * must keep their defaults, and bad input must give exact error texts. `donnees` parses the text
 * into a tree and reads the settings from that, while the error cases pass their text to
 * `read_error_text`.
 */
#include "reglages_gnss.hpp"

#include <gtest/gtest.h>

#include "records_test_support.hpp"

using records_test::read_error_text;
using records_test::read_text;

namespace {

// A JSON null is read without error but holds no settings, so it comes back as nullopt.
std::optional<ReglagesGnss> donnees(std::string_view text) {
    auto tree = json::parse(text);
    EXPECT_TRUE(tree) << tree.error();
    auto g = deserialize_gnss_reglages(*tree, json::Reader(json::Mode::Text));
    EXPECT_TRUE(g) << g.error();
    return g ? *g : std::nullopt;
}

TEST(ReglagesGnss, RoundTripInBothLayouts) {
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
    // An array is read by position, and the missing elements take their defaults.
    EXPECT_EQ(donnees("[]"), ReglagesGnss{});
    ReglagesGnss no_ppk;
    no_ppk.ppk = false;
    EXPECT_EQ(donnees(R"({"ppk":false})"), no_ppk);
    ReglagesGnss rover;
    rover.rover.hote = "h";
    EXPECT_EQ(donnees(R"({"rover":{"hote":"h"},"extra":1})"), rover);
    EXPECT_EQ(donnees(R"({"lissage_s":45})")->lissage_s, 45.0);

    EXPECT_EQ(read_error_text<ReglagesGnss>(R"({"lissage_s":45,"lissage_s":60})"),
              "duplicate field `lissage_s`");
    // Six fields are read by position, so a seventh element is refused, whereas an unknown key
    // such as `extra` is ignored.
    EXPECT_EQ(read_error_text<ReglagesGnss>(R"([{},{},false,false,true,120,7])"),
              "trailing characters");
    EXPECT_EQ(read_error_text<ReglagesGnss>(R"({"ppk":1})"),
              "invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(read_error_text<ReglagesGnss>(R"("x")"),
              "invalid type: string \"x\", expected struct Reglages");
}

}  // namespace
