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
// so a script that waits a minute between readings takes no minute here. Files go to a folder
// of the run, numbers take the C locale. A script that declares instruments runs against the
// simulated lab of script-run: each "instrument" line names its interface by the constant
// #scope1, #scope2 or #dmm (a Rigol DS1104Z and a Siglent SDS2104X Plus on raw TCP, a Rigol
// DM3068 on a serial line), which the run fills in; any other declaration reaches no network
// only in a "script check" block, which connects nothing.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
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
                          "--folder", dir.filePath("files"), "--constants", sConstants};
    if (fLab) arguments << "--sim-lab";
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("LC_ALL", "C.UTF-8");
    process.setProcessEnvironment(environment);
    process.start(ORVANTO_SCRIPT_RUN, arguments << sScript);
    uRun run;
    if (!process.waitForFinished(60000)) return run;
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

// A declaration that the run may connect: its interface is one of the simulated lab's.
bool DeclaresOutsideTheLab(const std::string& sScript, bool& fDeclares) {
    static const std::regex Declaration(R"(^\s*instrument\b.*)", std::regex::icase);
    static const std::regex Lab(R"(^\s*instrument(\s+\$\S+)?\s+#(scope1|scope2|dmm)\s*(//.*)?$)", std::regex::icase);
    std::istringstream in(sScript);
    bool fOutside = false;
    for (std::string sLine; std::getline(in, sLine);) {
        if (!std::regex_match(sLine, Declaration)) continue;
        fDeclares = true;
        fOutside = fOutside || !std::regex_match(sLine, Lab);
    }
    return fOutside;
}

TEST(GuideScripts, EveryScriptGivesWhatTheGuideSays) {
    std::string sError;
    std::vector<uExample> examples;
    for (const QFileInfo& file : QDir(ORVANTO_DOCS).entryInfoList({"*.md"}, QDir::Files, QDir::Name)) {
        const std::vector<uExample> m = Examples(file.filePath(), sError);
        examples.insert(examples.end(), m.begin(), m.end());
    }
    EXPECT_EQ(sError, "");
    ASSERT_FALSE(examples.empty()) << "no script in " << ORVANTO_DOCS;
    for (const uExample& example : examples) {
        SCOPED_TRACE(example.sWhere);
        bool fDeclares = false;
        const bool fOutside = DeclaresOutsideTheLab(example.sScript, fDeclares);
        if (fOutside && !example.fCheck) {
            ADD_FAILURE() << "runs an instrument outside the simulated lab (#scope1, #scope2, #dmm)";
            continue;
        }
        const bool fLab = fDeclares && !fOutside;
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid() && QDir(dir.path()).mkdir("files"));
        const QString sFolder = dir.filePath("files");
        const uRun run = RunExample(example, dir, fLab);
        const bool fShown = std::any_of(example.results.begin(), example.results.end(),
                                        [](const uBlock& b) { return b.sInfo == "script-messages"; });
        EXPECT_TRUE(run.iExit == 0 || (run.iExit == 1 && fShown))
            << "script-run ended with " << run.iExit << " (1: an error the guide does not show):\n" << run.sOut;
        for (const uBlock& block : example.results) {
            EXPECT_EQ(Given(block.sInfo, run, sFolder), Lines(block.sText))
                << "the " << block.sInfo << " block at line " << block.iLine;
        }
    }
}

} // namespace
