// Reads the string literals of the source tree (the captions, hints and
// messages the windows show) and fails, naming the file, the line and the
// word, on a word that mixes Cyrillic and Latin letters: a Latin "c", "o" or
// "p" typed into a Russian word looks right on the screen but is not the
// word (a search, a sort or a screen reader trips on it). Escape sequences
// ("\nЗначение") end a word. Test code is left out: its literals are command
// lines and byte strings as often as texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/testing.h"

namespace {

namespace fs = std::filesystem;

bool ends_with(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool is_test_code(const std::string& rel) {
    const std::string name = fs::path(rel).filename().string();
    return ends_with(name, "_test.cpp") || ends_with(name, "_bench.cpp") || ends_with(name, "_fuzz.cpp") ||
           ends_with(name, "testing.h") || rel.find("/test_plugins/") != std::string::npos ||
           rel.find("/testdata/") != std::string::npos || rel.rfind("bench/", 0) == 0;
}

enum class Script { none, latin, cyrillic };

// The code point at text[i] (UTF-8), advancing i past it; a stray byte is
// taken as itself.
char32_t next_code_point(const std::string& text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = byte(i);
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    if (i + extra >= text.size()) extra = 0;
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    ++i;
    for (int k = 0; k < extra; ++k) c = (c << 6) | (byte(i++) & 0x3F);
    return c;
}

Script script_of(char32_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return Script::latin;
    if ((c >= 0x410 && c <= 0x44F) || c == 0x401 || c == 0x451) return Script::cyrillic;
    return Script::none;
}

// The words of one literal's body (between its quotes) that hold letters of
// both scripts.
std::vector<std::string> mixed_words(const std::string& body) {
    std::vector<std::string> found;
    std::string word;
    bool latin = false, cyrillic = false;
    auto end_word = [&] {
        if (latin && cyrillic) found.push_back(word);
        word.clear();
        latin = cyrillic = false;
    };
    for (std::size_t i = 0; i < body.size();) {
        if (body[i] == '\\' && i + 1 < body.size()) {
            // An escape: \n, \", \\, \x41, \101 ... ends the word.
            end_word();
            i += 2;
            if (body[i - 1] == 'x')
                while (i < body.size() && std::isxdigit(static_cast<unsigned char>(body[i]))) ++i;
            continue;
        }
        const std::size_t from = i;
        const Script s = script_of(next_code_point(body, i));
        if (s == Script::none) {
            end_word();
            continue;
        }
        word += body.substr(from, i - from);
        (s == Script::latin ? latin : cyrillic) = true;
    }
    end_word();
    return found;
}

// The bodies of the string literals of a line of code, comments left out.
std::vector<std::string> literals_of(const std::string& line) {
    std::vector<std::string> bodies;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
        if (c == '\'') {  // a character literal, '"' among them
            for (++i; i < line.size() && line[i] != '\''; ++i)
                if (line[i] == '\\') ++i;
            continue;
        }
        if (c != '"') continue;
        std::string body;
        for (++i; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) body += line[i++];
            body += line[i];
        }
        bodies.push_back(body);
    }
    return bodies;
}

struct Finding {
    std::string file;
    int line;
    std::string word;
};

std::vector<Finding> check_tree(const fs::path& root) {
    std::vector<std::string> files;
    for (const char* top : {"platform", "widrak", "library", "gti", "plugins", "programs", "tools"}) {
        const fs::path dir = root / top;
        if (!fs::is_directory(dir)) continue;
        for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
            const std::string name = it->path().filename().string();
            if (it->is_directory() && (name == "build" || name.front() == '.')) {
                it.disable_recursion_pending();
                continue;
            }
            const std::string rel = fs::relative(it->path(), root).generic_string();
            if (it->is_regular_file() && (ends_with(name, ".cpp") || ends_with(name, ".h")) && !is_test_code(rel))
                files.push_back(rel);
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<Finding> found;
    for (const std::string& rel : files) {
        std::ifstream in(root / rel);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number)
            for (const std::string& body : literals_of(line))
                for (const std::string& word : mixed_words(body)) found.push_back({rel, number, word});
    }
    return found;
}

std::string report(const std::vector<Finding>& found) {
    std::string text;
    for (const Finding& f : found) text += f.file + ":" + std::to_string(f.line) + ": " + f.word + "\n";
    return text;
}

TEST(Texts, NoWordOfTheWindowsMixesCyrillicAndLatinLetters) {
    const fs::path root = STATION_SOURCE_DIR;
    ASSERT_TRUE(fs::is_regular_file(root / "platform/os/file.h")) << root;
    const auto found = check_tree(root);
    EXPECT_TRUE(found.empty()) << report(found);
}

// The check itself, on a small planted tree.
TEST(Texts, PlantedMixedWordsAreFoundByFileAndLine) {
    os::testing::TempDir dir;
    const fs::path root = dir.path();
    auto plant = [&](const std::string& rel, const std::string& text) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << text;
    };
    plant("gti/registr_old/grid.cpp",
          "fill({\"Мин.\\nзначение\", \"Мак\x63.\\nзначение\"});\n"  // a Latin c after "Мак"
          "caption(\"\\x41Глубина\\tOK\");\n"                        // escapes part the words
          "// a comment: \"Cигнал\"\n"
          "char q = '\"'; label(\"Вход\", \"Pежим\");\n"  // a Latin P, after a quote character
          "label(\"кг/м3\", \"Сигнал 4-20 mA\", \"Ctrl+С\");\n");
    plant("plugins/pult/form.h", "const char* t = \"Cигнализация\";\n");
    plant("plugins/pult/form_test.cpp", "run(\"-pСкв\");\n");
    plant("programs/grouttab/testdata/files.h", "\"Cигнал\"\n");
    plant("build/normal/x.cpp", "\"Cигнал\"\n");

    std::vector<std::string> got;
    for (const Finding& f : check_tree(root)) got.push_back(f.file + ":" + std::to_string(f.line) + ":" + f.word);
    const std::vector<std::string> expected = {
        "gti/registr_old/grid.cpp:1:Макc",
        "gti/registr_old/grid.cpp:4:Pежим",
        "plugins/pult/form.h:1:Cигнализация",
    };
    EXPECT_EQ(got, expected) << report(check_tree(root));
}

}  // namespace
