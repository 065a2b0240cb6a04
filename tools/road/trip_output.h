#pragma once
// What the station makes of a recorded trip for the office: its log chart
// as a picture (trip_picture.h) and its time file as a LAS 2.0 log, each
// drawn or written by the libraries' own chart and LAS writer.

#include <string>
#include <vector>

#include "tools/road/trip_picture.h"

namespace station_host {
class TripScan;
}

namespace road {

// The name of a well folder however its path is written ("/a/well/",
// ".", "well/.." and the like): its last component once made absolute and
// normal. The path itself for the root.
std::string well_folder_name(const std::string& folder);

// The trip's recording step in seconds as its texts give it, 0 when they
// do not.
int recording_step(const station_host::TripScan& scan);

// Writes the trip's time file as a LAS 2.0 file indexed by time: TIME in
// seconds from the trip's first record, the bottom-hole, bit and lag
// depths, then every recorded parameter (its identifier as the mnemonic,
// blanks made underscores, its name as the description). The well section
// holds the items LAS 2.0 requires, from the trip's well information
// (company, well, field, area, logging party; `well` names the well when
// the trip does not), the parameter section the trip number (`trip` when
// the file does not say) and the recording step.
//
// TIME follows the records in their order (TripClock): a step of the
// station's clock is shown as one recording step, a spell of a wrong clock
// that came back as its records count it, and a repeated second as a
// millisecond, so TIME rises strictly from row to row, STOP is the last
// row's and the file spans the trip's own length. A value a record does not hold (a parameter switched on later) or
// that its frame broke is the NULL value (-9999), never 0. A record whose
// time stamp the trip cannot have is left out; `left_out` (when given)
// gets their count. The rows are streamed from the time file as they are
// read, never held. The file is replaced whole or not at all. Returns the
// rows written; throws std::runtime_error naming the file on failure.
int write_trip_las(const std::string& time_file, const std::string& las, const std::string& well, int trip,
                   int* left_out = nullptr);

}  // namespace road
