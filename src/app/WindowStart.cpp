/*
 * Opens, tracks and closes the program's main windows, each a frame with a menu, a tool bar, a
 * status bar and an MDI area for its children. Each window's record sits in a map keyed by window
 * number. Open stores the record before binding the window's events, and BindEvents routes each
 * event for that number to this namespace's handlers. Close first ends the children's requests,
 * then closes one child per call: each child's close posts the close request back here. Only when
 * no child is left does the main window unbind, save its place and release its number.
 */
#include "app/WindowStart.h"

#include "app/ChildWindow.h"
#include "app/DeviceChanges.h"
#include "app/Main.h"
#include "app/Window.h"
#include "common/Ini.h"
#include "common/UtilityGui.h"
#include "common/WindowLog.h"
#include "platform/EventHub.h"
#include "platform/ProgramEvents.h"
#include "platform/WindowFrame.h"
#include "platform/WindowRegistry.h"

#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>
#include <QStatusBar>
#include <QToolBar>

#include <algorithm>
#include <map>
#include <memory>

namespace WindowStart {
namespace {

// The open main windows by window number; GUI thread only.
std::map<int, std::unique_ptr<uWindowStart>> mWindowStart;
// Grows at each Open and is never reset, so iCreation orders main windows by opening, which window
// numbers need not do.
std::int64_t iCreationCounter = 0;
// Reread from the configuration at each Open; ChildWindow::BuildMenu shows it as a check mark.
bool fWindowOpenIndependent = false;

// The timer is stopped first, so each start fires once. Only the device-change timer of a main
// window that is still open acts, and only when its instrument-selection child is open.
void OnTimer(int iWindow, int iTimer) {
    WindowRegistry::StopTimer(iWindow, iTimer);
    if (iTimer != TimerDeviceChange || !GetInstance(iWindow, nullptr)) return;
    const int iList = FindChild(iWindow, WindowKindSelectInstrument);
    if (iList != 0 && ChildWindow::Find(iList)) EventHub::PostEvent(EventRefreshInstrumentList, iList, 1);
}

// A new main window never lies exactly on an open one, where the user would take the two for
// one: from the place it would share it moves a title bar's height right and down, to the top-left
// corner of the screen's free area where it would run out of that.
void AvoidOpenMainWindows(QWidget* pFrame) {
    // Only visible main windows other than this one block a place.
    std::vector<QPoint> mTaken;
    for (const auto& [iWindow, pWindow] : mWindowStart) {
        if (pWindow->pFrame && pWindow->pFrame != pFrame && pWindow->pFrame->isVisible()) mTaken.push_back(pWindow->pFrame->pos());
    }
    auto taken = [&mTaken](const QPoint& at) { return std::find(mTaken.begin(), mTaken.end(), at) != mTaken.end(); };
    const QScreen* pScreen = QGuiApplication::primaryScreen();
    const QRect free = pScreen ? pScreen->availableGeometry() : QRect();
    const int iStep = std::max(20, pFrame->style()->pixelMetric(QStyle::PM_TitleBarHeight));
    // At most one step more than there are taken places, so the loop ends even when every place it
    // reaches is taken. With a step of 24, a window on a taken (100,100) moves to (124,124). If it
    // would leave the free area there and the free area's top-left is untaken, it goes to that
    // top-left instead.
    for (std::size_t i = 0; i <= mTaken.size() && taken(pFrame->pos()); ++i) {
        QPoint next = pFrame->pos() + QPoint(iStep, iStep);
        if (free.isValid() && !free.contains(QRect(next, pFrame->size())) && !taken(free.topLeft())) next = free.topLeft();
        pFrame->move(next);
    }
}

} // namespace

// ppWindow may be null to ask only whether the main window is open.
bool GetInstance(int iWindow, uWindowStart** ppWindow) {
    const auto it = mWindowStart.find(iWindow);
    if (it == mWindowStart.end()) return false;
    if (ppWindow) *ppWindow = it->second.get();
    return true;
}

// Sorted by creation counter, not by number: window 7 opened before window 3 comes first.
std::vector<int> Windows() {
    std::vector<std::pair<std::int64_t, int>> mOrder;
    for (const auto& [iWindow, pWindow] : mWindowStart) mOrder.emplace_back(pWindow->iCreation, iWindow);
    std::sort(mOrder.begin(), mOrder.end());
    std::vector<int> mWindows;
    for (const auto& entry : mOrder) mWindows.push_back(entry.second);
    return mWindows;
}

bool WindowOpenIndependent() { return fWindowOpenIndependent; }

void SetWindowOpenIndependent(bool fValue) { fWindowOpenIndependent = fValue; }

// mEvents serves only for unbinding and must name every event bound for iWindow below. The three
// bound for EventHub::AnyWindow are not in it.
void BindEvents(int iWindow, bool fBind) {
    static const int mEvents[] = {EventCloseWindowRequest, ::EventMenu,         EventTimer,
                                  EventWindowListChanged,  EventChildActivated, EventChildClosed,
                                  EventChildOpened,        EventActivateChild,  EventConnectInstrument,
                                  EventOpenViewer,         EventTaskFinished,   EventDeviceChange,
                                  EventSaveWorkspace,      EventDeleteWorkspace};
    if (!fBind) {
        for (int iEvent : mEvents) EventHub::Unbind(iEvent, iWindow);
        return;
    }
    using EventHub::uEvent;
    EventHub::Bind(EventCloseWindowRequest, iWindow, [iWindow](const uEvent&) { Close(iWindow); });
    EventHub::Bind(::EventMenu, iWindow, [iWindow](const uEvent& e) {
        EventMenu(iWindow, static_cast<int>(e.iObject), e.iType != 0);
    });
    EventHub::Bind(EventTimer, iWindow, [iWindow](const uEvent& e) { OnTimer(iWindow, static_cast<int>(e.iObject)); });
    EventHub::Bind(EventWindowListChanged, iWindow, [iWindow](const uEvent&) { UpdateMenuState(iWindow); });
    EventHub::Bind(EventChildActivated, iWindow, [iWindow](const uEvent& e) {
        ChildActivated(iWindow, static_cast<int>(e.iType));
    });
    EventHub::Bind(EventChildClosed, iWindow, [iWindow](const uEvent& e) {
        ChildClosed(iWindow, static_cast<int>(ChildWindow::EventData(e)));
    });
    EventHub::Bind(EventChildOpened, iWindow, [iWindow](const uEvent& e) {
        ChildOpened(iWindow, static_cast<int>(ChildWindow::EventData(e)));
    });
    EventHub::Bind(EventActivateChild, iWindow, [iWindow](const uEvent& e) {
        ActivateChild(iWindow, static_cast<int>(ChildWindow::EventData(e)));
    });
    EventHub::Bind(EventConnectInstrument, iWindow, [iWindow](const uEvent& e) {
        const InstrumentObject* pObject = e.pData.Get<InstrumentObject>();
        OpenInstrument(iWindow, pObject ? *pObject : nullptr, static_cast<int>(e.iType));
    });
    EventHub::Bind(EventOpenViewer, iWindow, [iWindow](const uEvent& e) {
        // The Ctrl state is read from the keyboard when the event is handled, not when it was
        // posted.
        OpenViewer(iWindow, static_cast<int>(e.iObject), static_cast<int>(e.iType),
                   static_cast<int>(ChildWindow::EventData(e)),
                   QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier));
    });
    EventHub::Bind(EventTaskFinished, iWindow, [iWindow](const uEvent& e) {
        TaskFinished(iWindow, e.iObject, e.iType, e.pData.Get<std::int64_t>());
    });
    EventHub::Bind(EventDeviceChange, iWindow, [iWindow](const uEvent&) { DeviceChanged(iWindow); });
    // Posted by a worker thread that knows no window: one binding serves every main window.
    EventHub::Bind(EventInstrumentLost, EventHub::AnyWindow, [](const uEvent& e) {
        const std::string* pReason = e.pData.Get<std::string>();
        InstrumentLost(e.iObject, pReason ? *pReason : std::string());
    });
    EventHub::Bind(EventInstrumentRegained, EventHub::AnyWindow, [](const uEvent& e) { InstrumentRegained(e.iObject); });
    EventHub::Bind(EventInstrumentFreed, EventHub::AnyWindow, [](const uEvent&) { InstrumentFreed(); });
    EventHub::Bind(EventSaveWorkspace, iWindow, [iWindow](const uEvent& e) {
        if (const std::string* pName = e.pData.Get<std::string>()) SaveWorkspace(iWindow, *pName);
    });
    EventHub::Bind(EventDeleteWorkspace, iWindow, [iWindow](const uEvent& e) {
        if (const std::string* pName = e.pData.Get<std::string>()) DeleteWorkspace(iWindow, *pName);
    });
}

// The size defaults to 800 by 600. A saved place is used only when both coordinates differ from
// Window::DefaultPosition; otherwise the frame is centred. Either way it is then moved off any
// open main window's place.
int Open() {
    const std::int64_t iCreation = ++iCreationCounter;
    int x = Window::DefaultPosition, y = Window::DefaultPosition, iWidth = 800, iHeight = 600;
    int iState = Window::StateNormal;
    const bool fFound = Window::LoadPosition(WindowKindStart, x, y, iWidth, iHeight, iState, 0);

    const int iWindow = WindowRegistry::NewWindowNumber();
    auto* pFrame = new WindowFrame(iWindow);
    pFrame->setAttribute(Qt::WA_DeleteOnClose, false);
    pFrame->setWindowTitle(Title);
    pFrame->resize(iWidth, iHeight);
    if (fFound && x != Window::DefaultPosition && y != Window::DefaultPosition) pFrame->move(x, y);
    else Window::CentreOnScreen(pFrame);
    AvoidOpenMainWindows(pFrame);

    auto pRecord = std::make_unique<uWindowStart>();
    uWindowStart* pWindow = pRecord.get();
    pWindow->iCreation = iCreation;
    pWindow->iWindow = iWindow;
    pWindow->pFrame = pFrame;
    // From here on GetInstance finds the window, before its menu, tool bar and events exist.
    mWindowStart[iWindow] = std::move(pRecord);

    // ReadBool true gives tool bar size 2, false size 1. Without a configuration the tool bar is
    // small and the open-separately setting keeps its last value.
    if (uIni* pIni = Main::ConfigIni()) {
        Ini::SelectSection(pIni, "General");
        fWindowOpenIndependent = Ini::ReadBool(pIni, "WindowOpenIndependent", 0) != 0;
        pWindow->iToolBarSize = Ini::ReadBool(pIni, "ToolBarLarge", 0) != 0 ? 2 : 1;
    } else {
        pWindow->iToolBarSize = 1;
    }

    pWindow->pMenu = RecreateMenu(iWindow);
    pWindow->pToolBar = CreateToolBar(iWindow, pWindow->iToolBarSize);
    pWindow->pStatusBar = pFrame->statusBar();
    auto* pArea = new QMdiArea(pFrame);
    pArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    pArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    pFrame->setCentralWidget(pArea);
    pWindow->pMdiArea = pArea;
    // The record is looked up at each activation, since Close may already have erased it.
    QObject::connect(pArea, &QMdiArea::subWindowActivated, pFrame, [iWindow](QMdiSubWindow*) {
        uWindowStart* p = nullptr;
        if (GetInstance(iWindow, &p)) RefreshWindowList(p);
    });

    BindEvents(iWindow, true);
    DeviceChanges::AddWindow(iWindow);
    InstallMenu(pWindow, pWindow->pMenu);
    Utility::EnableSmartRefresh(pFrame);
    UpdateMenuState(iWindow);

    // The saved state applies only when a position was found.
    if (fFound && iState == Window::StateMaximized) pFrame->showMaximized();
    else if (fFound && iState == Window::StateMinimized) pFrame->showMinimized();
    else pFrame->show();

    EventHub::PostEvent(::EventMenu, iWindow, MenuSelect);
    return iWindow;
}

// Always returns 0. When an open child remains, one EventCloseWindow carrying this window's number
// is posted to it and the call returns. ChildWindow::Close then posts EventCloseWindowRequest
// back, which calls Close again until no child of this window is open.
int Close(int iWindow) {
    uWindowStart* pWindow = nullptr;
    if (!GetInstance(iWindow, &pWindow)) return 0;
    // The children close one after the other, each at its own event: the requests of them all end
    // now (also those a child queued since the last of these calls).
    ChildWindow::EndRequests(iWindow);
    for (const uChildWindow& child : Children()) {
        if (child.iOwner == iWindow && ChildWindow::Find(child.iWindow)) {
            EventHub::PostEvent(EventCloseWindow, child.iWindow, 0, 0, ChildWindow::Data(iWindow));
            return 0;
        }
    }
    // Teardown starts only once no child is left. Events are unbound and the timer stopped before
    // the frame is deleted. The record is erased before the number is released.
    CloseInstrument(iWindow);
    DeviceChanges::RemoveWindow(iWindow);
    BindEvents(iWindow, false);
    WindowRegistry::StopTimer(iWindow, TimerDeviceChange);
    if (pWindow->pFrame) {
        Window::SavePosition(pWindow->pFrame, WindowKindStart, 0);
        pWindow->pFrame->hide();
        pWindow->pFrame->deleteLater();
    }
    mWindowStart.erase(iWindow);
    WindowRegistry::Release(iWindow);
    UpdateMenuState(iWindow);
    EventHub::PostEvent(EventMainWindowClosed, iWindow);
    return 0;
}

// For a separate child window: its items carry its own number (MDI flag 0), and Close window and
// Copy start disabled.
QMenuBar* SetUpTopLevelFrame(WindowFrame* pFrame, int iKind) {
    QMenuBar* pBar = pFrame->menuBar();
    CreateMenu(pBar, pFrame->Window(), iKind, 0);
    SetMenuItemEnabled(pBar, MenuCloseWindow, false);
    SetMenuItemEnabled(pBar, MenuCopy, false);
    SetMenuItemChecked(pBar, MenuDontCheckPosition, Main::WindowDontCheckPosition());
    return pBar;
}

} // namespace WindowStart
