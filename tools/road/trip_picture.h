#pragma once
// The log chart of a whole recorded trip as a picture, drawn from the time
// file read twice from start to end and never held: the first read learns
// the trip's span, depths and each parameter's values, the second keeps of
// each pixel row only its lowest and highest value per curve. A trip of
// weeks costs what an hour's does.
//
// What was drawn is kept as the chart's model, so that a reader (a test, a
// summary) learns the curves, their ranges, rows and labels from the chart
// itself and not from its pixels.

#include <string>
#include <vector>

namespace road {

struct ChartCurve {
    std::string title;  // as the header shows it, with the unit
    // The header's lines of the title: broken between words, the title
    // shortened whole where a word of it has no room.
    std::vector<std::string> header;
    std::string param;  // the parameter's identifier; "забой" and "глубина_долота" for the depths
    int column = 0;     // in TripChartModel::columns
    double left = 0, right = 0;
    // The scale is the parameter's own range from the table, else (no range,
    // or the bulk of the trip's values keeps within a tenth of it) one with
    // round ends that holds all the trip's values with room on both sides,
    // kept inside the table's range on each side the values keep inside it.
    bool table_range = false;
    // The scale's ends as the header printed them: both with the decimals
    // the scale's span needs.
    std::string left_text, right_text;
    // The values of the scale the ticks and the column's grid lines fall on.
    std::vector<double> grid;
    // Per data row: the lowest, highest and mean value the row's records
    // hold (NaN where no record of the row holds one), and whether the
    // curve breaks after the row: a record of the row lacks the value, or
    // the recording paused there. The line runs through the means, the
    // band from the lowest to the highest beneath every line. A value
    // beyond the scale continues from its other edge, a mark at each edge
    // where it passes.
    std::vector<float> low, high, mean;
    std::vector<unsigned char> missing;
    // Whether any record held a value of it: a curve without one draws
    // nothing but its header.
    bool has_values = false;
};

struct ChartColumn {
    std::string caption;
    int left = 0, right = 0;  // pixels across the picture
    // The pixels its scales' left and right ends are drawn at, a few in
    // from the frame.
    int scale_left = 0, scale_right = 0;
};

struct ChartLabel {
    std::string text;
    double seconds = 0;                       // the time it names, from the first record
    int x = 0, y = 0, right = 0, bottom = 0;  // the text's box in the picture
};

struct TripChartModel {
    // The title block's lines: the well and trip, the first and last
    // record's date and time, what was left out.
    std::vector<std::string> title;
    // The parameters not drawn for want of room, by name.
    std::vector<std::string> left_out;
    // The time band first, then the depths, then the parameters.
    std::vector<ChartColumn> columns;
    std::vector<ChartCurve> curves;
    std::vector<ChartLabel> labels;
    // The picture's pixel row of data row 0 (the first record), and the rows
    // from the first record to the last.
    int data_top = 0;
    int rows = 0;
    int records = 0;
    // The first record's date and time (days, as the station counts them),
    // and the seconds from it to the last record, as the rows count them.
    double first_time = 0;
    double span_seconds = 0;

    // The curves that draw a line: those that hold a value.
    int curves_drawn() const {
        int n = 0;
        for (const ChartCurve& c : curves) n += c.has_values;
        return n;
    }
};

// Draws the chart of the trip's time file into a width x height picture and
// stores it as a PNG: a title block, then a band of time labels, the depths
// (bottom and bit) and the parameters three to a column, as many columns as
// the width holds, the whole trip over the height. Returns the records
// drawn; throws std::runtime_error naming the file and the cause when the
// time file does not exist, holds no record, or the picture cannot be
// stored.
int draw_trip_chart(const std::string& time_file, const std::string& png, int width, int height,
                    TripChartModel* model = nullptr);

// The chart draw_trip_chart draws into a picture of that size, without
// storing it: what a reader of the picture is told it shows.
TripChartModel trip_chart(const std::string& time_file, int width, int height);

}  // namespace road
