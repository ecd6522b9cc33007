// The scripts of the user's guide run as the guide shows them: every docs/*.md is read, each
// script block runs through script-run, and what the guide says it gives must be what it gives.
//
// The convention in the Markdown, by the info string of a fenced block (the fence at the start
// of its line):
//   ```script            a script. It runs as "Run" runs it: a wait for the user is answered
//                        with Run, an instrument's error ends the run. It must end by itself;
//                        a run that ends with an error needs a script-messages block showing it.
//   ```script check      a script that is only checked, as "Check" does: it must parse.
//   ```script-constants  the "Constants" tab of the next script block.
// Below a script block, up to the next one, any of these say what it gives:
//   ```script-messages   what the run shows in the message area, one after the other: the text
//                        of each "function wait msg" and each error; nothing else.
//   ```script-listing    the checked script as the "Output" tab lists it.
//   ```script-output     the whole "Output" tab when the run has ended.
//   ```script-files      the names of the files the run left, one a line, sorted.
//   ```script-file NAME  the text of the file NAME (CR LF read as LF).
//   ```script-clipboard  the clipboard's text at the end (CR LF read as LF).
// Every run starts at 2026-12-06 13:14:15.016; a wait passes at once and moves the clock on,
// so a script that waits a minute between readings takes no minute here. Files go to the start folder
// of the run, numbers take the C locale. A script that declares instruments runs against the
// simulated lab of script-run: each "instrument" line names its interface by the constant
// #scope1, #scope2 or #dmm (a Rigol DS1104Z and a Siglent SDS2104X Plus on raw TCP, a Rigol
// DM3068 on a serial line), which the run fills in; any other declaration reaches no network
// only in a "script check" block, which connects nothing.
#include "app/FrameTestSupport.h"
#include "common/UtilityGui.h"
#include "instrument/ModelCommands.h"
#include "instrument/ModelTable.h"
#include "sim/RawTcpServer.h"
#include "sim/RigolScope.h"
#include "windows/scpi/WindowScpiCommand.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct uBlock {
    std::string sInfo;
    std::string sText; // its lines, each ended by LF
    int iLine = 0;     // of the opening fence
};

struct uExample {
    std::string sWhere; // file:line of the script block
    bool fCheck = false;
    std::string sScript, sConstants;
    std::vector<uBlock> results;
};

std::string ReadFile(const QString& sPath) {
    QFile file(sPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// "\r\n" and "\n" as script-run writes a line end, and CR LF, read as LF.
std::string Lines(std::string s) {
    s = std::regex_replace(s, std::regex(R"(\\r\\n|\\n|\r\n)"), "\n");
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

std::vector<uExample> Examples(const QString& sPath, std::string& sError) {
    std::vector<uExample> examples;
    std::string sConstants;
    std::istringstream in(ReadFile(sPath));
    const std::string sName = QFileInfo(sPath).fileName().toStdString();
    uBlock block;
    bool fOpen = false;
    int iLine = 0;
    for (std::string sLine; std::getline(in, sLine);) {
        ++iLine;
        if (sLine.rfind("```", 0) != 0) {
            if (fOpen) block.sText += sLine + "\n";
            continue;
        }
        if (!fOpen) {
            const std::size_t iInfo = sLine.find_first_not_of('`');
            block = {iInfo == std::string::npos ? "" : sLine.substr(iInfo), "", iLine};
            fOpen = true;
            continue;
        }
        fOpen = false;
        const std::string sWhere = sName + ":" + std::to_string(block.iLine);
        if (block.sInfo == "script" || block.sInfo == "script check") {
            examples.push_back({sWhere, block.sInfo != "script", block.sText, sConstants, {}});
            sConstants.clear();
        } else if (block.sInfo == "script-constants") {
            sConstants = block.sText;
        } else if (block.sInfo.rfind("script", 0) == 0) {
            if (examples.empty()) sError += sWhere + ": a " + block.sInfo + " block below no script\n";
            else examples.back().results.push_back(block);
        }
    }
    return examples;
}

// Every example of the guide's pages, and what is wrong with their blocks.
std::vector<uExample> Guide(std::string* pError = nullptr) {
    std::string sError;
    std::vector<uExample> examples;
    for (const QFileInfo& file : QDir(ORVANTO_DOCS).entryInfoList({"*.md"}, QDir::Files, QDir::Name)) {
        const std::vector<uExample> m = Examples(file.filePath(), sError);
        examples.insert(examples.end(), m.begin(), m.end());
    }
    if (pError) *pError = sError;
    return examples;
}

// The texts of an example's script-messages blocks.
std::string Shown(const uExample& example) {
    std::string s;
    for (const uBlock& block : example.results)
        if (block.sInfo == "script-messages") s += block.sText;
    return s;
}

struct uRun {
    int iExit = -1;
    std::string sOut; // what script-run printed
    std::vector<std::pair<int, std::string>> messages;
    std::string sClipboard;
};

uRun RunExample(const uExample& example, const QTemporaryDir& dir, bool fLab) {
    const QString sScript = dir.filePath("guide.script"), sConstants = dir.filePath("guide.constants");
    for (const auto& [sPath, sText] : {std::pair{sScript, example.sScript}, std::pair{sConstants, example.sConstants}}) {
        QFile file(sPath);
        if (file.open(QIODevice::WriteOnly)) file.write(sText.data(), static_cast<qint64>(sText.size()));
    }
    QStringList arguments{"--mask-addresses", example.fCheck ? "--check" : "--as-window", "--clipboard",
                          "--start-folder", dir.filePath("files"), "--constants", sConstants};
    if (fLab) arguments << "--sim-lab";
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("LC_ALL", "C.UTF-8");
    process.setProcessEnvironment(environment);
    process.start(ORVANTO_SCRIPT_RUN, arguments << sScript);
    uRun run;
    if (!process.waitForFinished(120000)) return run;
    run.iExit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.sOut = process.readAllStandardOutput().toStdString();
    std::istringstream out(run.sOut);
    for (std::string sLine; std::getline(out, sLine);) {
        const std::size_t iTab = sLine.find('\t');
        if (iTab == std::string::npos) continue;
        const std::string sHead = sLine.substr(0, iTab), sText = sLine.substr(iTab + 1);
        if (sHead == "clipboard") run.sClipboard = Lines(sText);
        else run.messages.emplace_back(std::atoi(sHead.c_str()), sText);
    }
    return run;
}

// What the run gives in the form of the block's kind.
std::string Given(const std::string& sInfo, const uRun& run, const QString& sFolder) {
    std::string s;
    if (sInfo == "script-messages") {
        for (const auto& [eType, sText] : run.messages)
            if (eType == 2 || (eType == 6 && !sText.empty())) s += sText + "\n";
    } else if (sInfo == "script-listing") {
        for (const auto& [eType, sText] : run.messages)
            if (eType == 4) s = sText;
    } else if (sInfo == "script-output") {
        // As the window fills the tab: the listing replaces it, output lines and errors follow.
        for (const auto& [eType, sText] : run.messages) {
            if (eType == 4) s = Lines(sText) + "\n";
            if (eType == 5 || eType == 2) s += sText + "\n";
        }
    } else if (sInfo == "script-files") {
        QStringList names;
        for (QDirIterator it(sFolder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            names << QDir(sFolder).relativeFilePath(it.next());
        names.sort();
        s = names.join('\n').toStdString();
    } else if (sInfo.rfind("script-file ", 0) == 0) {
        QFile file(sFolder + "/" + QString::fromStdString(sInfo.substr(12)));
        s = file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "(no such file)";
    } else if (sInfo == "script-clipboard") {
        s = run.sClipboard;
    } else {
        s = "(no block of the kind " + sInfo + ")";
    }
    return Lines(s);
}

// What is wrong with the example, a heading line and the details for each fault: a run that
// ended otherwise than the guide shows, and each block whose text the run does not give. Empty
// when it gives what the guide says.
std::vector<std::string> Faults(const uExample& example) {
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir(dir.path()).mkdir("files")) return {"no temporary folder"};
    const QString sFolder = dir.filePath("files");
    const QString sTexts = QString::fromStdString(example.sScript + example.sConstants);
    const bool fLab = !example.fCheck && sTexts.contains("instrument", Qt::CaseInsensitive);
    const uRun run = RunExample(example, dir, fLab);
    std::vector<std::string> faults;
    if (run.iExit != 0 && (run.iExit != 1 || Shown(example).empty()))
        faults.push_back("script-run ended with " + std::to_string(run.iExit) +
                         "\n(1: an error the guide does not show; 4: an instrument outside the lab):\n" + run.sOut);
    for (const uBlock& block : example.results) {
        const std::string sGiven = Given(block.sInfo, run, sFolder);
        if (sGiven != Lines(block.sText))
            faults.push_back("the " + block.sInfo + " block at line " + std::to_string(block.iLine) +
                             "\nthe run gives:\n" + sGiven + "\nthe guide says:\n" + Lines(block.sText));
    }
    return faults;
}

std::string Heading(const std::string& sFault) { return sFault.substr(0, sFault.find('\n')); }

TEST(GuideBlocks, EveryBlockBelongsToAScript) {
    std::string sError;
    EXPECT_FALSE(Guide(&sError).empty()) << "no script in " << ORVANTO_DOCS;
    EXPECT_EQ(sError, "");
}

// Each script block a test of its own, named by its place. One that may declare an instrument
// reaches the simulated lab alone (script-run refuses any other with exit 4); one that cannot runs
// without the lab, whose constants would show in its listing.
[[maybe_unused]] void PrintTo(const uExample& example, std::ostream* pOut) { *pOut << example.sWhere; }
class GuideScripts : public ::testing::TestWithParam<uExample> {};

TEST_P(GuideScripts, GiveWhatTheGuideSays) {
    for (const std::string& sFault : Faults(GetParam())) ADD_FAILURE() << sFault;
}

INSTANTIATE_TEST_SUITE_P(Docs, GuideScripts, ::testing::ValuesIn(Guide()));

// The check itself: each example of the page of wrong ones is reported for what is wrong with it,
// and for nothing else.
TEST(GuideChecker, ReportsEveryWrongExample) {
    std::string sError;
    const std::vector<uExample> examples = Examples(ORVANTO_DOCS_FIXTURES "/wrong-examples.md", sError);
    EXPECT_EQ(sError, "");
    const std::vector<std::vector<std::string>> expected{
        {"the script-output block at line 9"}, // a wrong block above a right one
        {"script-run ended with 1"},           // an error that no messages block shows
        {"the script-messages block at line 29"},
    };
    ASSERT_EQ(examples.size(), expected.size());
    for (std::size_t i = 0; i < examples.size(); ++i) {
        std::vector<std::string> headings;
        for (const std::string& sFault : Faults(examples[i])) headings.push_back(Heading(sFault));
        EXPECT_EQ(headings, expected[i]) << examples[i].sWhere;
    }
}

// The guide's table of screen queries (troubleshooting.md) is the model table's: each model a row
// names ("Rigol DS1000Z, DS1000Z Plus") is known, and its query, what the program sends and a
// display dump are the row's; every model with a screen query has its query and command in a row.
TEST(GuideTables, TheScreenQueryTableIsTheModelTables) {
    std::istringstream in(ReadFile(ORVANTO_DOCS "/troubleshooting.md"));
    const std::regex row(R"(^\| (\D+) ([^|]+) \| `([^`]+)` \| `([^`]+)`[^|]*\|$)");
    std::set<std::pair<std::string, std::string>> rows; // query, sent
    for (std::string sLine; std::getline(in, sLine);) {
        std::smatch m;
        if (!std::regex_match(sLine, m, row)) continue;
        rows.insert({m[3], m[4]});
        std::istringstream models(m[2].str());
        for (std::string sModel; std::getline(models >> std::ws, sModel, ',');) {
            uTaskPrepare named;
            named.fUserModel = 1;
            named.sUserManufacturer = m[1];
            named.sUserModel = sModel;
            uModelCommands c;
            Instrument::GetModelCommands(Instrument::GetModelFromIdn(named, uIdn{}, 0), c);
            EXPECT_EQ(c.sScreenQuery + " | " + c.sScreenCopy, m[3].str() + " | " + m[4].str()) << sLine;
            if (!c.sDisplayDump.empty()) EXPECT_NE(sLine.find("`" + c.sDisplayDump + "`"), std::string::npos) << sLine;
        }
    }
    EXPECT_FALSE(rows.empty()) << "no table of screen queries";
    uModelCommands c;
    for (std::int64_t eModel = 0; eModel < 64; ++eModel) {
        if (Instrument::GetModelCommands(eModel, c) && !c.sScreenQuery.empty())
            EXPECT_TRUE(rows.contains({c.sScreenQuery, c.sScreenCopy})) << "model " << eModel << ": " << c.sScreenQuery;
    }
}

// The time-out example in the script window while a main window holds the same oscilloscope:
// the run ends with the guide's error, and the SCPI window then waits as long as the preferences
// say, from its next exchange after a change.
class GuideTimeoutExample : public FrameTestSupport::InstrumentFrameTest {};

TEST_F(GuideTimeoutExample, LeavesTheSharedInstrumentsTimeoutAlone) {
    using namespace FrameTestSupport;
    const std::vector<uExample> examples = Guide();
    const auto example = std::find_if(examples.begin(), examples.end(), [](const uExample& e) {
        return !e.fCheck && e.sScript.find(" set timeout ") != std::string::npos;
    });
    ASSERT_NE(example, examples.end()) << "no example sets a time-out";
    WindowScpiCommand::RegisterKind();
    Sim::RawTcpServer server;
    Sim::RigolScope scope(Sim::RigolScope::eFamily::DS1000Z);
    scope.Attach(server.Device());
    std::string sError;
    ASSERT_TRUE(server.Start(sError)) << sError;
    const int iMain = OpenMain();
    PostConnect(iMain, RawInstrument(server.Port(), "RIGOL TECHNOLOGIES", "DS1104Z"));
    ASSERT_TRUE(WaitFor([&] { return Record(iMain)->info.fConnected && Record(iMain)->mPendingConnects.empty(); }));

    const int iScript = Main::OpenScriptWindow();
    WindowScript::uWindowScript* pScript = nullptr;
    ASSERT_TRUE(WaitFor([&] { return WindowScript::GetInstance(iScript, &pScript) && pScript->pButtonRun->isEnabled(); }));
    pScript->pConstants->setPlainText(QString::fromStdString("#scope1 set rawtcp 127.0.0.1 " + std::to_string(server.Port())));
    WindowScript::SetScriptText(*pScript, example->sScript);
    pScript->pButtonRun->click();
    ASSERT_TRUE(WaitFor([&] { return pScript->pButtonRun->isEnabled() && !pScript->pButtonStop->isEnabled(); }, 60000));
    EXPECT_EQ(pScript->pMessages->toPlainText().toStdString(), Lines(Shown(*example)));

    // The raw TCP time-out changed as the preferences' OK changes it; a query the scope leaves unanswered.
    Ini::SelectSection(Main::ConfigIni(), "Instrument");
    Ini::WriteInteger(Main::ConfigIni(), "TimeOutDeviceResponseRaw", 700);
    Main::ReadInstrumentTimeouts();
    Choose(iMain, WindowStart::MenuScpiCommand);
    WindowScpiCommand::uWindowScpiCommand* p = nullptr;
    ASSERT_TRUE(WindowScpiCommand::FindInstance(ChildrenOf(iMain, WindowKindScpiCommand).at(0).iWindow, &p));
    p->gadgets.pCommand->setPlainText(":MEAS:VPP?");
    p->gadgets.pSendReceive->click();
    ASSERT_TRUE(WaitFor([&] { return !p->fBusy && p->iAwaitedTask == 0 && EventHub::Pending() == 0; }, 60000));
    EXPECT_EQ(Utility::StatusLabel(p->pStatusBar)->text().toStdString(),
              "The data is not available, 0 bytes. The instrument did not answer within 700 ms.");
}

} // namespace
