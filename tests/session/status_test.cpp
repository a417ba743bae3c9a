// The status message joining rule.
#include "session/status.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The two fields of the application object that the rule works on.
struct FakeApp {
    std::optional<std::string> status_message;
    bool status_is_error = false;
};

TEST(StatusMessage, JoinsWithAMiddleDotAndOrsTheFlags) {
    FakeApp app;
    append_status_message(app, "A", false);
    EXPECT_EQ(app.status_message, "A");
    EXPECT_FALSE(app.status_is_error);
    append_status_message(app, "B", true);
    EXPECT_EQ(app.status_message, "A \xC2\xB7 B");
    EXPECT_TRUE(app.status_is_error);
    append_status_message(app, "C", false);
    EXPECT_EQ(app.status_message, "A \xC2\xB7 B \xC2\xB7 C");
    EXPECT_TRUE(app.status_is_error);
}

TEST(StatusMessage, ADismissedErrorDoesNotFlagTheNextMessage) {
    FakeApp app;
    append_status_message(app, "failed", true);
    app.status_message.reset();  // the user clicked it away; the flag stays behind
    append_status_message(app, "fine", false);
    EXPECT_EQ(app.status_message, "fine");
    EXPECT_FALSE(app.status_is_error);
}

TEST(StatusMessage, WarningsJoinedTheSameWay) {
    EXPECT_EQ(join_status_texts({}), std::nullopt);
    const std::vector<std::string> one{"w1"};
    EXPECT_EQ(join_status_texts(one), "w1");
    const std::vector<std::string> three{"w1", "w2", "w3"};
    EXPECT_EQ(join_status_texts(three), "w1 \xC2\xB7 w2 \xC2\xB7 w3");
}

}  // namespace
