/*
 * Runs spellings of key combinations through nolt::parse_accelerator and compares canonical() of
 * the result, or checks that the text is refused. The second test compares parsed values
 * themselves, so two spellings of one combination must also be equal as objects.
 */
#include "hotkey.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Accelerator, ParsesWhatThePagesAndTheSetupHookSend) {
    struct Case {
        const char* text;
        const char* canonical;  // nullptr: refused
    } cases[] = {
        {"alt+space", "alt+space"},
        {"ctrl+alt+space", "ctrl+alt+space"},
        {"Alt+Ctrl+Space", "ctrl+alt+space"},
        {"ctrl+super+k", "ctrl+super+k"},
        {"super+alt+j", "alt+super+j"},
        {"meta+shift+F5", "shift+super+F5"},
        {"control+arrowup", "ctrl+Up"},
        {"alt+enter", "alt+Return"},
        {"ctrl+shift+/", "ctrl+shift+slash"},
        {"ctrl++", "ctrl+plus"},
        {"shift+a", "shift+a"},
        {"ctrl+7", "ctrl+7"},
        {"alt+f24", "alt+F24"},
        {"space", "space"},
        {"ctrl + alt + space", "ctrl+alt+space"},
        {"alt+f25", nullptr},
        {"alt+f0", nullptr},
        {"ctrl+alt", nullptr},
        {"", nullptr},
        {"++", nullptr},
        {"ctrl+a+b", nullptr},
        {"ctrl++a", nullptr},
        {"alt+space+", nullptr},
        {"hyper+x", nullptr},
        {"ctrl+中", nullptr},
    };
    // Modifiers come out in a fixed order whatever order they were typed in: "Alt+Ctrl+Space"
    // gives "ctrl+alt+space", and "super+alt+j" gives "alt+super+j".
    for (const auto& c : cases) {
        auto acc = nolt::parse_accelerator(c.text);
        if (!c.canonical) {
            // The message after << is evaluated only when the check fails, which means acc holds a
            // value, so acc->canonical() never reads an empty optional.
            EXPECT_FALSE(acc.has_value()) << c.text << " -> " << acc->canonical();
            continue;
        }
        ASSERT_TRUE(acc.has_value()) << c.text;
        EXPECT_EQ(acc->canonical(), c.canonical) << c.text;
    }
}

TEST(Accelerator, SpellingsOfOneCombinationAreEqual) {
    EXPECT_EQ(nolt::parse_accelerator("Ctrl+Alt+Space"), nolt::parse_accelerator("alt+control+space"));
    EXPECT_NE(nolt::parse_accelerator("alt+space"), nolt::parse_accelerator("ctrl+alt+space"));
}

}  // namespace
