// trip_export: a recorded trip's log chart as a PNG picture and its time
// file as a LAS 2.0 log. "trip_export --help" tells the options and the
// exit statuses.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "platform/ui/testdata/lsan_options.h"
#include "tools/common/args.h"
#include "tools/road/trip_output.h"

// Text is drawn and the office reached: their process-lifetime caches are
// not leaks of the station's code (under the sanitizer build).
LSAN_DEFAULT_OPTIONS(__FILE__, "lsan.supp")

int main(int argc, char** argv) {
    // The option texts state the ranges and defaults that the parse callback and the initial
    // values below enforce, so a change to one needs the same change to the other.
    const tools::ArgParser args(
        "trip_export", "trip_export --well DIR [--trip N] [--png FILE] [--las FILE] [--width PX] [--height PX]",
        "Reads the time file of a trip and draws its log chart into a PNG picture\n"
        "(--png) and writes it as a LAS 2.0 file indexed by time (--las).",
        {
            {"well", "DIR", "the well folder the trip was recorded into"},
            {"trip", "N", "the trip number, 0 to 99999999 (default 1)"},
            {"png", "FILE", "the picture to store the chart in"},
            {"las", "FILE", "the LAS file to write"},
            {"width", "PX", "the picture's width, 200 to 8000 (default 1000)"},
            {"height", "PX", "the picture's height, 360 to 8000 (default 800)"},
        },
        {
            {0, "every file asked for was written"},
            {1, "the well or its time file does not exist, cannot be read or holds no record, or a file could not be written"},
            {2, "a bad argument: an unknown option, a missing or bad value"},
        });
    std::string well, png, las;
    int trip = 1, width = 1000, height = 800;
    // Called for each option given, by its name without dashes; trip, width and height are held to
    // the same bounds the option texts state.
    auto code = args.parse(argc, argv, [&](const std::string& name, const std::string& value) {
        if (name == "well")
            well = value;
        else if (name == "trip")
            trip = int(tools::whole_number(name, value, 0, 99999999));
        else if (name == "png")
            png = value;
        else if (name == "las")
            las = value;
        else if (name == "width")
            width = int(tools::whole_number(name, value, 200, 8000));
        else if (name == "height")
            height = int(tools::whole_number(name, value, 360, 8000));
    });
    // A value here is an exit status the parser has already settled on, and main returns it as is;
    // no value means the options were read and the run goes on.
    if (code) return *code;
    if (well.empty()) return args.bad_argument("--well is needed");
    if (png.empty() && las.empty()) return args.bad_argument("--png or --las is needed");
    // Time files are named by the trip number padded with zeros to at least four digits: trip 7
    // gives 0007.realtim, and trip 12345 gives 12345.realtim.
    std::string number = std::to_string(trip);
    if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
    const std::string time_file = (std::filesystem::path(well) / (number + ".realtim")).string();
    std::error_code ec;
    // Only the folder is checked here, and an error while querying it counts as a missing folder.
    // A missing or unreadable time file is left to the readers below, and anything they throw
    // becomes exit status 1.
    if (!std::filesystem::is_directory(well, ec)) {
        std::fprintf(stderr, "trip_export: the well folder '%s' does not exist\n", well.c_str());
        return 1;
    }
    // The chart is made before the LAS file, so a failing chart ends the run with status 1 before
    // any LAS file is written.
    try {
        if (!png.empty()) {
            road::TripChartModel chart;
            const int drawn = road::draw_trip_chart(time_file, png, width, height, &chart);
            std::string said = "chart: " + png + ", " + std::to_string(drawn) + " records drawn, " +
                               std::to_string(chart.curves_drawn()) + " curves";
            if (!chart.left_out.empty())
                said += ", " + std::to_string(chart.left_out.size()) + " parameters left out for want of room";
            std::fputs((said + "\n").c_str(), stdout);
        }
        if (!las.empty()) {
            int left_out = 0;
            // The folder's own name is used when the trip's texts name no well, and the trip
            // number when they name no run. left_out receives the count of records dropped for an
            // impossible time stamp.
            const int rows = road::write_trip_las(time_file, las, road::well_folder_name(well), trip, &left_out);
            std::fputs(("LAS: " + las + ", " + std::to_string(rows) + " rows\n").c_str(), stdout);
            // Dropped records only bring a warning on stderr, and the exit status stays 0.
            if (left_out > 0)
                std::fprintf(stderr,
                             "trip_export: warning: %s: %d %s left out of the LAS file: a time stamp the trip cannot "
                             "have (damaged)\n",
                             time_file.c_str(), left_out, left_out == 1 ? "record" : "records");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "trip_export: %s\n", e.what());
        return 1;
    }
    return 0;
}
