#pragma once
// Commands of the menus and toolbars go first to the active window's view,
// then to the main frame: a view that answers a command implements this.
class ICommandTarget {
public:
    virtual ~ICommandTarget() = default;
    // True when the view answers the command; enabled and checked are then
    // its state (they start enabled and unchecked).
    virtual bool OnUpdateCommand(int id, bool& enabled, bool& checked) = 0;
    // Runs a command the view answers.
    virtual void OnCommand(int id) = 0;
};

// Command ids of the menus and toolbars.
namespace pelmora_cmd {
enum : int {
    kFilePrint = 57607,
    kFilePrintPreview = 57609,
    kFilePrintSetup = 57606,
    kPreferences = 32815,
    kDownload = 32778,
    kAppExit = 57665,
    kLoad = 32772,
    kUnload = 32773,
    kTestProperties = 32842,
    kImport = 32843,
    kExport = 32844,
    kRemove = 32845,
    kRunInformationData = 32774,
    kSendMail = 32862,
    kZoomIn = 32839,
    kZoomOut = 32840,
    kWindow2 = 32797,
    kWindow4 = 32796,
    kWindow6 = 32795,
    kWindow8 = 32794,
    kWindow10 = 32793,
    kWindow14 = 32798,
    kWindow20 = 32799,
    kRunManager = 32841,
    kRunLoaded = 32813,
    kTimePlot = 32791,
    kGraphType = 32866,
    kOverlapped = 32782,
    kMixed = 32783,
    kTiled = 32784,
    kToolbar = 59392,
    kChannels = 32792,
    kSetPlots = 32785,
    kRunInformation = 32868,
    kTimeSlip = 32869,
    kTachometer = 32870,
    kWeather = 32871,
    kPrediction = 32874,
    kEtPredictionSettings = 32877,
    kGearing = 32878,
    kManual = 32789,
    kContactUs = 32790,
    kAbout = 57664,
};
}  // namespace pelmora_cmd
