#include "platform/ui/help_pages.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/os/stand_in_testing.h"
#include "platform/rtl/codepage.h"
#include "platform/ui/dialogs.h"

namespace ui {
namespace {

using os::testing::write_bytes;

// A damaged alias file: its sound lines are taken, the damaged ones passed
// over and said in one text; a page out of the help folder, named by an
// alias, by the topic itself or reached through a link, never goes to the
// desktop's handler, and the user is told.
TEST(HelpAliases, ADamagedAliasFileIsSaidOnceAndNoPageOutOfTheFolderIsOpened) {
    std::vector<MessageBoxRequest> boxes;
    const MessageBoxHandler saved = set_message_box_handler([&](const MessageBoxRequest& r) {
        boxes.push_back(r);
        return IDOK;
    });
    os::testing::StandInPath path;
    path.add("xdg-open");
    os::testing::TempDir help;
    using namespace std::string_literals;
    write_bytes(help / "aliases.txt",
                "a=a.htm\r\nnul=\0x.htm\r\ncut=c.htm\0tail\r\nshadow=../../../../../../../../etc/shadow\r\n"
                "abs=/etc/passwd\nA=other.htm\rlate=\r\nlate=l.htm\r\nup=pages/../a.htm\r\n"
                "link=link.htm\r\nsneak=pages/../../x.htm\r\n"s);
    std::filesystem::create_symlink("/etc/passwd", help / "link.htm");
    HtmlHelper h;
    h.set_file_name(help.path());
    h.load_aliases(help / "aliases.txt");
    EXPECT_EQ(h.damage(), "файл " + help.path() +
                              "/aliases.txt повреждён, пропущено строк с байтом NUL: 2 (первая — строка 2), "
                              "страниц вне папки справки: 3 (первая — строка 4)");
    EXPECT_EQ(h.page_of("a"), "a.htm");
    EXPECT_EQ(h.page_of("A"), "a.htm");  // the first line of the name, letter case aside
    EXPECT_EQ(h.page_of("late"), "late");
    EXPECT_EQ(h.page_of("cut"), "cut");
    EXPECT_EQ(h.page_of("shadow"), "shadow");
    EXPECT_EQ(h.page_of("up"), "pages/../a.htm");

    for (const char* topic : {"../../../../etc/shadow", "/etc/shadow", "link"}) {
        SCOPED_TRACE(topic);
        boxes.clear();
        h.show_help_topic(topic);
        EXPECT_EQ(path.args("xdg-open", 1000), "") << "handed to the desktop";
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find("страница лежит вне папки справки"), std::string::npos) << boxes[0].text;
    }
    h.show_help_topic("up");
    EXPECT_EQ(path.args("xdg-open"), help.path() + "/pages/../a.htm\nEND\n");

    // A sound file says nothing.
    write_bytes(help / "good.txt", "a=a.htm\r\n");
    h.load_aliases(help / "good.txt");
    EXPECT_EQ(h.damage(), "");
    set_message_box_handler(saved);
}

}  // namespace
}  // namespace ui
