/*
 * Hands out the platform's help object under the library's names, and fills an edit control's
 * "##VERSION##" marker with the build's version text by plain text replacement.
 */
#include "library/html_help.h"

#include "library/version_text.h"

namespace lib {

HtmlHelper& get_html_help() { return ui::help_pages(); }

void replace_text(ui::TCustomEdit* edit, const char* what, const AnsiString& with) {
    // An empty pattern would be found at offset 0 and insert `with` at the start, so an empty or
    // null one changes nothing.
    if (!edit || !what || !*what) return;
    std::string text = edit->Text();
    const std::size_t at = text.find(what);
    if (at == std::string::npos) return;
    text.replace(at, std::char_traits<char>::length(what), with);
    edit->SetText(text);
}

void show_version(ui::TCustomEdit* edit) { replace_text(edit, "##VERSION##", version_text()); }

}  // namespace lib
