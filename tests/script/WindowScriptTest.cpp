// The script window itself: what a new window shows, its menus and toolbar, the layout, dropped
// script files, the constants in config.ini, its place, and closing.
#include "WindowScriptSupport.h"

#include "app/Window.h"
#include "app/WindowAbout.h"

#include <QAction>
#include <QDropEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QUrl>

#include <memory>

namespace WindowScriptTest {
namespace {

// Renders the menu bar as text so that one string comparison checks every menu at once. Each title
// gets its own line, and each item below it is indented two spaces and shows its data id and its
// text. A disabled item adds " (off)" and a checkable one adds "[x]" or "[ ]", so a disabled item
// with id 4 reads "  4 &Close Window (off)". Every top-level action must carry a menu, because its
// menu() is dereferenced without a check.
std::string DumpMenuBar(const QMenuBar* pBar) {
    std::string s;
    for (const QAction* pTitle : pBar->actions()) {
        s += pTitle->text().toStdString() + "\n";
        for (const QAction* pItem : pTitle->menu()->actions()) {
            // A separator has no id or text worth showing, so it becomes "---" and skips the
            // suffixes below.
            if (pItem->isSeparator()) {
                s += "  ---\n";
                continue;
            }
            // The id is the item's data as an int, which is 0 for an item that carries no data.
            s += "  " + std::to_string(pItem->data().toInt()) + " " + pItem->text().toStdString();
            if (!pItem->isEnabled()) s += " (off)";
            if (pItem->isCheckable()) s += pItem->isChecked() ? " [x]" : " [ ]";
            s += "\n";
        }
    }
    return s;
}

// Drops the files onto the gadget as a drag from a file manager would, with the given action.
bool Drop(QWidget* pGadget, const QStringList& mFiles, Qt::DropAction eAction) {
    // A scroll area takes drag events on its viewport, not on itself. Both editors and the message
    // area are scroll areas, so the events go to their viewport.
    QWidget* pTarget = pGadget;
    if (auto* pArea = qobject_cast<QAbstractScrollArea*>(pGadget)) pTarget = pArea->viewport();
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& sFile : mFiles) urls << QUrl::fromLocalFile(sFile);
    data.setUrls(urls);
    // A point just inside the gadget's top-left corner; any point inside it would do.
    const QPointF at(10, 10);
    // Copy and Link are both offered, as a file manager offers them. The action the caller asked
    // for is then chosen on the event, and the window decides between loading the file and
    // inserting its path.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setDropAction(eAction);
    QCoreApplication::sendEvent(pTarget, &enter);
    // As in a real drag, a refused enter means no drop follows, so the refusal is reported as
    // false.
    if (!enter.isAccepted()) return false;
    // The same mime data serves both events. It lives on this stack frame, so it outlasts both
    // synchronous sendEvent calls.
    QDropEvent drop(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(eAction);
    QCoreApplication::sendEvent(pTarget, &drop);
    return drop.isAccepted();
}

TEST_F(ScriptWindowTest, ANewWindowShowsTheDefaultTextAndGoesIdleAfterItsStartUpTimer) {
    const int iWindow = Main::OpenScriptWindow();
    open.push_back(iWindow);
    uWindowScript* w = Record(iWindow);
    ASSERT_NE(w, nullptr);
    // Buttons is read before Settle runs the event loop, so all four buttons are still on.
    EXPECT_EQ(Buttons(*w), "CRPS"); // before the loop turns: the start-up timer cannot have fired
    Settle();
    EXPECT_EQ(w->pFrame->windowTitle().toStdString(), "Orvanto v0.1.0 (Alpha)");
    ASSERT_TRUE(w->pEditor);
    EXPECT_FALSE(w->pEditorPlain);
    EXPECT_EQ(WindowScript::ScriptText(*w), WindowScript::DefaultText);
    EXPECT_EQ(WindowScript::ScriptText(*w),
              "// Test version with debug outputs in the 'Output' tab.\n\n// Open script files via drag & drop here into "
              "this editor area.\n\n// Script files are simple text files with the extension '.txt'.\n\n// Then start it "
              "with 'Run'.\n");
    // The start-up timer then turns Pause and Stop off. Up to 2000 ms is allowed for it.
    ASSERT_TRUE(WaitFor([&] { return Buttons(*w) == "CR--"; }, 2000));

    ASSERT_EQ(w->pPanel->count(), 3);
    EXPECT_EQ(w->pPanel->tabText(0), "Script");
    EXPECT_EQ(w->pPanel->tabText(1), "Constants");
    EXPECT_EQ(w->pPanel->tabText(2), "Output");
    EXPECT_EQ(w->pButtonCheck->text(), "Check");
    // The button column has fixed geometry: Stop sits 10 px from the left, 90 px wide and 25 px
    // high.
    EXPECT_EQ(w->pButtonStop->geometry(), QRect(10, 135, 90, 25));
    // The message area got its first height from the start-up timer.
    EXPECT_EQ(w->pSplitter->sizes().value(1), 80);
    // A fixed-pitch face is asked for; which face the system gives depends on its installed fonts.
    EXPECT_TRUE(w->pMessages->font().fixedPitch());
    EXPECT_EQ(w->pMessages->font().styleHint(), QFont::Monospace);
    // The editor's line-number margin scales with the message font. For example, a 10 pt face
    // gives a margin of 50.
    EXPECT_EQ(w->pEditor->marginWidth(0), 5 * w->pMessages->font().pointSize());
    EXPECT_EQ(w->pStatusField1->width(), 200);

    EXPECT_EQ(DumpMenuBar(w->pMenu), "&File\n"
                                     "  6 &New Script\n"
                                     "  4 &Close Window (off)\n"
                                     "  ---\n"
                                     "  8 &Exit\n"
                                     "&Edit\n"
                                     "  9 &Copy (off)\n"
                                     "&Window\n"
                                     "  28 Don't check position [ ]\n"
                                     "&Help\n"
                                     "  264 &Log...\n"
                                     "  265 &About...\n");
    // The toolbar holds exactly one action, the New Script item with its icon.
    ASSERT_EQ(w->pToolBar->actions().size(), 1);
    QAction* pButton = w->pToolBar->actions().front();
    EXPECT_EQ(pButton->toolTip(), "New Script");
    EXPECT_EQ(pButton->data().toInt(), WindowStart::MenuNewScript);
    EXPECT_FALSE(pButton->icon().isNull());
}

TEST_F(ScriptWindowTest, TheLayoutFollowsTheWindowAndTheMessageAreaKeepsItsHeight) {
    const int iWindow = OpenWindow();
    uWindowScript* w = Record(iWindow);
    // The minimum width is fixed. For the height, only a lower bound is checked.
    EXPECT_EQ(w->pFrame->minimumWidth(), 220);
    EXPECT_GT(w->pFrame->minimumHeight(), 150);
    // Two sizes are tried, so the layout is shown to follow a resize and not just the first show.
    for (QSize size : {QSize(700, 520), QSize(900, 700)}) {
        w->pFrame->resize(size);
        Settle();
        const QWidget* pCentral = w->pFrame->centralWidget();
        // The tab panel overhangs the central widget by 2 px in width and 1 px in height.
        EXPECT_EQ(w->pPanel->width(), pCentral->width() + 2);
        EXPECT_EQ(w->pPanel->height(), pCentral->height() + 1);
        const QWidget* pPage = w->pSplitter->parentWidget();
        // The splitter starts 115 px in, past the button column, and leaves 10 px on every other
        // side. On a 680 px wide page it is 555 px wide and ends at 670.
        EXPECT_EQ(w->pSplitter->geometry(), QRect(115, 10, pPage->width() - 125, pPage->height() - 20));
        const QWidget* pOutputPage = w->pOutput->parentWidget();
        EXPECT_EQ(w->pOutput->geometry(), QRect(10, 10, pOutputPage->width() - 20, pOutputPage->height() - 20));
        // Through both resizes the message area keeps the 80 px it got at start-up, and the editor
        // takes the change.
        EXPECT_EQ(w->pSplitter->sizes().value(1), 80) << size.width();
    }
}

TEST_F(ScriptWindowTest, CloseWindowIsEnabledOnlyWhileAnotherTopLevelWindowIsOpen) {
    const int iFirst = OpenWindow();
    auto closeItem = [](int iWindow) {
        return WindowStart::FindMenuItem(Record(iWindow)->pMenu, WindowStart::MenuCloseWindow)->isEnabled();
    };
    // With a single top-level window, Close Window must be off, so the last window cannot be
    // closed this way.
    EXPECT_FALSE(closeItem(iFirst));
    // The toolbar button opens the second window through the top-level loop.
    Record(iFirst)->pToolBar->actions().front()->trigger();
    ASSERT_TRUE(WaitFor([] { return Main::CountTopLevelWindows() == 2; }));
    int iOther = 0;
    // The new window's id is not returned, so the next 49 ids above the first are searched for a
    // record.
    for (int i = iFirst + 1; i < iFirst + 50 && !iOther; ++i) {
        if (Record(i)) iOther = i;
    }
    ASSERT_NE(iOther, 0);
    // Added to the fixture's list of open windows, like windows opened through OpenWindow.
    open.push_back(iOther);
    Settle();
    EXPECT_TRUE(closeItem(iFirst));
    EXPECT_TRUE(closeItem(iOther));
    // "&Close Window" of the second closes it; the first is alone again.
    EventHub::PostEvent(EventMenu, iOther, WindowStart::MenuCloseWindow);
    ASSERT_TRUE(WaitFor([&] { return !Record(iOther); }));
    // Taken off the list, because the window has already closed.
    std::erase(open, iOther);
    Settle();
    EXPECT_FALSE(closeItem(iFirst));
    // Only the second window was reported as closed.
    EXPECT_EQ(closed, std::vector<int>{iOther});
}

TEST_F(ScriptWindowTest, ExitWithCtrlEndsTheProgramAndWithoutAsksEveryWindowToClose) {
    const int iWindow = OpenWindow();
    // The 1 is the Ctrl case of the test's name, and it asks the frame to quit outright.
    EventHub::PostEvent(EventMenu, iWindow, WindowStart::MenuExit, 1);
    Settle();
    EXPECT_EQ(frameEvents, std::vector<int>{EventQuit});
    // Triggering the item without Ctrl asks every window to close instead of quitting.
    WindowStart::FindMenuItem(Record(iWindow)->pMenu, WindowStart::MenuExit)->trigger();
    Settle();
    EXPECT_EQ(frameEvents, (std::vector<int>{EventQuit, EventCloseAllWindows}));
}

TEST_F(ScriptWindowTest, AboutOpensTheOneBoxOverTheScriptWindowAndItGoesWithIt) {
    const int iWindow = OpenWindow();
    // Finds the top-level frame whose window id is the About box's. It answers null while no box
    // is open, when the id is 0.
    auto box = [] {
        for (QWidget* p : QApplication::topLevelWidgets()) {
            auto* pFrame = qobject_cast<WindowFrame*>(p);
            if (pFrame && WindowAbout::Window() != 0 && pFrame->Window() == WindowAbout::Window()) return pFrame;
        }
        return static_cast<WindowFrame*>(nullptr);
    };
    QAction* pItem = WindowStart::FindMenuItem(Record(iWindow)->pMenu, WindowStart::MenuAbout);
    ASSERT_NE(pItem, nullptr);
    EXPECT_EQ(pItem->text(), "&About...");
    pItem->trigger();
    ASSERT_TRUE(WaitFor([&] { return box() != nullptr; }));
    WindowFrame* pBox = box();
    EXPECT_EQ(pBox->windowTitle(), "About...");
    EXPECT_EQ(pBox->parentWidget(), Record(iWindow)->pFrame);
    // Asked again, the same box.
    const int iBox = WindowAbout::Window();
    // A second request brings back the same box and window id; no second box is opened.
    pItem->trigger();
    Settle();
    EXPECT_EQ(WindowAbout::Window(), iBox);
    EXPECT_EQ(box(), pBox);
    // Its owner closes: the box goes with it, and the script window's item opens a new one.
    const int iOther = OpenWindow();
    CloseWindow(iWindow);
    // Deferred deletions are processed here, so the closed owner and its box are actually
    // destroyed before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(WaitFor([] { return WindowAbout::Window() == 0; }));
    WindowStart::FindMenuItem(Record(iOther)->pMenu, WindowStart::MenuAbout)->trigger();
    ASSERT_TRUE(WaitFor([&] { return box() != nullptr; }));
    // The new box is a new window with a new id, now owned by the remaining window.
    EXPECT_NE(WindowAbout::Window(), iBox);
    EXPECT_EQ(box()->parentWidget(), Record(iOther)->pFrame);
    WindowAbout::Close();
    Settle();
    EXPECT_EQ(WindowAbout::Window(), 0);
}

TEST_F(ScriptWindowTest, DontCheckPositionTogglesTheCheckMarkAndConfigIni) {
    const int iWindow = OpenWindow();
    QAction* pItem = WindowStart::FindMenuItem(Record(iWindow)->pMenu, WindowStart::MenuDontCheckPosition);
    pItem->trigger();
    Settle();
    EXPECT_TRUE(pItem->isChecked());
    EXPECT_TRUE(Main::WindowDontCheckPosition());
    EXPECT_EQ(ConfigValue("General", "WindowDontCheckPosition"), "1");
    pItem->trigger();
    Settle();
    EXPECT_FALSE(pItem->isChecked());
    EXPECT_EQ(ConfigValue("General", "WindowDontCheckPosition"), "0");
    // A new window shows the setting as it stands.
    Main::SetWindowDontCheckPosition(true);
    const int iOther = OpenWindow();
    EXPECT_TRUE(WindowStart::FindMenuItem(Record(iOther)->pMenu, WindowStart::MenuDontCheckPosition)->isChecked());
}

TEST_F(ScriptWindowTest, ThePositionIsSavedOnCloseAndANewWindowTakesIt) {
    int iWindow = OpenWindow();
    Record(iWindow)->pFrame->setGeometry(30, 40, 500, 380);
    Settle();
    const QRect before = Record(iWindow)->pFrame->geometry();
    CloseWindow(iWindow);
    // Closing wrote the position key to config.ini.
    EXPECT_NE(ConfigValue("Window", "WindowScriptPosition"), "<none>");
    iWindow = OpenWindow();
    // The new window takes the exact geometry the closed one had.
    EXPECT_EQ(Record(iWindow)->pFrame->geometry(), before);
}

TEST_F(ScriptWindowTest, ClosingDeletesTheEngineInstanceAndTellsTheTopLevelLoop) {
    const int iWindow = OpenWindow();
    uWindowScript* w = Record(iWindow);
    // An endless loop keeps the engine busy, so the instance has to be torn down while it runs.
    WindowScript::SetScriptText(*w, "label top\ngoto top\n");
    w->pButtonRun->click();
    ASSERT_TRUE(WaitFor([&] { return Buttons(*w) == "--PS"; }));
    // A weak pointer observes the instance without keeping it alive, so expiry shows that closing
    // released it.
    std::weak_ptr<InstrumentScript::uScriptInstance> pInstance = w->pScriptInstance;
    ASSERT_FALSE(pInstance.expired());
    CloseWindow(iWindow);
    EXPECT_TRUE(WaitFor([&] { return pInstance.expired(); }, 2000));
    EXPECT_EQ(closed, std::vector<int>{iWindow});
    EXPECT_EQ(Main::CountTopLevelWindows(), 0);
}

class ScriptWindowDropTest : public ScriptWindowTest {
  protected:
    // Writes the file into the test directory and returns its full path for the drop.
    QString File(const QString& sName, const std::string& sText) {
        WriteFile(sName, sText);
        return dir.filePath(sName);
    }
};

TEST_F(ScriptWindowDropTest, OnlyTheFirstFileWithTheExtensionTxtLoads) {
    uWindowScript* w = Record(OpenWindow());
    const QString upper = File("a.TXT", "label upper\n");
    const QString first = File("first.txt", "label first\n");
    const QString second = File("second.txt", "label second\n");
    // An upper-case extension is not taken. The drop is still accepted, but the text and the
    // message area stay as they were.
    EXPECT_TRUE(Drop(w->pEditor, {upper}, Qt::CopyAction));
    EXPECT_EQ(WindowScript::ScriptText(*w), WindowScript::DefaultText);
    EXPECT_EQ(Messages(*w), "");
    // Of two files only the first is loaded, and its path goes to the message area.
    EXPECT_TRUE(Drop(w->pEditor, {first, second}, Qt::CopyAction));
    EXPECT_EQ(WindowScript::ScriptText(*w), "label first\n");
    EXPECT_EQ(Messages(*w), first.toStdString());
    // The message area takes drops too; a file that is not there changes nothing.
    EXPECT_TRUE(Drop(w->pMessages, {second}, Qt::CopyAction));
    EXPECT_EQ(WindowScript::ScriptText(*w), "label second\n");
    // A missing file is accepted as a drop but loads nothing, and the message area keeps the last
    // path.
    EXPECT_TRUE(Drop(w->pMessages, {dir.filePath("missing.txt")}, Qt::CopyAction));
    EXPECT_EQ(WindowScript::ScriptText(*w), "label second\n");
    EXPECT_EQ(Messages(*w), second.toStdString());
}

TEST_F(ScriptWindowDropTest, TextComesInIntactInUtf8AndInWindows1252) {
    uWindowScript* w = Record(OpenWindow());
    EXPECT_TRUE(Drop(w->pEditor, {File("utf8.txt", "string s\ns set \"Grüße, Maß\"\n")}, Qt::CopyAction));
    EXPECT_EQ(WindowScript::ScriptText(*w), "string s\ns set \"Grüße, Maß\"\n");
    // This file is not valid UTF-8. The expected text shows it is read as Windows-1252, and its
    // CRLF ending is kept.
    EXPECT_TRUE(Drop(w->pEditor, {File("ansi.txt", "s set \"Gr\xFC\xDF\x65\"\r\n")}, Qt::CopyAction));
    EXPECT_EQ(WindowScript::ScriptText(*w), "s set \"Grüße\"\r\n");
}

TEST_F(ScriptWindowDropTest, ALinkDropPutsTheQuotedPathAtTheCaretOfThePlainEditorOnly) {
    const QString file = File("linked.txt", "label never\n");
    uWindowScript* w = Record(OpenWindow());
    // In the Scintilla editor a link drop inserts nothing.
    EXPECT_TRUE(Drop(w->pEditor, {file}, Qt::LinkAction));
    EXPECT_EQ(WindowScript::ScriptText(*w), WindowScript::DefaultText);

    // The switch acts on windows opened from here on, so the next window gets the plain editor.
    WindowScript::SetScintillaEnabled(false);
    w = Record(OpenWindow());
    ASSERT_TRUE(w->pEditorPlain);
    EXPECT_FALSE(w->pEditor);
    EXPECT_EQ(WindowScript::ScriptText(*w), WindowScript::DefaultText);
    WindowScript::SetScriptText(*w, "x set \nnext");
    QTextCursor cursor = w->pEditorPlain->textCursor();
    // Position 6 is just after "x set ", so the quoted path lands between "set " and the line
    // break.
    cursor.setPosition(6);
    w->pEditorPlain->setTextCursor(cursor);
    EXPECT_TRUE(Drop(w->pEditorPlain, {file}, Qt::LinkAction));
    EXPECT_EQ(WindowScript::ScriptText(*w), "x set \"" + file.toStdString() + "\"\nnext");
    EXPECT_EQ(Messages(*w), "");
    // Copy loads into the plain editor as well.
    EXPECT_TRUE(Drop(w->pEditorPlain, {file}, Qt::CopyAction));
    EXPECT_EQ(WindowScript::ScriptText(*w), "label never\n");
}

TEST_F(ScriptWindowDropTest, DraggedTextIsLeftToTheEditor) {
    uWindowScript* w = Record(OpenWindow());
    QMimeData data;
    data.setText("label dragged");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // A drag that carries only text is refused by the window's handler, so the editor's own drop
    // handling takes it.
    EXPECT_FALSE(WindowScript::OnWindowDrop(w->iWindow, &enter));
}

class ScriptWindowConstantsTest : public ScriptWindowTest {
  protected:
    // The keys are written out of order, 2 before 1, so the window must order them by number. It
    // must also drop the non-numeric key "other".
    std::string ConfigText() override {
        // A hand-edited group out of order, with a key that is no line number.
        return "[General]\n\n[ScriptConstant]\n2 = #b set 2\n1 = #a set 1\nother = 5\n";
    }
};

TEST_F(ScriptWindowConstantsTest, ConstantsOutliveTheWindowAndAProgramRestart) {
    int iWindow = OpenWindow();
    // The constants come in ordered by key number, joined by line breaks.
    EXPECT_EQ(Record(iWindow)->pConstants->toPlainText().toStdString(), "#a set 1\n#b set 2");
    const std::string sTyped = "#speed set 10  \t\n#Cmd set :SOUR:FREQ=10;*OPC?\n; not a comment\n\n#speed set 10\n"
                               "   #Indented SET Mixed";
    Record(iWindow)->pConstants->setPlainText(QString::fromStdString(sTyped));
    CloseWindow(iWindow);
    // Trailing spaces and tabs are trimmed before a line is written, and each line is stored under
    // its line number.
    EXPECT_EQ(ConfigValue("ScriptConstant", "1"), "#speed set 10");
    EXPECT_EQ(ConfigValue("ScriptConstant", "2"), "#Cmd set :SOUR:FREQ=10;*OPC?");
    // Rewriting the group removes keys that no longer belong, such as the non-numeric one.
    EXPECT_EQ(ConfigValue("ScriptConstant", "other"), "<none>");

    // The reloaded text keeps the comment-like line, the empty line, the repeated line and the
    // leading indent; only trailing white space was cut.
    const std::string sExpected = "#speed set 10\n#Cmd set :SOUR:FREQ=10;*OPC?\n; not a comment\n\n#speed set 10\n"
                                  "   #Indented SET Mixed";
    iWindow = OpenWindow();
    EXPECT_EQ(Record(iWindow)->pConstants->toPlainText().toStdString(), sExpected);
    CloseWindow(iWindow);

    // The program ends (config.ini written) and starts again (read anew).
    Main::SetConfigSaveAtExit(true);
    Main::CloseConfig();
    Main::OpenConfig();
    // After the reopen, config.ini was read again from disk.
    ASSERT_NE(Main::ConfigIni(), nullptr);
    iWindow = OpenWindow();
    EXPECT_EQ(Record(iWindow)->pConstants->toPlainText().toStdString(), sExpected);
}

TEST_F(ScriptWindowConstantsTest, TheWindowClosedLastDecides) {
    const int iFirst = OpenWindow();
    const int iSecond = OpenWindow();
    Record(iFirst)->pConstants->setPlainText("#first set 1");
    Record(iSecond)->pConstants->setPlainText("#second set 2");
    // The second window closes first, so the first window's text, written last, is what the next
    // window finds.
    CloseWindow(iSecond);
    CloseWindow(iFirst);
    const int iThird = OpenWindow();
    EXPECT_EQ(Record(iThird)->pConstants->toPlainText().toStdString(), "#first set 1");
    // A cleared tab writes an empty group, and the next window opens with no constants.
    Record(iThird)->pConstants->clear();
    CloseWindow(iThird);
    EXPECT_EQ(Record(OpenWindow())->pConstants->toPlainText().toStdString(), "");

    // The last write stands, as the guide shows it: A wrote its two lines at Run and has nothing
    // left to write when it closes after B; C was left alone. The next start has B's one line.
    const int iA = OpenWindow(), iB = OpenWindow(), iC = OpenWindow();
    Record(iA)->pConstants->setPlainText("#a set 1\n#b set 2");
    // Run writes A's constants to the group at once.
    Record(iA)->pButtonRun->click();
    Record(iB)->pConstants->setPlainText("#c set 3");
    // The closing order B, A, C gives B the last write that has anything new: A already wrote its
    // text at Run, and C was never changed.
    for (const int iWindow : {iB, iA, iC}) CloseWindow(iWindow);
    Main::SetConfigSaveAtExit(true);
    Main::CloseConfig();
    Main::OpenConfig();
    EXPECT_EQ(Record(OpenWindow())->pConstants->toPlainText().toStdString(), "#c set 3");
}

// Two windows, constants typed into one: whichever closes last, the program's next start finds
// them (Run has saved them already); a window left alone, closed last, keeps the group.
TEST_F(ScriptWindowConstantsTest, OnlyAWindowWhoseTabChangedWritesTheGroup) {
    for (const bool fTypedClosesFirst : {true, false}) {
        const std::string sTyped = fTypedClosesFirst ? "#scope1 set rawtcp 127.0.0.1 5555" : "#dmm set serial /dev/ttyS1";
        const int iTyped = OpenWindow(), iOther = OpenWindow();
        // Ctrl+A selects the whole tab, so the typed line replaces whatever the window loaded.
        QTest::keyClick(Record(iTyped)->pConstants, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(Record(iTyped)->pConstants, QString::fromStdString(sTyped));
        Record(iTyped)->pButtonRun->click();
        // Run has already saved the typed line under key 1, before either window closes.
        EXPECT_EQ(ConfigValue("ScriptConstant", "1"), sTyped);
        // Both closing orders are tried. The untouched window must not overwrite the group,
        // whether it closes first or last.
        CloseWindow(fTypedClosesFirst ? iTyped : iOther);
        CloseWindow(fTypedClosesFirst ? iOther : iTyped);
        Main::SetConfigSaveAtExit(true);
        Main::CloseConfig();
        Main::OpenConfig();
        const int iNext = OpenWindow();
        EXPECT_EQ(Record(iNext)->pConstants->toPlainText().toStdString(), sTyped) << fTypedClosesFirst;
        CloseWindow(iNext);
        // The next window closes unchanged, and the group still holds the typed line.
        EXPECT_EQ(ConfigValue("ScriptConstant", "1"), sTyped) << fTypedClosesFirst;
    }
}

} // namespace
} // namespace WindowScriptTest
