// script-run: runs a script file through the real engine, headless, and prints one line per
// engine message: its type, a tab and its text (CR and LF written as \r and \n).
//   script-run [--check] [--constants FILE] [--clock TIME] [--timeout MS] [--continue] [--as-window]
//              [--mask-addresses] [--sim-rawtcp] [--sim-lab] [--folder DIR] [--start-folder DIR]
//              [--clipboard] SCRIPT
// Exit 0 finished or checked, 1 error, 2 time-out (the script is stopped), 3 waiting for the
// user (without --continue or --as-window, which answer every wait with Run; an error ends the
// run, as in the script window), 4 a script that --sim-lab does not run: it declares an
// instrument outside the lab. Files of the script stay in a temporary folder (--folder: in
// DIR, which keeps them); with --start-folder the file names are the program's own, and DIR is
// the folder the program was started in. Instruments are the fake core's. With --sim-rawtcp the real instrument core runs instead, and a simulated Rigol
// DS1000Z listens for raw TCP on loopback: its port is the constant #sim_port (added to the
// constants) and is printed as <sim_port>. With --sim-lab the real core reaches the simulated
// lab of the user's guide: the constants #scope1 (a Rigol DS1104Z, raw TCP), #scope2 (a Siglent
// SDS2104X Plus, raw TCP) and #dmm (a Rigol DM3068 on a serial line, whose DC voltage settles
// at 5 V) name them, in place of the constants' own lines of those names. --clipboard prints
// the clipboard's text at the end as a line "clipboard", a tab and the text.
#include "script/ScriptTestSupport.h"
#include "script/ScriptThread.h"
#include "common/ImagePluginGdiPlus.h"
#include "instrument/Instrument.h"
#include "instrument/InstrumentDefault.h"
#include "platform/BackgroundThreads.h"
#include "sim/RawTcpServer.h"
#include "sim/RigolScope.h"
#include "sim/ScpiPath.h"
#include "sim/ScreenCopyAnswers.h"
#include "sim/SerialDevice.h"
#include "sim/SiglentScope.h"
#include "waveform/WaveformReaders.h"
#include "windows/capture/Template.h"

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

using namespace InstrumentScript;

struct uOptions {
    bool fCheck = false;
    bool fContinue = false;
    bool fAsWindow = false;
    bool fMask = false;
    bool fSimRawTcp = false;
    bool fSimLab = false;
    bool fClipboard = false;
    std::string sFolder;
    std::string sStartFolder;
    std::string sConstantsFile;
    std::string sScriptFile;
    QDateTime clock = ScriptTest::FixedEnvironment::DefaultTime();
    int iTimeout = 10000;
};

int Usage(const std::string& sMessage) {
    std::cerr << "script-run: " << sMessage
              << "\nusage: script-run [--check] [--constants FILE] [--clock YYYY-MM-DDTHH:MM:SS] [--timeout MS]"
                  " [--continue] [--as-window] [--mask-addresses] [--sim-rawtcp] [--sim-lab] [--folder DIR]"
                 " [--start-folder DIR] [--clipboard] SCRIPT\n";
    return 64;
}

bool ReadFile(const std::string& sFile, std::string& sText) {
    std::ifstream file(sFile, std::ios::binary);
    if (!file) return false;
    std::ostringstream s;
    s << file.rdbuf();
    sText = s.str();
    return true;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Every whole decimal number equal to sNumber as sName.
std::string MaskNumber(const std::string& sText, const std::string& sNumber, const std::string& sName) {
    if (sNumber.empty()) return sText;
    std::string s;
    for (std::size_t i = 0; i < sText.size();) {
        const bool fStart = i == 0 || !IsDigit(sText[i - 1]);
        const std::size_t iEnd = i + sNumber.size();
        if (fStart && sText.compare(i, sNumber.size(), sNumber) == 0 && (iEnd >= sText.size() || !IsDigit(sText[iEnd]))) {
            s += sName;
            i = iEnd;
        } else {
            s += sText[i++];
        }
    }
    return s;
}

// CR and LF as \r and \n; with fMask, "$" and six or more hexadecimal digits (an address) as
// "$<address>".
std::string Printable(const std::string& sText, bool fMask) {
    std::string s;
    for (std::size_t i = 0; i < sText.size(); ++i) {
        const char c = sText[i];
        if (c == '\r') {
            s += "\\r";
        } else if (c == '\n') {
            s += "\\n";
        } else if (c == '$' && fMask) {
            std::size_t j = i + 1;
            while (j < sText.size() && IsHex(sText[j])) ++j;
            if (j - i - 1 >= 6) {
                s += "$<address>";
                i = j - 1;
            } else {
                s += c;
            }
        } else {
            s += c;
        }
    }
    return s;
}

const std::string EndOfRun = "Thread - Warte auf das nächste Skript im Thread.";
const std::string Paused = "Thread - Pausiere den Thread.";


// The multimeter of the lab: a Rigol DM3068 whose DC voltage settles towards 5 V, reading by
// reading (4.95 V, then each reading 60 % closer), so that a script sees a value that changes.
class Multimeter final : public Sim::ScpiPersonality {
  public:
    ~Multimeter() override { Release(); }
    void Attach(Sim::ScpiDevice& device) {
        device.SetIdn("Rigol Technologies,DM3068,DM3O000000001,01.01.00.01.11.00");
        Bind(device);
    }
    bool Execute(const std::string& sPath, const std::string&, Sim::ScpiReply& reply) override {
        if (!Sim::MatchPath(sPath, "MEASure:VOLTage:DC?")) return false;
        char s[32];
        std::snprintf(s, sizeof s, "%.8E", 5.0 - dOffset);
        dOffset *= 0.4;
        reply.Text(s);
        return true;
    }

  private:
    double dOffset = 0.05; // under the device's lock
};

// The simulated lab of --sim-lab and the constants that name its instruments.
struct uLab {
    std::shared_ptr<Sim::ScpiDevice> pScope1 = std::make_shared<Sim::ScpiDevice>();
    std::shared_ptr<Sim::ScpiDevice> pScope2 = std::make_shared<Sim::ScpiDevice>();
    std::shared_ptr<Sim::ScpiDevice> pDmm = std::make_shared<Sim::ScpiDevice>();
    Sim::RigolScope rigol{Sim::RigolScope::eFamily::DS1000Z};
    Sim::SiglentScope siglent{Sim::SiglentScope::eModel::SDS2104XPlus};
    Multimeter multimeter;
    Sim::RawTcpServer server1{pScope1};
    Sim::RawTcpServer server2{pScope2};
    Sim::SerialDevice serial{pDmm};

    bool Start(std::string& sError) {
        rigol.Attach(*pScope1);
        Sim::AnswerRigolScreenCopy(*pScope1, Sim::ScreenPicture(800, 480));
        siglent.Attach(*pScope2);
        siglent.SetDataPrefix(false); // as the current firmware sends its data: a bare block
        Sim::AnswerSiglentScreenCopy(*pScope2, Sim::ScreenPicture(1024, 600));
        multimeter.Attach(*pDmm);
        return server1.Start(sError) && server2.Start(sError) && serial.Start(sError);
    }

    // Whether a declaration reaches one of the lab's instruments.
    bool Holds(const uScriptInstrument& d) const {
        if (d.InterfaceType == 3)
            return d.RawTcpIpAddress == "127.0.0.1" && (d.RawTcpPort == std::to_string(server1.Port()) ||
                                                         d.RawTcpPort == std::to_string(server2.Port()));
        return d.InterfaceType == 4 && d.SerialPort == serial.PortName();
    }

    // The constants text with the lab's lines in place of its own lines of those names.
    std::string Constants(const std::string& sText) const {
        std::vector<std::pair<std::string, std::string>> lines{
            {"#scope1", "rawtcp 127.0.0.1 " + std::to_string(server1.Port())},
            {"#scope2", "rawtcp 127.0.0.1 " + std::to_string(server2.Port())},
            {"#dmm", "serial " + serial.PortName() + " 9600"}};
        std::string s;
        std::istringstream in(sText);
        for (std::string sLine; std::getline(in, sLine);) {
            const std::string sName = QString::fromStdString(sLine.substr(0, sLine.find(' '))).toLower().toStdString();
            const auto it = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.first == sName; });
            if (it == lines.end()) {
                s += sLine + "\n";
                continue;
            }
            s += it->first + " set " + it->second + "\n";
            lines.erase(it);
        }
        for (const auto& [sName, sValue] : lines) s += sName + " set " + sValue + "\n";
        return s;
    }
};

int Run(const uOptions& options) {
    std::string sScript, sConstants;
    if (!ReadFile(options.sScriptFile, sScript)) return Usage("cannot read " + options.sScriptFile);
    if (!options.sConstantsFile.empty() && !ReadFile(options.sConstantsFile, sConstants))
        return Usage("cannot read " + options.sConstantsFile);

    ScriptTest::StartEngine();
    // File names of the script's saves as the program makes them.
    Template::RegisterExpander();
    ImagePluginGdiPlus::RegisterEncoder();
    QTemporaryDir folder;
    std::string sFolder = options.sFolder.empty() ? folder.path().toStdString() : options.sFolder;
    if (!options.sStartFolder.empty()) {
        if (chdir(options.sStartFolder.c_str()) != 0) return Usage("cannot enter " + options.sStartFolder);
        sFolder.clear(); // the program's own file names
    }
    ScriptTest::Seams seams(sFolder, options.clock);
    std::unique_ptr<Sim::RawTcpServer> pServer;
    std::unique_ptr<uLab> pLab;
    std::string sPort;
    if (options.fSimRawTcp || options.fSimLab) {
        WaveformReaders::Register();
        ImagePluginGdiPlus::RegisterDecoder();
        InstrumentScript::SetInstrumentProvider(nullptr); // the real core
    }
    if (options.fSimLab) {
        pLab = std::make_unique<uLab>();
        std::string sError;
        if (!pLab->Start(sError)) {
            std::cerr << sError << "\n";
            return 1;
        }
        sConstants = pLab->Constants(sConstants);
    }
    if (options.fSimRawTcp) {
        auto pDevice = std::make_shared<Sim::ScpiDevice>();
        static Sim::RigolScope scope(Sim::RigolScope::eFamily::DS1000Z);
        scope.Attach(*pDevice);
        Sim::AnswerRigolScreenCopy(*pDevice, Sim::ScreenPicture(800, 480));
        pServer = std::make_unique<Sim::RawTcpServer>(pDevice);
        std::string sError;
        if (!pServer->Start(sError)) {
            std::cerr << sError << "\n";
            return 1;
        }
        sPort = std::to_string(pServer->Port());
        if (!sConstants.empty() && sConstants.back() != '\n') sConstants += '\n';
        sConstants += "#sim_port set " + sPort + "\n";
    }
    ScriptTest::Collector collector;
    // In the lab a script is checked first: it runs only when it declares no other instrument.
    const bool fLabCheck = pLab && !options.fCheck;
    collector.SetCheckOnly(options.fCheck || fLabCheck);
    // Waits answered with Run; an error ends the run.
    const bool fWaits = options.fContinue || options.fAsWindow;
    collector.SetContinue(fWaits);
    std::string sError;
    ScriptInstance pInstance = NewInstance(collector.Window(), sError);
    if (!pInstance) {
        std::cerr << sError << "\n";
        return 1;
    }
    collector.Attach(pInstance);
    if (!SetScript(pInstance, sScript, sConstants, sError)) {
        std::cerr << sError << "\n";
        return 1;
    }
    if (fLabCheck) {
        collector.WaitForText(EndOfRun, options.iTimeout);
        const auto pProgram = [&] { std::lock_guard lock(ModuleMutex()); return pInstance->pProgram; }();
        for (const uScriptTask& task : pProgram->mTasks) {
            if (task.eTaskType != eScriptTaskType::Instrument || pLab->Holds(*task.instrument)) continue;
            std::cerr << "script-run: line " << task.iLine << " declares an instrument outside the simulated lab\n";
            StopScript(pInstance, sError);
            DeleteInstance(pInstance, sError);
            return 4;
        }
        collector.SetCheckOnly(false);
        if (collector.Count(ScriptMessageParsed) > 0 && !RunScript(pInstance, sError)) {
            std::cerr << sError << "\n";
            return 1;
        }
    }

    // A run ends with its end-of-run line; a check (or a parse that fails) is one run, a script
    // that parses is run once more.
    int iResult = -1;
    const bool fDone = ScriptTest::PumpUntil(
        [&] {
            std::size_t iRuns = 0;
            bool fParsed = false, fError = false, fFinished = false, fWaiting = false;
            for (const auto& m : collector.Messages()) {
                if (m.eType == ScriptMessageParsed) fParsed = true;
                if (m.eType == ScriptMessageError) fError = true;
                if (m.eType == ScriptMessageFinished) fFinished = true;
                if (m.eType == ScriptMessageWaitUser) fWaiting = true;
                if (m.eType == ScriptMessageOutput && m.sText == EndOfRun) ++iRuns;
                if (m.eType == ScriptMessageOutput && m.sText == Paused && fWaiting && !fWaits) {
                    iResult = 3;
                    return true;
                }
            }
            const std::size_t iExpected = options.fCheck || !fParsed ? 1 : 2;
            if (iRuns < iExpected) return false;
            iResult = fError ? 1 : (fFinished || options.fCheck) ? 0 : 1;
            return true;
        },
        options.iTimeout);
    if (!fDone) iResult = 2;
    StopScript(pInstance, sError);
    // A thread past the stop's short wait still releases its instruments through the seams.
    BackgroundThreads::WaitAll(std::chrono::seconds(30));
    for (const auto& m : collector.Messages()) {
        // Messages of the stop itself are not part of the run.
        if (m.eType == ScriptMessageOutput && m.sText == " Thread - Der Thread ist beendet.") break;
        std::cout << m.eType << '\t' << Printable(MaskNumber(m.sText, sPort, "<sim_port>"), options.fMask) << '\n';
    }
    if (options.fClipboard) std::cout << "clipboard\t" << Printable(seams.Env().ClipboardText(), false) << '\n';
    std::cout.flush();
    DeleteInstance(pInstance, sError);
    // The instruments' workers end before the process does (a disconnect may still be running).
    Instrument::ReleaseAll(true, 0, sError);
    InstrumentDefault::WaitForWorkers(30000);
    return iResult;
}

} // namespace

int main(int argc, char** argv) {
    uOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string sArgument = argv[i];
        auto next = [&](std::string& sValue) {
            if (i + 1 >= argc) return false;
            sValue = argv[++i];
            return true;
        };
        std::string sValue;
        if (sArgument == "--check") {
            options.fCheck = true;
        } else if (sArgument == "--continue") {
            options.fContinue = true;
        } else if (sArgument == "--as-window") {
            options.fAsWindow = true;
        } else if (sArgument == "--sim-rawtcp") {
            options.fSimRawTcp = true;
        } else if (sArgument == "--sim-lab") {
            options.fSimLab = true;
        } else if (sArgument == "--clipboard") {
            options.fClipboard = true;
        } else if (sArgument == "--folder") {
            if (!next(options.sFolder)) return Usage("--folder needs a folder");
        } else if (sArgument == "--start-folder") {
            if (!next(options.sStartFolder)) return Usage("--start-folder needs a folder");
        } else if (sArgument == "--mask-addresses") {
            options.fMask = true;
        } else if (sArgument == "--constants") {
            if (!next(options.sConstantsFile)) return Usage("--constants needs a file");
        } else if (sArgument == "--clock") {
            if (!next(sValue)) return Usage("--clock needs a time");
            options.clock = QDateTime::fromString(QString::fromStdString(sValue), Qt::ISODate);
            if (!options.clock.isValid()) return Usage("invalid time: " + sValue);
        } else if (sArgument == "--timeout") {
            if (!next(sValue)) return Usage("--timeout needs milliseconds");
            char* pEnd = nullptr;
            const long iTimeout = std::strtol(sValue.c_str(), &pEnd, 10);
            if (*pEnd || iTimeout <= 0 || iTimeout > 86400000) return Usage("invalid time-out: " + sValue);
            options.iTimeout = static_cast<int>(iTimeout);
        } else if (!sArgument.empty() && sArgument[0] == '-') {
            return Usage("unknown option " + sArgument);
        } else if (options.sScriptFile.empty()) {
            options.sScriptFile = sArgument;
        } else {
            return Usage("more than one script");
        }
    }
    if (options.sScriptFile.empty()) return Usage("no script");
    return Run(options);
}
