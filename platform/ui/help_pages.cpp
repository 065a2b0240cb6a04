#include "platform/ui/help_pages.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/os/desktop.h"
#include "platform/os/directory.h"
#include "platform/os/error_log.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/text.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/message_queue.h"

namespace ui {

void tell_open_failure(const std::string& target, const OpenFailureTexts& texts, const std::string& cause) {
    const std::string text = texts.lead + " (" + target + "): " + cause + ".";
    // Kept in the error log too: a box is gone once read.
    os::log_error(text);
    MessageBox(text, texts.caption, MB_OK | MB_ICONWARNING);
}

namespace {

// What xdg-open's exit status says went wrong.
std::string handler_failure(const OpenFailureTexts& texts, int code) {
    switch (code) {
        case 2: return texts.no_file;
        case 3: return texts.no_program;
        case 4: return texts.not_opened;
        default: return "программа xdg-open завершилась с кодом " + std::to_string(code);
    }
}

const OpenFailureTexts& help_texts() {
    static const OpenFailureTexts texts{"Справка",
                                        "Не удалось открыть справку",
                                        "не запускается программа xdg-open, которая открывает страницы в браузере",
                                        "нет файла страницы",
                                        "не найдена программа для просмотра страниц (браузер)",
                                        "браузер не открыл страницу"};
    return texts;
}

// A page named out of the help folder: a path from the root, or one that
// climbs out with "..".
bool leaves_folder(const std::string& page) {
    if (!page.empty() && page[0] == '/') return true;
    int depth = 0;
    std::size_t from = 0;
    while (from <= page.size()) {
        const std::size_t slash = std::min(page.find('/', from), page.size());
        const std::string_view part(page.data() + from, slash - from);
        if (part == "..") {
            if (--depth < 0) return true;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        from = slash + 1;
    }
    return false;
}

}  // namespace

bool open_with_desktop(const std::string& target, const OpenFailureTexts& texts) {
    std::string error;
    os::ChildHandle handler = os::open_document(target, &error);
    if (!handler) {
        os::log_error("'" + target + "': " + error);
        tell_open_failure(target, texts, texts.no_opener);
        return false;
    }
    // The handler may live as long as the program it starts, so its end is
    // awaited on a thread of its own and a failure told on the main thread.
    try {
        std::thread([handler, target, texts] {
            std::optional<int> code;
            try {
                code = handler->wait(-1);
            } catch (...) {}
            if (code && *code != 0)
                main_queue().post(
                    [target, texts, c = *code] { tell_open_failure(target, texts, handler_failure(texts, c)); });
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the target was handed over, and the handler
        // is reaped when the handle goes.
    }
    return true;
}

void HtmlHelper::set_file_name(const std::string& name) { file_name = os::native_path(name); }

void HtmlHelper::load_aliases(const std::string& file) {
    aliases.clear();
    damage_.clear();
    const std::string path = os::native_path(file);
    std::string bytes;
    if (const int err = os::read_file(path, bytes); err != 0) {
        throw std::runtime_error("HtmlHelper::load_aliases: cannot read '" + path +
                                 "': " + std::error_code(err, std::generic_category()).message());
    }
    // The page of each name's first line, letter case aside (a later line of
    // the name gives that page too, an empty one included).
    std::unordered_map<std::string, std::string, rtl::FoldHash, rtl::FoldEqual> first;
    int nul_lines = 0, outside_lines = 0, first_nul = 0, first_outside = 0;
    int number = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", at);
        if (end == std::string::npos) end = bytes.size();
        const std::string_view raw(bytes.data() + at, end - at);
        // A line ends at CR LF, LF or CR.
        at = end;
        if (at < bytes.size() && bytes[at] == '\r') ++at;
        if (at < bytes.size() && bytes[at] == '\n') ++at;
        ++number;
        if (raw.find('\0') != std::string_view::npos) {
            if (nul_lines++ == 0) first_nul = number;
            continue;
        }
        const std::size_t eq = raw.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        const std::string name = rtl::cp1251_to_utf8(raw.substr(0, eq));
        const std::string page = rtl::cp1251_to_utf8(raw.substr(eq + 1));
        if (!page.empty() && leaves_folder(os::native_path(page))) {
            if (outside_lines++ == 0) first_outside = number;
            continue;
        }
        const auto [it, fresh] = first.try_emplace(name, page);
        if (!it->second.empty()) aliases.try_emplace(name, it->second);
    }
    std::string what;
    if (nul_lines > 0)
        what =
            "строк с байтом NUL: " + std::to_string(nul_lines) + " (первая — строка " + std::to_string(first_nul) + ")";
    if (outside_lines > 0)
        what += std::string(what.empty() ? "" : ", ") + "страниц вне папки справки: " + std::to_string(outside_lines) +
                " (первая — строка " + std::to_string(first_outside) + ")";
    if (!what.empty()) damage_ = "файл " + path + " повреждён, пропущено " + what;
}

std::string HtmlHelper::page_of(const char* topic) const {
    const std::string t = topic ? topic : "";
    auto it = aliases.find(t);
    return it == aliases.end() ? t : it->second;
}

std::string HtmlHelper::target_of(const char* topic) const {
    std::string folder = file_name;
    if (!folder.empty() && !os::is_directory(folder)) {
        const std::size_t cut = folder.find_last_of('/');
        folder = cut == std::string::npos ? std::string() : folder.substr(0, cut);
    }
    std::string page = os::native_path(page_of(topic));
    std::string anchor;
    if (const std::size_t hash = page.find('#'); hash != std::string::npos) {
        anchor = page.substr(hash);
        page.erase(hash);
    }
    std::string path = folder.empty() ? page : folder + "/" + page;
    if (anchor.empty()) return path;
    // Only a URL carries an anchor to the browser.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return "file://" + (ec ? path : absolute.string()) + anchor;
}

void HtmlHelper::show_help_topic(const char* topic) {
    const std::string target = target_of(topic);
    std::string page = os::native_path(page_of(topic));
    page.erase(std::min(page.find('#'), page.size()));
    // The page as the system finds it, links followed, must lie in the
    // help folder: an alias or a topic may name any path.
    std::string folder = file_name;
    if (!folder.empty() && !os::is_directory(folder)) folder = folder.substr(0, folder.find_last_of('/') + 1);
    bool inside = !leaves_folder(page);
    if (inside) {
        namespace fs = std::filesystem;
        std::error_code ec, ec2;
        const fs::path base = fs::weakly_canonical(folder.empty() ? fs::path(".") : fs::path(folder), ec);
        const fs::path real = fs::weakly_canonical((folder.empty() ? fs::path(".") : fs::path(folder)) / page, ec2);
        const auto rel = real.lexically_relative(base).native();
        inside = !ec && !ec2 && !rel.empty() && rel != ".." && rel.rfind("../", 0) != 0;
    }
    if (!inside) {
        os::log_error("help topic '" + std::string(topic ? topic : "") + "': the page " + page +
                      " lies out of the help folder");
        tell_open_failure(target, help_texts(), "страница лежит вне папки справки, она не открывается");
        return;
    }
    open_with_desktop(target, help_texts());
}

HtmlHelper& help_pages() {
    static HtmlHelper helper;
    return helper;
}

bool use_shipped_help() {
    const std::string folder = os::program_dir() + "/help";
    HtmlHelper& help = help_pages();
    help.set_file_name(folder);
    // F1 over a window shows the window's topic as its "?" does.
    set_help_handler([](const std::string& topic) { help_pages().show_help_topic(topic.c_str()); });
    // A program run away from its installation (a copy in a test's folder)
    // has no help to tell of; an installation's help folder without its
    // alias file is a fault to log.
    if (!os::is_directory(folder)) return false;
    try {
        help.load_aliases(folder + "/aliases.txt");
    } catch (const std::exception& e) {
        os::log_error(std::string("help topics: ") + e.what());
        return false;
    }
    if (!help.damage().empty()) os::log_error("help topics: " + help.damage());
    return true;
}

}  // namespace ui
