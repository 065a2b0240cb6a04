#pragma once
// Help pages and documents handed to the desktop, with the user told when
// they cannot be shown.
//
// Help is a folder of HTML pages the station ships, one page per topic, and
// an alias file of lines name=page that maps the short topic names the
// windows use to pages ("options=settings.htm"). A topic is shown by
// handing its page to the desktop's handler (xdg-open), which opens the
// user's browser. Only pages inside the help folder are opened: a page
// named out of it ("../../etc/shadow") is refused and said. Where the page
// cannot be shown (no handler, no browser, no page) the user is told in a
// message box instead of the click doing nothing. There is one help object
// per process; the program sets its folder and aliases at start, the
// windows then only name topics. Main thread only.
//
//   ui::use_shipped_help();  // at the program's start
//   ...
//   ui::help_pages().show_help_topic("options");

#include <map>
#include <string>

namespace ui {

// What the user is told when a document handed to the desktop cannot be
// shown: "<lead> (<target>): <cause>." in a warning box.
struct OpenFailureTexts {
    std::string caption;     // of the message box
    std::string lead;        // "Не удалось открыть справку"
    std::string no_opener;   // the desktop's handler cannot be started
    std::string no_file;     // it found no such file
    std::string no_program;  // it found no program for the file
    std::string not_opened;  // the program did not open it
};

// Tells the failure at once (and puts it in the error log).
void tell_open_failure(const std::string& target, const OpenFailureTexts& texts, const std::string& cause);

// Hands the target to the desktop's handler. A handler that cannot be
// started is told at once; one that ends in failure is told when it ends,
// from the main message queue. False when the handler could not be started.
bool open_with_desktop(const std::string& target, const OpenFailureTexts& texts);

class HtmlHelper {
public:
    // The folder of the help pages; the name of a file in it stands for
    // the folder.
    void set_file_name(const std::string& name);
    const std::string& get_file_name() const { return file_name; }
    // Empties the aliases, then reads the alias file (Windows-1251 lines
    // name=page; lines without a name or a page are passed over, and a name,
    // letter case aside, keeps the page of its first line). Lines that are
    // damaged (a NUL byte, a page out of the help folder) are passed over
    // too, and damage() says so in one text. Throws std::runtime_error
    // naming the file when it cannot be read. Linear in the file's size.
    void load_aliases(const std::string& file);
    // What the last load passed over as damaged, naming the file; empty
    // when nothing was.
    const std::string& damage() const { return damage_; }
    // The page of a topic: its alias, or the topic itself.
    std::string page_of(const char* topic) const;
    // The path (or, with an "#anchor", the file URL) handed to the
    // desktop's handler for the topic.
    std::string target_of(const char* topic) const;
    // Opens the topic's page, as open_with_desktop does; a page out of the
    // help folder is refused and told, never handed over.
    void show_help_topic(const char* topic);

private:
    std::string file_name;
    std::map<std::string, std::string> aliases;
    std::string damage_;
};

HtmlHelper& help_pages();

// Points the help object at the pages shipped beside the running program
// ("help/" with its "aliases.txt") and F1 at it (a control's help keyword is
// its topic); each program that shows windows calls it at start. False when
// the program has no help folder beside it, or its alias file cannot be read
// (logged); the topics then open the pages of their own names. A damaged
// alias file is logged once, and its sound lines are used.
bool use_shipped_help();

}  // namespace ui
