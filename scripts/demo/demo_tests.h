#pragma once
// Demonstration tests recorded the way the logger records them and the
// download program converts them: the channels RPM, EGT, SHAFT and CHT at
// 20 Hz with their sensor types, a staging period with the engine idling
// before every launch, and a time slip taken from where the generated car
// really is at each split.
#include <filesystem>
#include <string>
#include <vector>

namespace pelmora::demo {

constexpr int kRateHz = 20;               // the logger's rate for all four channels
constexpr double kStagingSeconds = 2.0;   // engine idling before the launch
constexpr double kCoastSeconds = 2.5;     // off the throttle after the finish line
constexpr double kMetresPerFoot = 0.3048;
constexpr double kMphPerMetreSecond = 2.2369362920544;
constexpr double kWheelCircMetres = 1.32;
constexpr int kDriveTeeth = 15;
constexpr int kDrivenTeeth = 60;

// One run of the generated car: its speed tends to topSpeed (m/s) with the
// time constant tau (s) from the launch on.
struct DemoCar {
    double topSpeed = 38.0;
    double tau = 3.0;
    double reaction = 0.5;      // the driver's reaction on the slip, s
    double throttleLead = 0.2;  // the engine picks up this long before the car moves, s
};

// Distance (m) and speed (m/s) t seconds after the launch; the time (s) at
// which the car reaches a distance (m).
double Distance(const DemoCar& car, double t);
double Speed(const DemoCar& car, double t);
double TimeAt(const DemoCar& car, double metres);

// The time slip of a run as the track's timing would print it: times from the
// launch to each distance, speeds there, the elapsed time at 660 ft.
struct DemoSlip {
    double time60 = 0, time330 = 0, time660 = 0;  // s
    double speed330 = 0, speed660 = 0;            // mph
};
DemoSlip SlipOf(const DemoCar& car);

// The run types of the run record, as the time slip names them.
enum DemoRunType : int { kTimeTrial = 0, kQualifying = 1, kElimination = 2 };

struct DemoRun {
    std::string name;
    DemoCar car;
    DemoRunType type = kTimeTrial;
};

struct DemoTest {
    std::string fileName;  // e.g. "spring_meet.drk"
    std::string caption;
    std::string date;      // "dd-mm-yy hh:mm:ss"
    std::string track;
    std::vector<DemoRun> runs;  // one lap per run
};

// The tests of the demonstration program folder (folder DATA/Demo).
const std::vector<DemoTest>& DemoFolderTests();

// Writes a version-600 test file of the demo test; false with a reason when it
// cannot be written.
bool WriteDemoTest(const std::filesystem::path& path, const DemoTest& test, std::string* error);

// Writes the demonstration tests into <folder>/DATA/Demo and the list that
// registers them at the program's first start; the number of tests, or -1.
int WriteDemoFolder(const std::filesystem::path& folder, std::string* error);

}  // namespace pelmora::demo
