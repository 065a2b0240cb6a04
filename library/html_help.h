#pragma once
// Help topics and the version text of "about" windows.
//
// The help object itself (its folder, its aliases, the pages handed to the
// desktop) is the platform's (platform/ui/help_pages.h), so that a program
// that links no library above the widgets opens the same pages the same
// way; here it goes by the library's names.
//
//   lib::use_shipped_help();  // at the program's start
//   ...
//   lib::get_html_help().show_help_topic("options");

#include <string>

#include "platform/ui/edits.h"
#include "platform/ui/help_pages.h"

namespace lib {

using AnsiString = std::string;
using HtmlHelper = ui::HtmlHelper;

HtmlHelper& get_html_help();
using ui::use_shipped_help;

// Replaces the first occurrence of `what` (letter case counts) in the
// control's text by `with`; nothing when it does not occur.
void replace_text(ui::TCustomEdit* edit, const char* what, const AnsiString& with);
// Replaces the first "##VERSION##" by the build's version text
// ("3.1.4, билд 159"; see version_text.h).
void show_version(ui::TCustomEdit* edit);

}  // namespace lib
