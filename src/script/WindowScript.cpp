/*
 * Builds, lays out and tears down script windows, keeping each record in a map keyed by window
 * number that every handler searches through GetInstance, so an event that arrives after Close
 * finds nothing and returns. Open makes the frame and record first, then the menu, toolbar, status
 * bar and gadgets in that order, because CreateGadgets reads the bars' heights. It then binds the
 * window's events, installs one event filter and starts the start-up timer, whose tick disables
 * Stop and Pause, splits the script page and loads the constants. Size changes of the frame or
 * pages pass through the filter to Resize and LayoutPages, and drops go to OnWindowDrop. Close
 * undoes all of this: engine instance, event bindings, constants, position, frame and filter.
 */
#include "script/WindowScript.h"

#include "app/Main.h"
#include "app/Window.h"
#include "app/WindowKinds.h"
#include "app/WindowStart.h"
#include "common/Ini.h"
#include "common/UtilityGui.h"
#include "icons/VectorIcon.h"
#include "platform/ProgramEvents.h"
#include "platform/WindowFrame.h"
#include "platform/WindowRegistry.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

namespace WindowScript {

namespace {

// The script editor: pasted text goes in by its length, so that a NUL byte in it does not end it
// early and unseen (a check then names the byte's line).
class ScriptEditor : public QsciScintilla {
  public:
    using QsciScintilla::QsciScintilla;
    // Clears the selection and adds the clipboard text as one undo step, passing its UTF-8 byte
    // count so every byte goes in. It does nothing when the editor is read-only or the clipboard
    // holds no text.
    void paste() override {
        const QMimeData* pData = QApplication::clipboard()->mimeData();
        if (!pData || !pData->hasText() || isReadOnly()) return;
        const QByteArray bytes = pData->text().toUtf8();
        SendScintilla(SCI_BEGINUNDOACTION);
        // An empty replacement deletes the selection, so the added text takes its place at the
        // caret.
        SendScintilla(SCI_REPLACESEL, 0ul, "");
        SendScintilla(SCI_ADDTEXT, static_cast<unsigned long>(bytes.size()), bytes.constData());
        SendScintilla(SCI_ENDUNDOACTION);
    }

  protected:
    // Only the paste key sequence goes to the override above; accepting the event ends its
    // handling there, and every other key goes to the base class.
    void keyPressEvent(QKeyEvent* pEvent) override {
        if (!pEvent->matches(QKeySequence::Paste)) return QsciScintilla::keyPressEvent(pEvent);
        paste();
        pEvent->accept();
    }
};

// The open script windows by window number; GUI thread only.
std::map<int, std::unique_ptr<uWindowScript>> mWindowScript;
// Counts every Open; its incremented value is the new window's creation number, so the first
// window gets 1.
std::int64_t iOpenedCount = 0;
// Read only when CreateGadgets builds a window, so SetScintillaEnabled affects windows opened
// after the call.
bool fScintillaEnabled = true;

// Size changes of the frame and the tab pages, and drops onto the editors, for one window.
class uGadgetFilter final : public QObject {
  public:
    explicit uGadgetFilter(std::function<bool(QObject*, QEvent*)> fn) : fn(std::move(fn)) {}
    // Returning true from the stored function swallows the event; false lets the watched widget
    // handle it as usual.
    bool eventFilter(QObject* pObject, QEvent* pEvent) override { return fn(pObject, pEvent); }

  private:
    std::function<bool(QObject*, QEvent*)> fn;
};

QFont EditorFont() {
    QFont font("Courier New", Utility::GetSystemFontSize(9));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    // The font is checked as resolved, not as requested, because setFixedPitch alone does not make
    // the chosen face fixed.
    if (!QFontInfo(font).fixedPitch()) {
        // "Courier New" may resolve to a face that does not report a fixed pitch (a metric
        // substitute such as Nimbus Mono PS); ask for the system's fixed font, still as monospace.
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // The fallback keeps the requested point size, so both paths give the editors the same
        // size.
        fixed.setPointSize(font.pointSize());
        fixed.setStyleHint(QFont::Monospace);
        fixed.setFixedPitch(true);
        return fixed;
    }
    return font;
}

QPlainTextEdit* NewPlainEditor(QWidget* pParent, const QFont& font) {
    auto* pEditor = new QPlainTextEdit(pParent);
    pEditor->setFont(font);
    Utility::EditorSetPlainText(pEditor);
    return pEditor;
}

// The splitter and the two editors of the other tabs fill their pages, 10 pixels from the edges.
void LayoutPages(uWindowScript& window) {
    // Sizes a gadget to its page minus its own offset and a 10-pixel margin, never below 1.
    // Example: a 700×500 page and a splitter at (115, 10) give 575×480. A null pointer or a gadget
    // without a parent is skipped.
    auto fit = [](QWidget* pGadget) {
        if (!pGadget || !pGadget->parentWidget()) return;
        const QSize page = pGadget->parentWidget()->size();
        pGadget->resize(std::max(1, page.width() - pGadget->x() - 10), std::max(1, page.height() - pGadget->y() - 10));
    };
    fit(window.pSplitter);
    fit(window.pConstants);
    fit(window.pOutput);
}

// An unknown window number leaves the event alone.
bool FilterEvent(int iWindow, QObject* pObject, QEvent* pEvent) {
    uWindowScript* pWindow = nullptr;
    if (!GetInstance(iWindow, &pWindow)) return false;
    switch (pEvent->type()) {
    case QEvent::Resize:
        // A frame resize goes through Resize, which also relays the pages. A page resize relays
        // only the pages, and false lets the widget still handle its own resize.
        if (pObject == pWindow->pFrame) Resize(iWindow);
        else LayoutPages(*pWindow);
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    // Drag and drop events are swallowed only when OnWindowDrop took files. Dragged text returns
    // false and stays with the editors.
    case QEvent::Drop: return OnWindowDrop(iWindow, pEvent);
    default: return false;
    }
}

void OnTimer(int iWindow, int iTimer, std::intptr_t iArming) {
    // Returns unless the registry reports this timer due for this arming, then stops it before any
    // work.
    if (!WindowRegistry::TimerDue(iWindow, iTimer, iArming)) return;
    WindowRegistry::StopTimer(iWindow, iTimer);
    uWindowScript* pWindow = nullptr;
    // Only the start-up timer has work here, and only while the window still exists.
    if (iTimer != TimerStartUp || !GetInstance(iWindow, &pWindow)) return;
    if (pWindow->pButtonStop) pWindow->pButtonStop->setEnabled(false);
    if (pWindow->pButtonPause) pWindow->pButtonPause->setEnabled(false);
    if (QSplitter* pSplitter = pWindow->pSplitter) {
        // The message area gets 80 pixels and the editor the rest, at least 1. Example: a
        // 480-pixel splitter with a 5-pixel handle gives 395 and 80.
        const int iTotal = pSplitter->height() - pSplitter->handleWidth();
        pSplitter->setSizes({std::max(1, iTotal - 80), 80});
    }
    // Loaded here rather than in Open. LoadConstants clears fConstantsChanged after setting the
    // text, so loading does not count as an edit.
    LoadConstants(iWindow);
}

void OnMenu(int iWindow, int iItem, bool fCtrl) {
    uWindowScript* pWindow = nullptr;
    if (!GetInstance(iWindow, &pWindow)) return;
    // The shared top-level menu handling goes first; Close Window is handled here only when it
    // declined the item.
    if (WindowStart::TopLevelMenu(iWindow, pWindow->pMenu, iItem, fCtrl)) return;
    if (iItem == WindowStart::MenuCloseWindow) Close(iWindow);
}

void OnWindowListChanged(int iWindow) {
    uWindowScript* pWindow = nullptr;
    if (!GetInstance(iWindow, &pWindow)) return;
    // Close Window is disabled while this is the only top-level window.
    WindowStart::SetMenuItemEnabled(pWindow->pMenu, WindowStart::MenuCloseWindow, Main::CountTopLevelWindows() != 1);
}

// Every button is 90×25 at x 10. The click lambda captures the window number, so each handler
// looks the window up again.
QPushButton* NewButton(QWidget* pPage, const char* sText, int y, void (*fnClick)(int), int iWindow) {
    auto* pButton = new QPushButton(sText, pPage);
    pButton->setGeometry(10, y, 90, 25);
    QObject::connect(pButton, &QPushButton::clicked, pButton, [fnClick, iWindow] { fnClick(iWindow); });
    return pButton;
}

} // namespace

void SetScintillaEnabled(bool fEnabled) { fScintillaEnabled = fEnabled; }

bool GetInstance(int iWindow, uWindowScript** ppWindow) {
    const auto it = mWindowScript.find(iWindow);
    if (it == mWindowScript.end()) return false;
    // ppWindow may be null when only the window's existence is asked.
    if (ppWindow) *ppWindow = it->second.get();
    return true;
}

int Open() {
    const std::int64_t iCreation = ++iOpenedCount;
    int x = Window::DefaultPosition, y = Window::DefaultPosition, iWidth = 800, iHeight = 600;
    int iState = Window::StateNormal;
    // With no saved position the defaults stay: 800×600, centred on screen.
    const bool fFound = Window::LoadPosition(WindowKindScript, x, y, iWidth, iHeight, iState, 0);

    const int iWindow = WindowRegistry::NewWindowNumber();
    auto* pFrame = new WindowFrame(iWindow);
    // The frame is not deleted when it closes; Close hides it and schedules its deletion itself.
    pFrame->setAttribute(Qt::WA_DeleteOnClose, false);
    pFrame->setWindowTitle(WindowStart::Title);
    pFrame->resize(iWidth, iHeight);
    // The saved position is used only when both coordinates differ from the default marker.
    if (fFound && x != Window::DefaultPosition && y != Window::DefaultPosition) pFrame->move(x, y);
    else Window::CentreOnScreen(pFrame);

    auto pRecord = std::make_unique<uWindowScript>();
    uWindowScript* pWindow = pRecord.get();
    pWindow->iCreationNumber = iCreation;
    pWindow->iWindow = iWindow;
    pWindow->pFrame = pFrame;
    // The record must be in the map before the calls below, because CreateMenu, CreateToolBar and
    // CreateGadgets look the window up and return early without it.
    mWindowScript[iWindow] = std::move(pRecord);

    int iToolBarSize = 1;
    if (uIni* pIni = Main::ConfigIni()) {
        Ini::SelectSection(pIni, "General");
        // A true ToolBarLarge setting gives toolbar size 2, otherwise 1.
        iToolBarSize = Ini::ReadBool(pIni, "ToolBarLarge", 0) != 0 ? 2 : 1;
    }
    // The filter must exist before CreateGadgets, because AcceptDrops and the page filters install
    // it.
    pWindow->pFilter = std::make_unique<uGadgetFilter>(
        [iWindow](QObject* pObject, QEvent* pEvent) { return FilterEvent(iWindow, pObject, pEvent); });
    pWindow->pMenu = CreateMenu(iWindow);
    pWindow->pToolBar = CreateToolBar(iWindow, iToolBarSize);
    pWindow->pStatusBar = pFrame->statusBar();
    pWindow->pStatusField0 = new QLabel(pWindow->pStatusBar);
    pWindow->pStatusField1 = new QLabel(pWindow->pStatusBar);
    pWindow->pStatusField1->setFixedWidth(200);
    pWindow->pStatusBar->addWidget(pWindow->pStatusField0, 1);
    pWindow->pStatusBar->addWidget(pWindow->pStatusField1);
    CreateGadgets(iWindow);
    // The minimum size comes from CreateGadgets, so it is set only after that call.
    pFrame->setMinimumSize(pWindow->iMinWidth, pWindow->iMinHeight);

    BindEvents(iWindow, true);
    pFrame->installEventFilter(pWindow->pFilter.get());
    Utility::EnableSmartRefresh(pFrame);
    UpdateMenuState(iWindow);
    EventHub::PostEvent(EventSizeWindow, iWindow);
    WindowRegistry::StartTimer(iWindow, TimerStartUp, StartUpDelay);
    // The default text goes into whichever editor CreateGadgets made.
    SetScriptText(*pWindow, DefaultText);

    if (fFound && iState == Window::StateMaximized) pFrame->showMaximized();
    else if (fFound && iState == Window::StateMinimized) pFrame->showMinimized();
    else pFrame->show();
    return iWindow;
}

QMenuBar* CreateMenu(int iWindow) {
    uWindowScript* pWindow = nullptr;
    if (!GetInstance(iWindow, &pWindow) || !pWindow->pFrame) return nullptr;
    return WindowStart::SetUpTopLevelFrame(pWindow->pFrame, WindowKindScript);
}

QToolBar* CreateToolBar(int iWindow, int iSize) {
    uWindowScript* pWindow = nullptr;
    if (!GetInstance(iWindow, &pWindow) || !pWindow->pFrame) return nullptr;
    QToolBar* pToolBar = pWindow->pFrame->addToolBar("Toolbar");
    pToolBar->setMovable(false);
    pToolBar->setFloatable(false);
    const int iPixels = Utility::SetToolBarIconSize(pToolBar, iSize);
    QPixmap pixmap = QPixmap::fromImage(VectorIcon::IconNewScript(iPixels));
    pixmap.setDevicePixelRatio(pToolBar->devicePixelRatioF());
    QAction* pAction = pToolBar->addAction(QIcon(pixmap), "New Script");
    pAction->setData(WindowStart::MenuNewScript);
    pAction->setToolTip("New Script");
    QObject::connect(pAction, &QAction::triggered, pAction, [iWindow] {
        EventHub::PostEvent(::EventMenu, iWindow, WindowStart::MenuNewScript, Utility::IsKeyPressed(Utility::KeyControl));
    });
    return pToolBar;
}

void CreateGadgets(int iWindow) {
    uWindowScript* pWindow = nullptr;
    if (!GetInstance(iWindow, &pWindow) || !pWindow->pFrame) return;
    WindowFrame* pFrame = pWindow->pFrame;
    auto* pCentral = new QWidget(pFrame);
    pFrame->setCentralWidget(pCentral);
    // The toolbar and status bar heights reduce the panel's first height; the menu height counts
    // only toward the minimum height.
    const int iToolBar = pWindow->pToolBar ? pWindow->pToolBar->sizeHint().height() : 0;
    const int iStatusBar = pWindow->pStatusBar ? pWindow->pStatusBar->sizeHint().height() : 0;
    const int iMenu = pWindow->pMenu ? pWindow->pMenu->sizeHint().height() : 0;

    auto* pPanel = new QTabWidget(pCentral);
    // A first size only; Resize later fits the panel to the central widget.
    pPanel->setGeometry(0, 0, 802, std::max(1, 601 - iToolBar - iStatusBar));
    pWindow->pPanel = pPanel;
    auto* pScriptPage = new QWidget;
    auto* pConstantsPage = new QWidget;
    auto* pOutputPage = new QWidget;
    pPanel->addTab(pScriptPage, "Script");
    pPanel->addTab(pConstantsPage, "Constants");
    pPanel->addTab(pOutputPage, "Output");

    // Buttons sit at y 10, 55, 100 and 135 on the script page.
    pWindow->pButtonCheck = NewButton(pScriptPage, "Check", 10, OnCheckClick, iWindow);
    pWindow->pButtonRun = NewButton(pScriptPage, "Run", 55, OnRunClick, iWindow);
    pWindow->pButtonPause = NewButton(pScriptPage, "Pause", 100, OnPauseClick, iWindow);
    pWindow->pButtonStop = NewButton(pScriptPage, "Stop", 135, OnStopClick, iWindow);

    const QFont font = EditorFont();
    auto* pSplitter = new QSplitter(Qt::Vertical, pScriptPage);
    // The splitter starts right of the buttons, at x 115 (90 + 20 + 5).
    pSplitter->move(90 + 20 + 5, 10);
    pSplitter->setChildrenCollapsible(false);
    pWindow->pSplitter = pSplitter;
    if (fScintillaEnabled) {
        auto* pEditor = new ScriptEditor(pSplitter);
        pEditor->setUtf8(true);
        const QByteArray family = font.family().toUtf8();
        pEditor->SendScintilla(QsciScintillaBase::SCI_STYLESETFONT, 0ul, family.constData());
        // Style 0 is the default style, so its font and size apply to all text.
        pEditor->SendScintilla(QsciScintillaBase::SCI_STYLESETSIZE, 0ul, static_cast<long>(font.pointSize()));
        // Margin 0 gets 5 pixels per point of font size.
        pEditor->setMarginWidth(0, 5 * font.pointSize());
        // Lines on screen keep their layout between paints. By default only the caret's line
        // does, and not reliably: a megabyte on one line with the caret at its end was laid out
        // anew at every caret blink and focus change, a second of the GUI thread each time.
        pEditor->SendScintilla(QsciScintillaBase::SCI_SETLAYOUTCACHE, QsciScintillaBase::SC_CACHE_PAGE);
        pWindow->pEditor = pEditor;
        AcceptDrops(*pWindow, pEditor);
    } else {
        pWindow->pEditorPlain = NewPlainEditor(pSplitter, font);
        AcceptDrops(*pWindow, pWindow->pEditorPlain);
    }
    pWindow->pMessages = NewPlainEditor(pSplitter, font);
    AcceptDrops(*pWindow, pWindow->pMessages);
    // Extra height goes to the script editor; the message area keeps its size.
    pSplitter->setStretchFactor(0, 1);
    pSplitter->setStretchFactor(1, 0);

    pWindow->pConstants = NewPlainEditor(pConstantsPage, font);
    pWindow->pConstants->move(10, 10);
    // Any change of the tab, typed or dropped, until it is written to config.ini.
    QObject::connect(pWindow->pConstants, &QPlainTextEdit::textChanged, pWindow->pConstants, [iWindow] {
        uWindowScript* p = nullptr;
        // This also fires during LoadConstants' setPlainText, which resets the flag afterwards.
        if (GetInstance(iWindow, &p)) p->fConstantsChanged = true;
    });
    pWindow->pOutput = NewPlainEditor(pOutputPage, font);
    pWindow->pOutput->move(10, 10);
    pWindow->pOutput->setUndoRedoEnabled(false);
    // Page resizes reach FilterEvent, which relays the splitter and editors.
    for (QWidget* pPage : {pScriptPage, pConstantsPage, pOutputPage}) pPage->installEventFilter(pWindow->pFilter.get());

    // Room for the buttons plus a 100-pixel editor: 220 pixels.
    pWindow->iMinWidth = 90 + 20 + 100 + 10;
    pWindow->iMinHeight = iMenu + iToolBar + iStatusBar + 150 + pPanel->tabBar()->sizeHint().height();
}

void BindEvents(int iWindow, bool fBind) {
    // The same list serves unbinding, so it must name every event bound below.
    static const int mEvents[] = {EventCloseWindowRequest, ::EventMenu,         EventSizeWindow,      EventTimer,
                                  EventWindowListChanged,  EventScriptMessage, ::EventTransferStatus};
    if (!fBind) {
        for (int iEvent : mEvents) EventHub::Unbind(iEvent, iWindow);
        return;
    }
    using EventHub::uEvent;
    EventHub::Bind(EventCloseWindowRequest, iWindow, [iWindow](const uEvent&) { Close(iWindow); });
    EventHub::Bind(::EventMenu, iWindow, [iWindow](const uEvent& e) {
        // iObject carries the menu item; a nonzero iType means Ctrl was held.
        OnMenu(iWindow, static_cast<int>(e.iObject), e.iType != 0);
    });
    EventHub::Bind(EventSizeWindow, iWindow, [iWindow](const uEvent&) { Resize(iWindow); });
    EventHub::Bind(EventTimer, iWindow, [iWindow](const uEvent& e) {
        OnTimer(iWindow, static_cast<int>(e.iObject), e.iType);
    });
    EventHub::Bind(EventWindowListChanged, iWindow, [iWindow](const uEvent&) { OnWindowListChanged(iWindow); });
    EventHub::Bind(EventScriptMessage, iWindow, [iWindow](const uEvent& e) { OnScriptEvent(iWindow, e); });
    EventHub::Bind(::EventTransferStatus, iWindow, [iWindow](const uEvent& e) { OnTransferProgress(iWindow, e); });
}

void Resize(int iWindow) {
    uWindowScript* pWindow = nullptr;
    if (!GetInstance(iWindow, &pWindow) || !pWindow->pFrame || !pWindow->pPanel) return;
    // The central widget is the window's inner area without menu, toolbar and status bar.
    const QWidget* pCentral = pWindow->pFrame->centralWidget();
    if (!pCentral) return;
    // The panel is made 2 pixels wider and 1 taller than the central widget.
    pWindow->pPanel->resize(std::max(1, pCentral->width() + 2), std::max(1, pCentral->height() + 1));
    LayoutPages(*pWindow);
}

// The argument is unused: every open script window's Close Window item is set from the current
// window count.
void UpdateMenuState(int) {
    const bool fEnabled = Main::CountTopLevelWindows() != 1;
    for (const auto& [iWindow, pWindow] : mWindowScript) {
        WindowStart::SetMenuItemEnabled(pWindow->pMenu, WindowStart::MenuCloseWindow, fEnabled);
    }
}

// The editor's text goes in and out by its length: taken as a C string (as its text() and
// setText() do), it would end at a NUL byte and the run would do only the part before it.
std::string ScriptText(const uWindowScript& window) {
    if (window.pEditor) {
        const auto iLength = static_cast<std::size_t>(window.pEditor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
        // One byte more than the length, because SCI_GETTEXT puts a terminating NUL within the
        // size it is given; the resize drops it.
        std::string sText(iLength + 1, '\0');
        window.pEditor->SendScintilla(QsciScintillaBase::SCI_GETTEXT, static_cast<unsigned long>(sText.size()), sText.data());
        sText.resize(iLength);
        return sText;
    }
    if (window.pEditorPlain) return window.pEditorPlain->toPlainText().toStdString();
    return {};
}

void SetScriptText(uWindowScript& window, const std::string& sText) {
    if (window.pEditor) {
        // Read-only is lifted while the text is replaced and then restored as it was.
        const bool fReadOnly = window.pEditor->isReadOnly();
        window.pEditor->setReadOnly(false);
        window.pEditor->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
        window.pEditor->SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, static_cast<unsigned long>(sText.size()),
                                      sText.data());
        // Undo cannot bring back the text that was there before.
        window.pEditor->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
        window.pEditor->setReadOnly(fReadOnly);
    } else if (window.pEditorPlain) {
        window.pEditorPlain->setPlainText(QString::fromStdString(sText));
    }
}

void Close(int iWindow) {
    uWindowScript* pWindow = nullptr;
    if (!GetInstance(iWindow, &pWindow) || !pWindow->pFrame) return;
    if (pWindow->pScriptInstance) {
        std::string sError;
        // Any error from deleting the instance is dropped; closing goes on.
        InstrumentScript::DeleteInstance(pWindow->pScriptInstance, sError);
        pWindow->pScriptInstance.reset();
    }
    // Unbinding comes first, so no posted event reaches a handler during the teardown.
    BindEvents(iWindow, false);
    WindowRegistry::StopTimer(iWindow, TimerStartUp);
    // Must run while the record and the constants editor still exist.
    SaveConstants(iWindow);
    WindowFrame* pFrame = pWindow->pFrame;
    pFrame->removeEventFilter(pWindow->pFilter.get());
    Window::SavePosition(pFrame, WindowKindScript, 0);
    pFrame->hide();
    pFrame->deleteLater();
    // The gadgets still hold the filter until the frame is deleted.
    pWindow->pFilter.release()->deleteLater();
    // From here GetInstance fails for this number, so late callbacks return at once.
    mWindowScript.erase(iWindow);
    WindowRegistry::Release(iWindow);
    // Runs after the erase, so only the remaining script windows are updated.
    UpdateMenuState(iWindow);
    EventHub::PostEvent(EventScriptWindowClosed, iWindow);
}

void RegisterKind() {
    // The factory ignores its arguments and opens a new script window.
    WindowKinds::Register(WindowKindScript, {[](int, int, uInstrumentWindowInfo*) { return Open(); }, {}});
}

} // namespace WindowScript
