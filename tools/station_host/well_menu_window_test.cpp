// The station host's window on a virtual X server, worked through the
// pointer and the keys as an operator works it: "Примечания" closes with
// Escape and with its button and stays above the main window after a click
// on it, with and without a window manager; the cementing settings opened
// from the monitor while the host records keep the programme's editing
// disabled; "Сведения о рейсе" takes the first Escape for the editor it
// opened with; a density meter's settings window refuses what the
// parameter cannot hold, naming the field (its hidden coefficient too),
// stores nothing of a refused entry, and OK keeps its settings over a
// restart of the host.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gti/registr_old/par_tabl.h"
#include "platform/os/testing.h"
#include "platform/ui/testdata/screen_testing.h"
#include "platform/ui/testdata/virtual_screen_testing.h"
#include "tools/station_host/child_testing.h"
#include "tools/station_host/operator_session_testing.h"
#include "tools/station_host/station_setup.h"
#include "tools/station_host/window_testing.h"

namespace station_host {
namespace {

namespace fs = std::filesystem;
using namespace station_host::testing;

const std::string bin = std::string(STATION_BINARY_DIR) + "/bin/";

// The top-level windows of the screen from the bottom-most to the top-most:
// a window manager names its clients in that order on the root window;
// without one they are the root's own children, which xwininfo lists the
// top-most first.
std::vector<unsigned long> stacking(bool managed) {
    std::string out;
    std::vector<unsigned long> ids;
    if (managed) {
        if (ui::testing::run_tool({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}, &out) != 0) return ids;
        for (auto at = out.find("0x"); at != std::string::npos; at = out.find("0x", at + 2))
            ids.push_back(std::stoul(out.substr(at), nullptr, 16));
        return ids;
    }
    if (ui::testing::run_tool({"xwininfo", "-root", "-children"}, &out) != 0) return ids;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto at = line.find("0x");
        if (at == std::string::npos || line.find("children") != std::string::npos ||
            line.find("Root window") != std::string::npos || line.find("Parent window") != std::string::npos)
            continue;
        ids.push_back(std::stoul(line.substr(at), nullptr, 16));
    }
    return {ids.rbegin(), ids.rend()};
}

// Whether window `upper` stands above window `lower` (xdotool's decimal ids).
bool above(const std::string& upper, const std::string& lower, bool managed) {
    const std::vector<unsigned long> order = stacking(managed);
    const auto u = std::find(order.begin(), order.end(), std::stoul(upper));
    const auto l = std::find(order.begin(), order.end(), std::stoul(lower));
    return u != order.end() && l != order.end() && u > l;
}

// The window has the keys (xdotool's decimal id).
bool focused(const std::string& id) {
    std::string out;
    ui::testing::run_tool({"xdotool", "getwindowfocus"}, &out);
    return out.substr(0, out.find('\n')) == id;
}

// The window manager started when the test asks for one; the host's GTK
// allocations told apart from its own.
void start_manager_if(ui::testing::WindowManager& wm, bool managed) {
    if (managed) {
        ASSERT_TRUE(wm.start()) << "no window manager: " << wm.error();
    }
    suppress_gtk_leaks();
}

// The station host in its window on the simulator's line, recording trip 1
// from the start, its screen map in the folder; `extra` adds arguments.
struct HostOnScreen {
    HostOnScreen(const fs::path& root, const std::vector<std::string>& extra, const std::vector<std::string>& sim_args)
        : map((root / "map.txt").string()), sim(bin + "device_simulator", sim_args, true), op(map) {
        EXPECT_EQ(sim.first_line().rfind("line: ", 0), 0u) << sim.first_line();
        std::vector<std::string> args = {"--port",    sim.first_line().substr(6),
                                         "--well",    (root / "well").string(),
                                         "--station", (root / "station").string(),
                                         "--trip",    "1",
                                         "--seconds", "0",
                                         "--window"};
        args.insert(args.end(), extra.begin(), extra.end());
        ::setenv("STATION_HOST_SCREEN_MAP", map.c_str(), 1);
        host = std::make_unique<ChildProgram>(bin + "station_host", args);
        ::unsetenv("STATION_HOST_SCREEN_MAP");
    }

    std::string why() const { return "\nhost:\n" + host->output() + "\nscreen:\n" + op.map_text(); }

    // Opens the menu bar's `menu` and clicks its `entry` (a menu that did
    // not open is clicked again, as an operator does).
    void choose(const std::string& menu, const std::string& entry) const {
        const std::string missing = op.choose(menu, entry);
        ASSERT_TRUE(missing.empty()) << missing << why();
    }
    void press(const std::string& form, const std::string& caption) const {
        const auto b = op.wait_steady(control_captioned(form, caption));
        ASSERT_TRUE(b) << "no enabled \"" << caption << "\" in \"" << form << "\"" << why();
        op.click(b->box);
    }

    std::string map;
    ChildProgram sim;
    std::unique_ptr<ChildProgram> host;
    ScreenOperator op;
};

// "Примечания" opened from the menu: Escape closes it; opened again, a
// click on the main window beside it leaves it in front, and its button
// closes it.
void remarks_close_and_stay_in_front(bool managed) {
    ui::testing::VirtualScreen screen;
    VIRTUAL_SCREEN_OR_SKIP(screen.start(), screen.error());
    if (ui::testing::run_tool({"xwininfo", "-root"}) != 0) {
        if (os::testing::under_ci()) FAIL() << "xwininfo is not installed (scripts/setup.sh installs x11-utils)";
        GTEST_SKIP() << "xwininfo is not installed";
    }
    ui::testing::WindowManager wm;
    ASSERT_NO_FATAL_FAILURE(start_manager_if(wm, managed));
    os::testing::TempDir dir;
    HostOnScreen s(dir.path(), {}, {"--pty", "--seconds", "600"});
    const std::string id = window_named("рейс 1");
    ASSERT_FALSE(id.empty()) << "no window" << s.why();
    const std::string form = "Примечания";

    // Escape closes it.
    ASSERT_NO_FATAL_FAILURE(s.choose("Скважина", form));
    ASSERT_TRUE(s.op.wait(form_named(form))) << s.why();
    const std::string first = window_named(form);
    ASSERT_FALSE(first.empty()) << s.why();
    // (A window manager gives it the keys a moment after it shows.)
    ASSERT_TRUE(os::testing::wait_until([&] { return focused(first); }, 20000, 50)) << "it never got the keys";
    s.op.key("Escape");
    EXPECT_TRUE(s.op.wait_gone(form_named(form))) << "Escape left \"" << form << "\" open" << s.why();

    // Opened again, then a click on the main window beside it: it stays in
    // front, and its button closes it.
    ASSERT_NO_FATAL_FAILURE(s.choose("Скважина", form));
    ASSERT_TRUE(s.op.wait(form_named(form))) << s.why();
    const std::string remarks = window_named(form);
    ASSERT_FALSE(remarks.empty()) << s.why();
    const auto main_box = s.op.wait_steady(window_of("рейс 1"));
    const auto remarks_box = s.op.wait_steady(window_of(form));
    ASSERT_TRUE(main_box && remarks_box) << s.why();
    EXPECT_TRUE(os::testing::wait_until([&] { return above(remarks, id, managed); }, 20000, 50))
        << "\"" << form << "\" opened behind the main window";
    // The main window's lower left corner lies outside the centred window.
    Box beside{main_box->box.x + 4, main_box->box.y + main_box->box.h - 8, 2, 2};
    ASSERT_FALSE(remarks_box->box.holds(beside.cx(), beside.cy()));
    s.op.click(beside);
    // The click has reached the main window once it has the keys.
    EXPECT_TRUE(os::testing::wait_until([&] { return focused(id); }, 20000, 50))
        << "the click did not reach the main window";
    // (The raises that follow the main window's reach the server a moment
    // after the focus.)
    EXPECT_TRUE(os::testing::wait_until([&] { return above(remarks, id, managed); }, 5000, 50))
        << "\"" << form << "\" went behind the main window after a click on it";
    ui::testing::save_screen_part(ui::Rect(0, 0, 1280, 1024),
                                  std::string("remarks_after_click_on_main") + (managed ? "_wm" : "_bare") + ".png");
    ASSERT_NO_FATAL_FAILURE(s.press(form, "Закрыть"));
    EXPECT_TRUE(s.op.wait_gone(form_named(form))) << "\"Закрыть\" left \"" << form << "\" open" << s.why();
    ASSERT_NO_FATAL_FAILURE(close_window(id, *s.host));
}

TEST(StationHostWellMenu, RemarksCloseByEscapeAndButtonAndStayInFrontWithoutAWindowManager) {
    remarks_close_and_stay_in_front(false);
}

TEST(StationHostWellMenu, RemarksCloseByEscapeAndButtonAndStayInFrontUnderAWindowManager) {
    remarks_close_and_stay_in_front(true);
}

// "Сведения о рейсе" opens with its first value's editor up: the first
// Escape closes that editor, the window stays; only the next one closes
// the window.
void trip_information_keeps_the_first_escape(bool managed) {
    ui::testing::VirtualScreen screen;
    VIRTUAL_SCREEN_OR_SKIP(screen.start(), screen.error());
    ui::testing::WindowManager wm;
    ASSERT_NO_FATAL_FAILURE(start_manager_if(wm, managed));
    os::testing::TempDir dir;
    HostOnScreen s(dir.path(), {}, {"--pty", "--seconds", "600"});
    const std::string id = window_named("рейс 1");
    ASSERT_FALSE(id.empty()) << "no window" << s.why();
    const std::string form = "Сведения о рейсе";
    ASSERT_NO_FATAL_FAILURE(s.choose("Скважина", form));
    auto current = [&](const char* editing) {
        return [=](const MapEntry& e) {
            return e.kind == "current" && e.form().find(form) != std::string::npos && e.fields[1] == "Grid" &&
                   e.tail == editing;
        };
    };
    const auto opened = s.op.wait(current("1"));
    ASSERT_TRUE(opened) << "\"" << form << "\" opened without its cell's editor" << s.why();
    const std::string trip = window_named(form);
    ASSERT_FALSE(trip.empty()) << s.why();
    ASSERT_TRUE(os::testing::wait_until([&] { return focused(trip); }, 20000, 50)) << "it never got the keys";
    s.op.key("Escape");
    const auto closed = s.op.wait(current("0"));
    EXPECT_TRUE(closed) << "the first Escape did not close the cell's editor" << s.why();
    if (closed) {
        EXPECT_EQ(closed->fields[3], opened->fields[3]) << "the current cell moved";
    }
    ui::testing::save_screen_part(ui::Rect(0, 0, 1280, 1024),
                                  std::string("trip_information_first_escape") + (managed ? "_wm" : "_bare") + ".png");
    s.op.key("Escape");
    EXPECT_TRUE(s.op.wait_gone(form_named(form))) << "the second Escape left \"" << form << "\" open" << s.why();
    ASSERT_NO_FATAL_FAILURE(close_window(id, *s.host));
}

TEST(StationHostWellMenu, TripInformationTakesTheFirstEscapeForItsEditorWithoutAWindowManager) {
    trip_information_keeps_the_first_escape(false);
}

TEST(StationHostWellMenu, TripInformationTakesTheFirstEscapeForItsEditorUnderAWindowManager) {
    trip_information_keeps_the_first_escape(true);
}

// The station's default set-up with the inlet's radioactive density meter
// added as the registry has it, with a calibration table.
void add_density_meter(const fs::path& station,
                       const std::vector<UnitCalibrPoint>& points = {{500, 1.0}, {1500, 2.0}}) {
    ensure_default_setup(station.string());
    ParTabl table;
    load_table(station.string(), table);
    table.add(std::string("плотн_пж_вх_радиоакт"));
    table["плотн_пж_вх_радиоакт"].points = points;
    table.save_to((station / params_file).string());
}

const std::string density_form = "Настройка параметра";

// Opens the density meter's settings from "Скважина".
void open_density_settings(const HostOnScreen& s) {
    ASSERT_NO_FATAL_FAILURE(s.choose("Скважина", "Параметры с настройкой"));
    const auto entry = s.op.wait_steady(item_named("Плот. вх. радиоактив...."));
    ASSERT_TRUE(entry) << "no density meter under \"Параметры с настройкой\"" << s.why();
    s.op.click(entry->box);
    ASSERT_TRUE(s.op.wait(form_named(density_form))) << s.why();
}

// The text a field of the settings window shows.
std::string field_text(const HostOnScreen& s, const std::string& name) {
    const auto c = s.op.wait(control_named(density_form, name));
    return c ? c->fields[2] : "(no " + name + ")";
}

// Types into the field in place of its text (a combo box takes no
// selection: its text is rubbed out).
void retype(const HostOnScreen& s, const std::string& name, const std::string& text) {
    const auto c = s.op.wait_steady(control_named(density_form, name));
    ASSERT_TRUE(c) << "no " << name << s.why();
    // Left in the box: the combo box's arrow lies at its right end.
    s.op.click(Box{c->box.x + 4, c->box.y + 2, 8, c->box.h - 4});
    const bool combo = c->fields[1].rfind("TComboBox", 0) == 0;
    if (combo) {
        s.op.xdotool({"key", "--delay", "30", "End", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace",
                      "BackSpace", "BackSpace", "BackSpace"});
    } else {
        s.op.key("ctrl+a");
        if (text.empty()) s.op.key("BackSpace");
    }
    // (A text may begin with a minus.)
    if (!text.empty()) s.op.xdotool({"type", "--delay", "60", "--", text});
    ASSERT_TRUE(os::testing::wait_until([&] { return field_text(s, name) == text; }, 20000, 50))
        << name << " holds \"" << field_text(s, name) << "\", not \"" << text << "\"" << s.why();
}

// Enter (OK) is refused with a message holding each part; Enter closes it
// and the settings window stays.
void expect_refusal(const HostOnScreen& s, const std::vector<std::string>& parts, const std::string& png = "") {
    s.op.key("Return");
    const auto message = s.op.wait([&](const MapEntry& e) {
        return e.kind == "control" && e.form().find("ВНИМАНИЕ") != std::string::npos &&
               e.fields[2].find(parts.front()) != std::string::npos;
    });
    ASSERT_TRUE(message) << "no refusal naming \"" << parts.front() << "\"" << s.why();
    for (const std::string& p : parts) EXPECT_NE(message->fields[2].find(p), std::string::npos) << p;
    if (!png.empty()) ui::testing::save_screen_part(ui::Rect(0, 0, 1280, 1024), png);
    s.op.key("Return");
    EXPECT_TRUE(s.op.wait_gone(form_named("ВНИМАНИЕ"))) << "Enter left the refusal open" << s.why();
    EXPECT_TRUE(s.op.wait(form_named(density_form), 2000)) << "the settings closed on a refusal" << s.why();
}

// The density meter's calibration page in front.
void open_calibration(const HostOnScreen& s) {
    const auto page = s.op.wait_steady(
        [&](const MapEntry& e) { return tab_named("Калибровка")(e) && e.form().find(density_form) != std::string::npos; });
    ASSERT_TRUE(page) << s.why();
    s.op.click(page->box);
}

// The calibration table's row `row` chosen, its count `count` in the editor.
void choose_point(const HostOnScreen& s, int row, const std::string& count) {
    const auto cell = s.op.wait_steady(cell_of(density_form, "grdCalibrTable", 0, row));
    ASSERT_TRUE(cell) << s.why();
    s.op.click(cell->box);
    ASSERT_TRUE(os::testing::wait_until([&] { return field_text(s, "edCalibrX") == count; }, 20000, 50)) << s.why();
}

// The density meter's table as the table's files hold it.
Param saved_density_meter(const fs::path& table_file) {
    ParTabl saved;
    saved.load_from(table_file.string());
    const int i = saved.find_global("плотн_пж_вх_радиоакт");
    EXPECT_GE(i, 0);
    return i >= 0 ? saved.at(i) : Param();
}

// The density meter's settings opened on the host's screen, with and
// without a window manager, for `work`; then Enter, and the table's files
// as OK saved them. `then`, when given, comes after that host has closed,
// on the same screen, with the folder the host ran in.
void with_density_settings(bool managed, const std::vector<UnitCalibrPoint>& points,
                           const std::function<void(const HostOnScreen&)>& work, Param& saved,
                           const std::function<void(const std::string& root)>& then = {}) {
    ui::testing::VirtualScreen screen;
    VIRTUAL_SCREEN_OR_SKIP(screen.start(), screen.error());
    ui::testing::WindowManager wm;
    ASSERT_NO_FATAL_FAILURE(start_manager_if(wm, managed));
    os::testing::TempDir dir;
    const fs::path table_file = fs::path(dir.path()) / "station" / params_file;
    add_density_meter(fs::path(dir.path()) / "station", points);
    {
        HostOnScreen s(dir.path(), {}, {"--pty", "--seconds", "600"});
        const std::string id = window_named("рейс 1");
        ASSERT_FALSE(id.empty()) << "no window" << s.why();
        ASSERT_NO_FATAL_FAILURE(open_density_settings(s));
        ASSERT_NO_FATAL_FAILURE(work(s));
        const auto before = fs::last_write_time(table_file);
        s.op.key("Return");
        EXPECT_TRUE(s.op.wait_gone(form_named(density_form))) << "Enter left the settings open" << s.why();
        EXPECT_TRUE(os::testing::wait_until([&] { return fs::last_write_time(table_file) != before; }, 20000, 50))
            << "OK did not save the table";
        saved = saved_density_meter(table_file);
        ASSERT_NO_FATAL_FAILURE(close_window(id, *s.host));
    }
    if (then) then(dir.path());
}

// Nonsense typed into the settings window, each with Enter: refused, the
// window open. Sound values with Enter go into the table's files, and a
// restarted host shows them; Escape changes nothing.
void density_settings_refused_then_kept(bool managed) {
    Param saved;
    with_density_settings(
        managed, {{500, 1.0}, {1500, 2.0}},
        [&](const HostOnScreen& s) {
            EXPECT_EQ(field_text(s, "edChannel"), "19");
            struct Case {
                const char* field;
                const char* typed;
                std::vector<std::string> parts;
            };
            const Case cases[] = {
                {"edChannel", "abc", {"Канал АЦП", "\"abc\" — не число", "целое число от 0 до 95"}},
                {"edChannel", "999", {"Канал АЦП", "999", "от 0 до 95"}},
                {"edChannel", "21", {}},
                {"cbxAveraging", "xyz", {"Количество точек осреднения", "xyz", "от 1 до 1000"}},
                {"cbxAveraging", "-5", {"Количество точек осреднения", "-5", "от 1 до 1000"}},
                {"cbxAveraging", "60", {}},
                {"edHalfLife", "-3", {"Период полураспада источника", "-3"}},
                {"edHalfLife", "30,2", {}},
                {"edName", "", {"Название", "не заполнено"}},
                {"edName", "Plotnost", {}},
            };
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.field) + " \"" + c.typed + "\"");
                ASSERT_NO_FATAL_FAILURE(retype(s, c.field, c.typed));
                const std::string png = std::string(c.typed) == "999"
                                            ? std::string("density_refusal") + (managed ? "_wm" : "_bare") + ".png"
                                            : "";
                if (!c.parts.empty()) {
                    ASSERT_NO_FATAL_FAILURE(expect_refusal(s, c.parts, png));
                }
            }
            // A count in the calibration table the curve cannot take.
            ASSERT_NO_FATAL_FAILURE(open_calibration(s));
            ASSERT_NO_FATAL_FAILURE(choose_point(s, 2, "1500,000"));
            ASSERT_NO_FATAL_FAILURE(retype(s, "edCalibrX", "1e999"));
            ASSERT_NO_FATAL_FAILURE(expect_refusal(s, {"Показания счётчика", "1e999"}));
            ASSERT_NO_FATAL_FAILURE(retype(s, "edCalibrX", "1600"));
        },
        saved,
        [&](const std::string& root) {
            // Sound values: Enter took them and the table's files have them.
            ASSERT_FALSE(saved.name.empty()) << "no density meter in the saved table";
            EXPECT_EQ(saved.channel, 21);
            EXPECT_EQ(saved.averaging, 60);
            EXPECT_EQ(saved.name, "Plotnost");
            EXPECT_EQ(saved.ext_info.get("half_life"), "30,2");
            EXPECT_EQ(saved.points, (std::vector<UnitCalibrPoint>{{500, 1.0}, {1600, 2.0}}));

            // Restarted, the host shows them; Escape leaves the file alone.
            const fs::path table_file = fs::path(root) / "station" / params_file;
            HostOnScreen s(root, {}, {"--pty", "--seconds", "600"});
            const std::string id = window_named("рейс 1");
            ASSERT_FALSE(id.empty()) << "no window" << s.why();
            ASSERT_NO_FATAL_FAILURE(s.choose("Скважина", "Параметры с настройкой"));
            const auto entry = s.op.wait_steady(item_named("Plotnost..."));
            ASSERT_TRUE(entry) << "the new name is not under \"Параметры с настройкой\"" << s.why();
            s.op.click(entry->box);
            ASSERT_TRUE(s.op.wait(form_named(density_form))) << s.why();
            EXPECT_EQ(field_text(s, "edChannel"), "21");
            EXPECT_EQ(field_text(s, "cbxAveraging"), "60");
            EXPECT_EQ(field_text(s, "edHalfLife"), "30,20");
            const auto kept = fs::last_write_time(table_file);
            ASSERT_NO_FATAL_FAILURE(retype(s, "edChannel", "22"));
            s.op.key("Escape");
            EXPECT_TRUE(s.op.wait_gone(form_named(density_form))) << "Escape left the settings open" << s.why();
            EXPECT_EQ(fs::last_write_time(table_file), kept);
            ASSERT_NO_FATAL_FAILURE(close_window(id, *s.host));
        });
}

TEST(StationHostWellMenu, DensitySettingsRefuseNonsenseAndAreKeptWithoutAWindowManager) {
    density_settings_refused_then_kept(false);
}

TEST(StationHostWellMenu, DensitySettingsRefuseNonsenseAndAreKeptUnderAWindowManager) {
    density_settings_refused_then_kept(true);
}

// The hidden coefficient, shown by a double click on the window's icon,
// refuses what is no coefficient as the visible fields do, naming itself
// and its range, and takes a sound one.
void density_coefficient_refused(bool managed) {
    Param saved;
    with_density_settings(
        managed, {{500, 1.0}, {1500, 2.0}},
        [&](const HostOnScreen& s) {
            EXPECT_FALSE(s.op.wait(control_named(density_form, "edSecretKoeff"), 1000))
                << "the coefficient shows unasked";
            const auto icon = s.op.wait_steady(control_named(density_form, "PaintBox1"));
            ASSERT_TRUE(icon) << s.why();
            s.op.double_click(icon->box);
            ASSERT_TRUE(s.op.wait(control_named(density_form, "edSecretKoeff")))
                << "a double click did not show it" << s.why();
            EXPECT_EQ(field_text(s, "edSecretKoeff"), "1");
            const std::string field = "Секретный коэфф.", range = "от 0,1 до 10";
            const std::vector<std::vector<std::string>> refused = {{"abc", "\"abc\" — не число"},
                                                                   {"NaN", "NaN"},
                                                                   {"-5", "-5 — вне допустимого"},
                                                                   {"1e30", "1e30"},
                                                                   {"0", "0 — вне допустимого"}};
            for (const auto& c : refused) {
                SCOPED_TRACE("\"" + c[0] + "\"");
                ASSERT_NO_FATAL_FAILURE(retype(s, "edSecretKoeff", c[0]));
                const std::string png =
                    c[0] == "abc" ? std::string("density_koeff_refusal") + (managed ? "_wm" : "_bare") + ".png" : "";
                ASSERT_NO_FATAL_FAILURE(expect_refusal(s, {field, c[1], range}, png));
            }
            ASSERT_NO_FATAL_FAILURE(retype(s, "edSecretKoeff", "0,9"));
        },
        saved);
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(saved.ext_info.get("radio_koeff"), "0,9");
}

TEST(StationHostWellMenu, DensityCoefficientRefusesNonsenseWithoutAWindowManager) {
    density_coefficient_refused(false);
}

TEST(StationHostWellMenu, DensityCoefficientRefusesNonsenseUnderAWindowManager) { density_coefficient_refused(true); }

// A count typed into a point that is refused stores nothing: the point
// (500; 1,1) given "1e10", another row chosen (its value typed anew) and
// OK, the point is as it was, in the grid and in the table's files.
void density_refused_point_stores_nothing(bool managed) {
    Param saved;
    with_density_settings(
        managed, {{500, 1.1}, {1500, 2.0}},
        [&](const HostOnScreen& s) {
            ASSERT_NO_FATAL_FAILURE(open_calibration(s));
            ASSERT_NO_FATAL_FAILURE(choose_point(s, 1, "500,000"));
            ASSERT_NO_FATAL_FAILURE(retype(s, "edCalibrX", "1e10"));
            ASSERT_NO_FATAL_FAILURE(expect_refusal(s, {"Показания счётчика", "1e10"}));
            ASSERT_NO_FATAL_FAILURE(choose_point(s, 2, "1500,000"));
            const auto shown = s.op.wait(cell_of(density_form, "grdCalibrTable", 0, 1));
            ASSERT_TRUE(shown) << s.why();
            EXPECT_EQ(shown->tail, "500,000") << "the refused count left the point at another";
            ui::testing::save_screen_part(ui::Rect(0, 0, 1280, 1024),
                                          std::string("density_point_kept") + (managed ? "_wm" : "_bare") + ".png");
            // The other point's value, typed soundly, goes in.
            ASSERT_NO_FATAL_FAILURE(retype(s, "edCalibrY", "2,5"));
        },
        saved);
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(saved.points, (std::vector<UnitCalibrPoint>{{500, 1.1}, {1500, 2.5}}));
}

TEST(StationHostWellMenu, DensityRefusedPointStoresNothingWithoutAWindowManager) {
    density_refused_point_stores_nothing(false);
}

TEST(StationHostWellMenu, DensityRefusedPointStoresNothingUnderAWindowManager) {
    density_refused_point_stores_nothing(true);
}

#ifdef STATION_CEMENT_PLUGIN

TEST(StationHostWellMenu, CementProgrammeStaysUneditableWhileTheHostRecords) {
    ui::testing::VirtualScreen screen;
    VIRTUAL_SCREEN_OR_SKIP(screen.start(), screen.error());
    suppress_gtk_leaks();
    os::testing::TempDir dir;
    const fs::path root = dir.path();
    prepare_cement_station((root / "station").string(), "101",
                           {{7, 0, 1800, 244.5f, 273}, {8, 1800, 2500, 215.9f, 215.9f}});
    fs::create_directories(root / "plugins");
    fs::copy_file(STATION_CEMENT_PLUGIN, root / "plugins" / "cement.so");
    std::ofstream(root / "job.txt") << "t pressure density temperature flow\n"
                                       "0 40 1.20 20 10\n"
                                       "60 90 1.80 30 12\n";
    HostOnScreen s(root, {"--plugins", (root / "plugins").string(), "--protocol", "СКЦ", "--depth", "2500"},
                   {"--device", "cement", "--pty", "--scenario", (root / "job.txt").string(), "--seconds", "600"});
    const std::string id = window_named("рейс 1");
    ASSERT_FALSE(id.empty()) << "no window" << s.why();

    // The monitor's page, its settings, the programme's page.
    const auto tab = s.op.wait_steady([](const MapEntry& e) {
        return e.kind == "tab" && e.fields[1] != "Диаграмма" && e.fields[1].find("емент") != std::string::npos;
    });
    ASSERT_TRUE(tab) << "no page of the cementing monitor" << s.why();
    s.op.click(tab->box);
    ASSERT_NO_FATAL_FAILURE(s.press("Станция", "Настройки"));
    const std::string form = "Настройки цементажа";
    ASSERT_TRUE(s.op.wait(form_named(form))) << "the settings did not open" << s.why();
    const auto page = s.op.wait_steady(
        [&](const MapEntry& e) { return tab_named("Программа")(e) && e.form().find(form) != std::string::npos; });
    ASSERT_TRUE(page) << "no page \"Программа\"" << s.why();
    s.op.click(page->box);
    ASSERT_TRUE(s.op.wait(control_named(form, "btnAddProgram"))) << "the programme's page is not shown" << s.why();
    ui::testing::save_screen_part(ui::Rect(0, 0, 1280, 1024), "cement_programme_while_recording.png");
    for (const char* name :
         {"btnAddProgram", "btnDelProgram", "btnRenameProgram", "btnDefaultProgram", "cbSelRastvor", "rgId"}) {
        const auto c = s.op.wait(control_named(form, name));
        ASSERT_TRUE(c) << "no " << name << s.why();
        EXPECT_EQ(c->tail, "0") << name << " is enabled while the host records";
    }
    // What stays editable while recording.
    const auto limit = s.op.wait(control_named(form, "edPmax"));
    ASSERT_TRUE(limit) << s.why();
    EXPECT_EQ(limit->tail, "1");
    ASSERT_NO_FATAL_FAILURE(s.press(form, "Отмена"));
    EXPECT_TRUE(s.op.wait_gone(form_named(form))) << s.why();
    ASSERT_NO_FATAL_FAILURE(close_window(id, *s.host));
}

#endif

}  // namespace
}  // namespace station_host
