// The desktop keyring: secrets kept by the operating system's per-user credential store under a set
// of attributes, for the passwords and keys the program never writes into its own files. One
// back end talks to the desktop's Secret Service through libsecret; an in-memory one serves tests.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace keyring {

// Names and values that identify one secret, e.g. {"service", "ostrale"}, {"host", "…"}. Their
// order does not matter; two sets with the same pairs name the same entry. Names are plain ASCII.
using Attributes = std::vector<std::pair<std::string, std::string>>;

// The credential store. Every call is synchronous. Errors carry one user-facing text.
class Keyring {
  public:
    virtual ~Keyring() = default;

    // Whether a store can be reached at all. False means every other call fails: the session
    // has no Secret Service (no desktop keyring, no session bus).
    virtual bool available() = 0;

    // Stores `secret` under `attributes`, replacing the entry that has exactly those attributes.
    // `label` is what keyring managers show for the entry.
    virtual Result<void> store(const Attributes& attributes, std::string_view label,
                               std::string_view secret) = 0;

    // The secret of the entry stored under these attributes; none when there is no such entry.
    virtual Result<std::optional<std::string>> lookup(const Attributes& attributes) = 0;

    // Removes the entry with these attributes; success also when there was none.
    virtual Result<void> erase(const Attributes& attributes) = 0;
};

// The desktop keyring through libsecret (the Secret Service on the session bus, e.g. GNOME
// Keyring or KWallet). available() is false when none answers; it is asked once and the answer
// kept. Entries go to the default collection.
std::unique_ptr<Keyring> make_system_keyring();

// A keyring in memory, for tests: entries in a map, an "unavailable" switch, and a switch that
// makes the next calls fail as a broken store would.
class FakeKeyring : public Keyring {
  public:
    bool available() override { return available_; }
    Result<void> store(const Attributes& attributes, std::string_view label,
                       std::string_view secret) override;
    Result<std::optional<std::string>> lookup(const Attributes& attributes) override;
    Result<void> erase(const Attributes& attributes) override;

    // With false, available() is false and every call fails as the system back end would.
    void set_available(bool available) { available_ = available; }
    // With true, every call fails (the store answers but refuses).
    void set_failing(bool failing) { failing_ = failing; }

    // The entries, keyed by their attributes sorted by name.
    const std::map<Attributes, std::string>& entries() const { return entries_; }
    // How many store and erase calls reached the store (successful or not).
    int store_calls() const { return store_calls_; }
    int erase_calls() const { return erase_calls_; }

  private:
    Result<void> check() const;

    std::map<Attributes, std::string> entries_;
    bool available_ = true;
    bool failing_ = false;
    int store_calls_ = 0;
    int erase_calls_ = 0;
};

// The attributes sorted by name (then value), as both back ends key their entries.
Attributes sorted(Attributes attributes);

}  // namespace keyring
