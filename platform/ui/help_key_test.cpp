// F1 shows the help topic of the focused control, or of its nearest parent
// that has one, through the program's help handler.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/edits.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/test_driver.h"

namespace ui {
namespace {

TEST(HelpKey, F1ShowsTheTopicOfTheFocusedControlOrItsNearestParent) {
    std::vector<std::string> shown;
    const HelpHandler saved = set_help_handler([&](const std::string& topic) { shown.push_back(topic); });
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    form.SetHelpKeyword("window");
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    panel->SetBounds(0, 0, 300, 100);
    auto* in_panel = new TEdit(&form);
    in_panel->SetParent(panel);
    in_panel->SetBounds(10, 10, 100, 24);
    auto* own = new TEdit(&form);
    own->SetParent(&form);
    own->SetBounds(10, 120, 100, 24);
    own->SetHelpKeyword("own");
    form.Show();
    TestDriver d;

    d.PressOn(*in_panel, VK_F1);  // the panel has none: the form's
    d.PressOn(*own, VK_F1);
    panel->SetHelpKeyword("panel");
    d.PressOn(*in_panel, VK_F1);
    EXPECT_EQ(shown, (std::vector<std::string>{"window", "own", "panel"}));

    // A control that takes F1 itself keeps it; other keys show nothing.
    own->OnKeyDown = [](TObject*, TKey& key, TShiftState) {
        if (key == VK_F1) key = 0;
    };
    d.PressOn(*own, VK_F1);
    d.PressOn(*in_panel, VK_F2);
    EXPECT_EQ(shown.size(), 3u);

    // Without a handler F1 is an ordinary key.
    set_help_handler({});
    d.PressOn(*in_panel, VK_F1);
    EXPECT_EQ(shown.size(), 3u);
    set_help_handler(saved);
}

}  // namespace
}  // namespace ui
