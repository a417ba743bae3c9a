/*
 * Checks how passwords and the map key move between the settings and a keyring, using a fake one
 * that can be made unavailable or failing. LocationSecrets fills passwords into the settings after
 * a load and, on save, brings the keyring entries in line with them. It remembers between calls
 * what it has stored and what it has told the user, so many checks depend on the order of saves on
 * one object. An empty optional from save or fill means there is nothing to report.
 */
#include "stockage/credentials.hpp"

#include <gtest/gtest.h>

#include "tests/support/records_test_support.hpp"

using records_test::English;

namespace {

// Port 0 selects the protocol's default, which is why the label checked in the last test ends in
// :22.
Emplacement sftp(std::string host, std::string user, std::string password) {
    return Emplacement{Protocole::Sftp,     std::move(host), 0,    std::move(user),
                       std::move(password), "/data",         false};
}

// The secret the fake keyring holds for a location, if any.
std::optional<std::string> held(keyring::FakeKeyring& k, const Emplacement& e) {
    // A failed lookup and a missing entry both come back empty, so this helper cannot tell them
    // apart.
    auto found = k.lookup(location_secret_attributes(e));
    return found ? *found : std::nullopt;
}

// An entry is identified by protocol, host, port and user. Changing one of these must move the
// password to a new entry and remove the old one, or stale secrets would pile up in the keyring.
TEST(Credentials, LocationEntriesFollowTheSettings) {
    keyring::FakeKeyring k;
    LocationSecrets secrets(k);
    ReglagesGnss g;
    g.rover = sftp("a.example", "u", "pw1");
    EXPECT_FALSE(secrets.save(g));
    EXPECT_EQ(held(k, g.rover), "pw1");
    EXPECT_EQ(k.entries().size(), 1u);

    const int stores = k.store_calls();
    EXPECT_FALSE(secrets.save(g));  // nothing changed: the keyring is left alone
    EXPECT_EQ(k.store_calls(), stores);

    g.rover.mot_de_passe = "pw2";
    EXPECT_FALSE(secrets.save(g));
    EXPECT_EQ(held(k, g.rover), "pw2");

    // The copy keeps the old identity, which is needed to look for the entry that should be gone.
    const Emplacement old = g.rover;
    g.rover.hote = "b.example";  // the location it belongs to changed
    EXPECT_FALSE(secrets.save(g));
    EXPECT_FALSE(held(k, old));
    EXPECT_EQ(held(k, g.rover), "pw2");
    EXPECT_EQ(k.entries().size(), 1u);

    // The changes add up, each starting from the location the previous one left. The unary plus
    // turns each lambda into a plain function pointer, giving the list a single element type.
    for (auto change :
         {+[](Emplacement& e) { e.port = 2222; }, +[](Emplacement& e) { e.utilisateur = "v"; },
          +[](Emplacement& e) { e.protocole = Protocole::Ftp; }}) {
        const Emplacement before = g.rover;
        change(g.rover);
        EXPECT_FALSE(secrets.save(g));
        EXPECT_FALSE(held(k, before));
        EXPECT_EQ(held(k, g.rover), "pw2");
    }
    g.rover.chemin = "/elsewhere";  // the folder does not name the entry
    EXPECT_FALSE(secrets.save(g));
    EXPECT_EQ(k.entries().size(), 1u);

    g.rover.mot_de_passe.clear();  // emptied: its entry goes
    EXPECT_FALSE(secrets.save(g));
    EXPECT_TRUE(k.entries().empty());
}

TEST(Credentials, FillTakesTheKeyringsPasswordUnlessTheFileHadOne) {
    keyring::FakeKeyring k;
    const Emplacement rover = sftp("a", "u", "");
    // Stored directly and not through save, so fill has to find the entry by the location's
    // attributes.
    ASSERT_TRUE(k.store(location_secret_attributes(rover), "x", "stored"));
    ReglagesGnss g;
    g.rover = rover;
    g.base = sftp("a", "u", "from-file");
    LocationSecrets secrets(k);
    EXPECT_FALSE(secrets.fill(g));
    EXPECT_EQ(g.rover.mot_de_passe, "stored");
    EXPECT_EQ(g.base.mot_de_passe, "from-file");
    // Both slots name one location: one entry, the base's password.
    EXPECT_FALSE(secrets.save(g));
    EXPECT_EQ(held(k, rover), "from-file");
    EXPECT_EQ(k.entries().size(), 1u);
    // An entry known from the load is erased when its password is emptied.
    g.rover.mot_de_passe.clear();
    g.base.mot_de_passe.clear();
    EXPECT_FALSE(secrets.save(g));
    EXPECT_TRUE(k.entries().empty());
}

TEST(Credentials, WithoutAKeyringThePasswordStaysForTheSessionAndTheUserIsTold) {
    // Language 0 gives the French text and 1 the English one.
    for (const std::uint8_t lang : {0, 1}) {
        const std::uint8_t saved = LANG.load();
        LANG = lang;
        keyring::FakeKeyring k;
        k.set_available(false);
        LocationSecrets secrets(k);
        ReglagesGnss g;
        g.base = sftp("a", "u", "pw");
        const auto note = secrets.save(g);
        ASSERT_TRUE(note);
        EXPECT_TRUE(note->is_error);
        EXPECT_EQ(note->text, lang == 1 ? "password not saved: no keyring"
                                        : "mot de passe non enregistré : pas de trousseau");
        EXPECT_FALSE(secrets.save(g));  // told once a session
        EXPECT_EQ(g.base.mot_de_passe, "pw");
        ReglagesGnss empty;
        // A new object has told nothing yet, so its silence comes from the empty settings and not
        // from the once-a-session rule.
        EXPECT_FALSE(LocationSecrets(k).save(empty));  // nothing to save, nothing to tell
        LANG = saved;
    }
}

TEST(Credentials, AKeyringFailureIsReportedAndRetried) {
    English en;
    keyring::FakeKeyring k;
    LocationSecrets secrets(k);
    ReglagesGnss g;
    g.rover = sftp("a", "u", "pw");
    k.set_failing(true);
    const auto note = secrets.save(g);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text, "Password not saved in the keyring: Keyring: refused");
    EXPECT_FALSE(secrets.save(g));  // the same failure is told once
    k.set_failing(false);
    // The settings have not changed since the failed saves, yet the password is stored now. A
    // failed save must therefore not be remembered as done, or the skip for unchanged settings
    // would block this retry.
    EXPECT_FALSE(secrets.save(g));
    EXPECT_EQ(held(k, g.rover), "pw");

    k.set_failing(true);
    ReglagesGnss fresh;
    fresh.rover = sftp("a", "u", "");
    // Loading reports a failing keyring too, and leaves the password empty.
    EXPECT_TRUE(LocationSecrets(k).fill(fresh));
    EXPECT_EQ(fresh.rover.mot_de_passe, "");
}

TEST(Credentials, MapTilerKey) {
    keyring::FakeKeyring k;
    MapTilerSecret key(k);
    EXPECT_FALSE(key.save("abc123"));
    std::optional<StatusNote> note;
    // A second object does the loading, so the value must have come from the keyring and not from
    // the first object's memory.
    EXPECT_EQ(MapTilerSecret(k).load(note), "abc123");
    EXPECT_FALSE(note);
    // Saving an empty key removes the entry instead of storing an empty secret.
    EXPECT_FALSE(key.save(""));
    EXPECT_TRUE(k.entries().empty());
    EXPECT_EQ(location_secret_label(sftp("h", "u", "")), "Ostrale: sftp u@h:22");
    English en;
    k.set_available(false);
    MapTilerSecret none(k);
    const auto told = none.save("k");
    ASSERT_TRUE(told);
    EXPECT_EQ(told->text, "MapTiler key not saved: no keyring");
}

}  // namespace
