#pragma once
// A loaded test with the drag-race processing; the document's slot type.
#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "_common_code/gestione_drk/utiletprediction.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CQELGestioneDRKdragster : public CQELGestioneTestDRK {
public:
    CQELGestioneDRKdragster();
    ~CQELGestioneDRKdragster() override;

    // --- opening
    // Opens a test file of any version; 1 on success, 0 with the code in *err.
    int OpenDRKFile(const char* path, int loadSamples, int* err, const unsigned char* unitFlags);
    // Second pointer to the run table, set by the open.
    RUNINFO* m_runInfoAlias = nullptr;
    // Fills every zero TIMENEW_ field of the run records from its ms partner.
    void FillTimeNewDefaults();

    // --- drag processing
    // The processing that follows every open: logged channels 1 and 3 become
    // "EGT" and "CHT", math channels are removed, the four default math
    // channels are added and computed, each run's start is found on channel 2
    // and the distance is built on "Speed" and calibrated to the time slips.
    // 1 when a distance was built; the total distance goes to *total (may be null).
    int RunDragProcessing(int raceLength, float* total);
    // Math channel `row` again: flag 1 uses the direct drag computations for
    // drag kinds 1 and 4 (result 0), otherwise the formula engine.
    int RecomputeMathChannel(int row, int flag);
    // Tells in one message the times the runs' slips leave out
    // (SplitContradicted), naming the test, each run by its name (or "Run"
    // and its number) and why each time is left out (ContradictingSplits);
    // nothing when there is none. The drag-race processing calls it once per
    // load.
    void TellContradictingSlips(int raceLength) const;
    // Tells in one message the math channels whose formula the engine refused
    // since the last call (m_refusedFormulas), each with the engine's reason,
    // and empties the list. A channel already told for this load of the test
    // with the same formula and reason is not told again. The drag-race
    // processing calls it; so does whoever recomputes the math channels.
    void TellRefusedFormulas();
    // Drag speed / acceleration from the first logged driveshaft channel
    // (type 77) into channel `row`, run by run; 0 without such a channel.
    int ComputeDragSpeed(int row);
    int ComputeDragAcceleration(int row);
    // Adds (or updates the formula of) default channel 1 "Speed", 2 "CVT",
    // 3 "Drive" or 4 "Linear"; 1, or -1 when it cannot (the drag-race
    // processing tells the user once per test what was not computed).
    int AddDefaultMathChannel(int type, int compute, int* index);
    // Run start of run record `run` on `channel`: 1 when the channel rises
    // above the threshold inside the run, else -1 (run start 0).
    int FindRunStart(int channel, float threshold, int run);

    // Distance calibrated to the time slip, ET prediction (1 or 0).
    int ComputeDistance(float* total, int raceLength);
    int ResetDistanceArray();
    int AllocatePrediction(std::uint32_t count);
    void FreePrediction();
    // One calibration segment: target distance, divisor and whether the ET
    // prediction runs when it is the segment of the race length.
    struct tagDRAG_SEGMENT {
        int distance;          // feet; its split time is that of the same distance
        int previous;          // feet of the previous split, 0 for the first segment
        float divisor;
    };
    // Split time (ms from the run start) of a distance of the time slip:
    // 60, 330, 660, 1000, 1320, or 500 (kept in the 660-ft field). It is the
    // time the slip shows (SplitTenThousandths) in milliseconds: the record's
    // millisecond copy when it is that time to the millisecond, else the shown
    // time's whole milliseconds; 0 when the slip shows none.
    static std::int32_t SplitTime(const RUNINFO& run, int feet);
    // The same time in ten-thousandths of a second, as the slip shows it. A
    // record whose ten-thousandths were never written reads as the open fills
    // them: ten times its milliseconds.
    static std::int32_t SplitTenThousandths(const RUNINFO& run, int feet);
    // The splits of a slip in the order the car passes them; the 660-ft
    // field holds the 500-ft time at that race length, which lies between
    // the same neighbours.
    static constexpr int kSlipFeet[5] = {60, 330, 660, 1000, 1320};
    // What no car makes, with a wide margin. The fastest cars reach 60 ft in
    // about 0.8 s (a mean 190 ft/s^2 from the standstill, 5.8 g) and 1,000 ft
    // in about 3.6 s (154 ft/s^2). A slip time whose distance needs a higher
    // mean acceleration from the standstill than kMaxMeanAcceleration (about
    // 20 g, over three times theirs: 60 ft in 0.4330 s, 330 ft in 1.0155 s,
    // 500 ft in 1.2500 s, 1,000 ft in 1.7678 s, 1,320 ft in 2.0310 s) is one
    // no car makes.
    static constexpr std::int64_t kMaxMeanAcceleration = 640;  // ft/s^2
    // The fastest cars pass 330 mph (484 ft/s). A stretch between two slip
    // times run at a mean speed above kMaxSpeed (about 680 mph, twice
    // theirs) is one no car runs.
    static constexpr std::int64_t kMaxSpeed = 1000;  // ft/s
    // Whether no car reaches `feet` from the standstill in `tenThousandths`
    // of a second.
    static bool NoCarReaches(int feet, std::int32_t tenThousandths);
    // Whether no car runs the stretch between the slip's times at the splits
    // `nearer` and `farther` (slip feet, as kSlipFeet names them) in the
    // time between them: the times rise, and the shortest distance the
    // splits may lie apart (the 660-ft field may hold the 500-ft time) is
    // run faster than kMaxSpeed.
    static bool NoCarRuns(const RUNINFO& run, int nearer, int farther);
    // Why no car makes the slip's time at `farther`: from the standstill
    // (nearer 0: "no car reaches 330 ft in 0.4280 s"), or from the time at
    // `nearer` ("no car runs from 1000 ft to 1320 ft in 0.0500 s"). The
    // 660-ft field is named 500 ft at that race length (at500).
    static std::string NoCarText(const RUNINFO& run, int nearer, int farther, bool at500);
    // A slip's present times (above 0) must be times a car can make, and
    // rise in kSlipFeet order. A time no car reaches from the standstill
    // (NoCarReaches) is left out alone first; the times left must rise, and
    // no stretch between two of them may be one no car runs (NoCarRuns).
    // Where they do not, the slip keeps the most times that do: a time is
    // contradicted when some longest strictly rising run of the times left
    // leaves it out. One wrong time among rising ones is left out alone; of
    // two times that do not rise with each other and that nothing else
    // tells apart (swapped or equal), both are. Such a time is used for
    // nothing (calibration, prediction, values at the split). The rule reads
    // the times the slip shows (SplitTenThousandths). The 660-ft field's
    // time is judged as a 500-ft one: the field holds the 500-ft time at that
    // race length, and a time no car makes to 500 ft it makes to 660 ft
    // neither.
    static bool SplitContradicted(const RUNINFO& run, int feet);
    // The same rule on a slip's five times in kSlipFeet order, wherever they
    // are kept (a run record, a row of the runs table), in ten-thousandths
    // of a second.
    using SlipTimes = std::array<std::int32_t, 5>;
    static bool SplitContradicted(const SlipTimes& times, int feet);
    // Whether the slip's time at `feet` can be used: the slip has it
    // (SplitTime above 0) and the rule does not leave it out.
    static bool SplitUsable(const RUNINFO& run, int feet);
    // Why the slip's contradicted times are left out: for a time no car
    // reaches from the standstill, the pair {0, feet}; for each other, a
    // pair {nearer, farther} of feet whose times do not rise, or whose
    // stretch no car runs (NoCarRuns tells which), naming with it
    // a time the slip keeps where there is one (the nearest in the slip's
    // order), else the nearest other time left out. A pair is given once,
    // in the order of the nearer split and then of the farther one; every
    // contradicted time is in one of them (SplitContradicted tells which of
    // a pair's two times are).
    static std::vector<std::pair<int, int>> ContradictingSplits(const RUNINFO& run);
    float CalibrateSegment(const tagDRAG_SEGMENT& segment, int run, std::uint16_t period, float* total,
                           const float* speed, std::uint32_t count, std::uint32_t start, std::uint32_t b,
                           std::uint32_t* end);
    float CalibrateSegmentWithPrediction(const tagDRAG_SEGMENT& segment, int run, std::uint16_t period,
                                         int predict, float* total, const float* speed, std::uint32_t count,
                                         std::uint32_t start, std::uint32_t b, std::uint32_t* end);
    // Distance (feet) / predicted speed at `offset` ms from the start of `lap`.
    float GetDistanceAt(int lap, std::uint32_t offset) const;
    float GetPredictionAt(int lap, std::uint32_t offset) const;
    // Saves run `run` as an ET reference named "<caption>_<run name>".
    int SaveETReference(std::uint16_t run, int raceLength);

    // Run values over [from, to) ms from the start of the run's first lap.
    void ComputeLaunchValues(std::uint16_t run, std::uint32_t from, std::uint32_t to, int firstLap);
    void ComputeMaxima(std::uint16_t run, std::uint32_t from, std::uint32_t to, int firstLap);
    void ComputeShiftRpm(std::uint16_t run, std::uint32_t from, std::uint32_t to, int firstLap);
    void ComputeRpm121(std::uint16_t run, std::uint32_t from, std::uint32_t to, int firstLap);
    void ComputeCarReaction(std::uint16_t run, std::int32_t runStart, int firstLap);
    // Whether run `run` has the windows its readings are taken over, and its
    // log holds them: the maxima's from the run start to the slip's time of
    // `raceLength` (a time the slip has and does not contradict), the launch
    // values' from 1000 to 300 ms before the run start (cut at the start of
    // its first lap). A window counts only when the run's samples of each
    // channel read over it ("RPM", "EGT" and "CHT", those the test logs)
    // hold all of it, one sample at least. ComputeDistance takes no reading
    // from a window that does not count, and clears the readings of a run
    // whose every reading is just what an earlier version took from the part
    // logged; the load names them. A value the racer typed stays.
    struct ReadingWindows {
        bool maxima = false;
        bool launch = false;
    };
    ReadingWindows LoggedReadingWindows(std::uint16_t run, int raceLength) const;
    // Values of channel `row` at the run start and at the split times.
    int GetSplitValues(int row, std::uint16_t run, float* reserved, float* atStart, float* at60,
                       float* at330, float* at660, float* at1000, float* at1320) const;
    // Value of channel `row` at one point of run `run`: feet 0 is the run
    // start, 60 to 1320 the time of that split on the slip (500 the 500-ft
    // time). 1 with the value; 0 (value 0) when the slip has no such time,
    // the time lies past the end of the log, or the test has no distance.
    int GetValueAtSplit(int row, std::uint16_t run, int feet, float* value) const;

    CUtilETprediction m_etPrediction;
    std::vector<float> m_etOutput;             // one value per sample of the distance reference

private:
    // Refused formulas told since the test was loaded: channel, formula and code.
    std::set<std::string> m_toldFormulas;

    // The readings of a run that the last ComputeDistance cleared as an
    // earlier version's (rpm, EGT and CHT; the launch values or the maxima),
    // with the values they held.
    struct ClearedReadings {
        int run = 0;
        bool launch = false;
        std::array<float, 3> values{};
        std::array<bool, 3> cleared{};
    };
    std::vector<ClearedReadings> m_clearedReadings;
    void NoteClearedReadings(int run, bool launch, const std::array<float, 3>& values,
                             const std::array<bool, 3>& cleared);
    // One message for the test, naming each reading the load cleared and why.
    void TellClearedReadings(int raceLength) const;
};
