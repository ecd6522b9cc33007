// The menus that every window shares, the main window's toolbar, its menu dispatcher and the
// enabled state of its items.
#include "app/ChildWindow.h"
#include "app/Main.h"
#include "app/Window.h"
#include "app/WindowAbout.h"
#include "app/WindowDeleteWorkspace.h"
#include "app/WindowKinds.h"
#include "app/WindowSaveWorkspace.h"
#include "app/WindowStart.h"
#include "common/Ini.h"
#include "common/UtilityGui.h"
#include "common/WindowLog.h"
#include "icons/VectorIcon.h"
#include "instrument/InstrumentDefault.h"
#include "platform/EventHub.h"
#include "platform/ProgramEvents.h"
#include "platform/WindowFrame.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QToolBar>

namespace WindowStart {
namespace {

// Reads the modifier state when the action fires, not when it was made. Every menu and toolbar
// handler passes it as the event's Ctrl value, and EventMenu then opens "(+Ctrl)" items as
// separate windows.
bool CtrlHeld() { return QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier); }

// The text of an item as a tooltip: without "&" and without the part after a tab.
QString ToolTip(const QString& sText) {
    // Keeps the text before the first tab and drops the mnemonic marks. For example,
    // "&Refresh\tCtrl+R, F5" becomes "&Refresh" and then "Refresh".
    QString s = sText.section('\t', 0, 0);
    s.remove('&');
    return s;
}

// Walks submenus depth-first, so items under "Wor&kspace" are reached too. Only actions without a
// submenu go to fn, and separators among them are passed as well.
void ForEachItem(QMenu* pMenu, const std::function<void(QAction*)>& fn) {
    for (QAction* pAction : pMenu->actions()) {
        if (QMenu* pSub = pAction->menu()) ForEachItem(pSub, fn);
        else fn(pAction);
    }
}

// Toggles one of the two check-mark preferences from a window's menu bar.
void TogglePreference(QMenuBar* pBar, int iItem, const char* sKey, bool fValue, void (*fnSet)(bool)) {
    // With no bar, nothing changes: neither the setting, the check mark nor the file. fValue is
    // the old value, so every step writes its opposite. For example, an old false sets true,
    // checks the item and stores 1.
    if (!pBar) return;
    fnSet(!fValue);
    SetMenuItemChecked(pBar, iItem, !fValue);
    // Without a configuration file, the new value holds for this run only.
    if (uIni* pIni = Main::ConfigIni()) {
        Ini::SelectSection(pIni, "General");
        Ini::WriteBool(pIni, sKey, fValue ? 0 : 1);
    }
}

// Reaches only MDI children of this main window that ChildWindow::Find still knows; separate
// children are skipped.
void PostToMdiChildren(int iWindow, int iEvent) {
    for (const uChildWindow& child : Children()) {
        if (child.iOwner == iWindow && child.fMdi && ChildWindow::Find(child.iWindow)) {
            EventHub::PostEvent(iEvent, child.iWindow);
        }
    }
}

// The data carries 1 to disable and 0 to enable, the opposite sense of SetMenuItemEnabled's flag.
// Callers pass the negated enabled state.
void PostToMdiChildrenWith(int iWindow, int iItem, bool fDisable) {
    for (const uChildWindow& child : Children()) {
        if (child.iOwner == iWindow && child.fMdi && ChildWindow::Find(child.iWindow)) {
            EventHub::PostEvent(EventUpdateMenuState, child.iWindow, iItem, 0, ChildWindow::Data(fDisable ? 1 : 0));
        }
    }
}

// Hands an item the main window does not handle to the child whose menu is in use. With an MDI
// area, that is the current sub-window's frame. Without one, it is the application's active
// window, but only when it is a registered child owned by this main window.
void Forward(uWindowStart* pWindow, int iItem, bool fCtrl) {
    if (pWindow->pMdiArea) {
        QMdiSubWindow* pActive = pWindow->pMdiArea->currentSubWindow();
        auto* pChild = pActive ? qobject_cast<WindowFrame*>(pActive->widget()) : nullptr;
        if (pChild && ChildWindow::Find(pChild->Window())) {
            EventHub::PostEvent(::EventMenu, pChild->Window(), iItem, fCtrl ? 1 : 0);
        }
        // Returns even when no sub-window is current, so the active-window lookup below serves
        // only main windows without an MDI area.
        return;
    }
    auto* pActive = qobject_cast<WindowFrame*>(QApplication::activeWindow());
    uChildWindow* pEntry = nullptr;
    if (pActive && GetChild(pActive->Window(), &pEntry) && pEntry->iOwner == pWindow->iWindow &&
        ChildWindow::Find(pActive->Window())) {
        EventHub::PostEvent(::EventMenu, pActive->Window(), iItem, fCtrl ? 1 : 0);
    }
}

} // namespace

// The item number stored as the action's data is what FindMenuItem and UpdateMenuState match on.
// The handler posts EventMenu to iTarget rather than acting itself, so the menu and toolbar share
// one dispatch.
QAction* AddMenuItem(QMenu* pMenu, int iTarget, int iItem, const QString& sText) {
    QAction* pAction = pMenu->addAction(sText);
    pAction->setData(iItem);
    QObject::connect(pAction, &QAction::triggered, pAction, [iTarget, iItem] {
        EventHub::PostEvent(::EventMenu, iTarget, iItem, CtrlHeld() ? 1 : 0);
    });
    return pAction;
}

// Searches every title's menu in order and keeps the first match; the pFound check stops later
// matches from replacing it. Separators and actions without data never match. The result is
// nullptr when the bar lacks the item.
QAction* FindMenuItem(QMenuBar* pBar, int iItem) {
    if (!pBar) return nullptr;
    QAction* pFound = nullptr;
    for (QAction* pTitle : pBar->actions()) {
        if (QMenu* pMenu = pTitle->menu()) {
            ForEachItem(pMenu, [&](QAction* p) {
                if (!pFound && !p->isSeparator() && p->data().isValid() && p->data().toInt() == iItem) pFound = p;
            });
        }
    }
    return pFound;
}

// Does nothing when the bar lacks the item, for example Disconnect on a child's short menu.
void SetMenuItemEnabled(QMenuBar* pBar, int iItem, bool fEnabled) {
    if (QAction* p = FindMenuItem(pBar, iItem)) p->setEnabled(fEnabled);
}

// Like SetMenuItemEnabled, this does nothing for an item the bar does not have.
void SetMenuItemChecked(QMenuBar* pBar, int iItem, bool fChecked) {
    if (QAction* p = FindMenuItem(pBar, iItem)) p->setChecked(fChecked);
}

// An MDI child (fMdi 1) and the main window get the full menu, since the frame's bar may show
// either. Worked example: a separate SCPI command window (fMdi 0) gets File with a separator,
// "Save As" and "Close Window", then Edit with Copy, and Window with "Show Main Window", then
// Help.
void CreateMenu(QMenuBar* pBar, int iTarget, int iKind, int fMdi) {
    const bool fFull = fMdi == 1 || iKind == WindowKindStart;
    // The script window is a top-level window of its own with a short menu.
    const bool fScript = !fFull && iKind == WindowKindScript;
    const bool fSaves = iKind == WindowKindScpiCommand || iKind == WindowKindScreenshot ||
                        iKind == WindowKindScreenshotViewer;
    auto item = [iTarget](QMenu* pMenu, int iItem, const QString& sText) {
        return AddMenuItem(pMenu, iTarget, iItem, sText);
    };

    QMenu* pMenu = pBar->addMenu("&File");
    if (fScript) {
        item(pMenu, MenuNewScript, "&New Script");
        item(pMenu, MenuCloseWindow, "&Close Window");
        pMenu->addSeparator();
        item(pMenu, MenuExit, "&Exit");
    } else if (fFull) {
        item(pMenu, MenuNewWindow, "&New Window");
        item(pMenu, MenuCloseWindow, "&Close Window");
        item(pMenu, MenuCloseMdiWindow, "Close &MDI-Window");
        item(pMenu, MenuNewScript, "&New Script");
    }
    if (fSaves) {
        pMenu->addSeparator();
        item(pMenu, MenuSaveAs, "&Save As...");
    }
    if (fFull) {
        pMenu->addSeparator();
        item(pMenu, MenuPreferences, "&Preferences...");
        pMenu->addSeparator();
        item(pMenu, MenuExit, "&Exit");
    } else if (!fScript) {
        pMenu->addSeparator();
        item(pMenu, MenuCloseWindow, "&Close Window");
    }

    pMenu = pBar->addMenu("&Edit");
    item(pMenu, MenuCopy, "&Copy");

    if (fFull) {
        pMenu = pBar->addMenu("&Instrument");
        item(pMenu, MenuSelect, "&Select...");
        item(pMenu, MenuDisconnect, "&Disconnect");
    }
    // pMenu is still Edit here, unless the window is full. In that case these items follow
    // "&Disconnect" in the Instrument menu.
    if (iKind == WindowKindSelectInstrument) {
        // Without an "&Instrument" title these follow "&Copy".
        pMenu->addSeparator();
        item(pMenu, MenuList, "&List");
        item(pMenu, MenuIcons, "&Icons");
        pMenu->addSeparator();
        item(pMenu, MenuRefresh, "&Refresh\tCtrl+R, F5");
        item(pMenu, MenuConnect, "&Connect");
    }

    if (fFull) {
        pMenu = pBar->addMenu("F&unction");
        item(pMenu, MenuScpiCommand, "SCPI-&Command...\t(+Ctrl)");
        pMenu->addSeparator();
        item(pMenu, MenuScreenshot, "&Screenshot...\t(+Ctrl)");
        item(pMenu, MenuWaveform, "&Waveform...\t(+Ctrl)");
    }

    if (iKind == WindowKindScreenshot || iKind == WindowKindScreenshotViewer) {
        pMenu = pBar->addMenu("&View");
        if (iKind == WindowKindScreenshot) item(pMenu, MenuShow, "Sh&ow...\t(+Ctrl)");
        item(pMenu, MenuScale, "&Scale");
        item(pMenu, MenuAlignWindow, "&Align window");
        item(pMenu, MenuFullscreen, iKind == WindowKindScreenshotViewer ? "&Fullscreen\tF11" : "&Fullscreen");
    }

    pMenu = pBar->addMenu("&Window");
    if (fFull) {
        // The check state is set by RecreateMenu and later by TogglePreference.
        item(pMenu, MenuOpenSeparately, "Open &separately")->setCheckable(true);
        item(pMenu, MenuDontCheckPosition, "Don't check position")->setCheckable(true);
        item(pMenu, MenuShowWindows, "Show &Windows");
        QMenu* pWorkspace = pMenu->addMenu("Wor&kspace");
        item(pWorkspace, MenuSaveWorkspace, "&Save Workspace...");
        item(pWorkspace, MenuDeleteWorkspace, "&Delete Workspace...");
        pWorkspace->addSeparator();
        // EventMenu loads a workspace for any item number from MenuWorkspaceFirst to
        // MenuWorkspaceLast.
        CreateMenuWorkspaces(pWorkspace, iTarget);
        pMenu->addSeparator();
        item(pMenu, MenuMaximize, "Ma&ximize");
        item(pMenu, MenuAdapt, "&Adapt");
        item(pMenu, MenuCascade, "&Cascade");
        item(pMenu, MenuTileVertically, "Tile &vertically");
        item(pMenu, MenuTileHorizontally, "Tile &horizontally");
        item(pMenu, MenuNext, "&Next");
        item(pMenu, MenuPrevious, "&Previous");
    } else if (fScript) {
        item(pMenu, MenuDontCheckPosition, "Don't check position")->setCheckable(true);
    } else {
        item(pMenu, MenuShowMainWindow, "Show &Main Window");
    }

    pMenu = pBar->addMenu("&Help");
    item(pMenu, MenuLog, "&Log...");
    item(pMenu, MenuAbout, "&About...");
}

// Builds the main window's own bar, with the frame as its Qt parent. Returns nullptr when the
// window or its frame is gone; RebuildMenus stores that result as it stands.
QMenuBar* RecreateMenu(int iWindow) {
    uWindowStart* pWindow = nullptr;
    if (!GetInstance(iWindow, &pWindow) || !pWindow->pFrame) return nullptr;
    // The frame's visible bar shows the menus of this bar or of the active MDI child.
    auto* pBar = new QMenuBar(pWindow->pFrame);
    // The bar stays hidden so that it never shows as a widget of its own; InstallMenu decides
    // which bar's menus appear.
    pBar->hide();
    CreateMenu(pBar, iWindow, WindowKindStart, 0);
    // These start disabled. UpdateMenuState enables "Close Window" when more than one top-level
    // window exists, and Disconnect when the instrument is connected or lost.
    for (int iItem : {MenuCloseWindow, MenuCloseMdiWindow, MenuCopy, MenuDisconnect}) {
        SetMenuItemEnabled(pBar, iItem, false);
    }
    SetMenuItemChecked(pBar, MenuOpenSeparately, WindowOpenIndependent());
    SetMenuItemChecked(pBar, MenuDontCheckPosition, Main::WindowDontCheckPosition());
    return pBar;
}

namespace {

// One toolbar button: its menu item number, a function that draws its picture at a pixel size, and
// the menu text used for its tooltip. An iItem of 0 marks a separator.
struct uButton {
    int iItem;
    QImage (*fnIcon)(int);
    const char* sText;
};
// The toolbar's buttons in order; item 0 is a separator.
const uButton mButtons[] = {
        {MenuNewWindow, VectorIcon::IconNewWindow, "&New Window"},
        {MenuNewScript, VectorIcon::IconNewScript, "&New Script"},
        {MenuPreferences, VectorIcon::IconPreferences, "&Preferences..."},
        {0, nullptr, nullptr},
        {MenuSelect, VectorIcon::IconSelectInstrument, "&Select..."},
        {MenuDisconnect, VectorIcon::IconDisconnect, "&Disconnect"},
        {0, nullptr, nullptr},
        {MenuScpiCommand, VectorIcon::IconScpiCommand, "SCPI-&Command..."},
        {MenuScreenshot, VectorIcon::IconScreenshot, "&Screenshot..."},
        {MenuWaveform, VectorIcon::IconWaveform, "&Waveform..."},
        {0, nullptr, nullptr},
        {MenuMaximize, VectorIcon::IconMaximize, "Ma&ximize"},
        {MenuAdapt, VectorIcon::IconAdapt, "&Adapt"},
        {MenuCascade, VectorIcon::IconCascade, "&Cascade"},
        {MenuTileVertically, VectorIcon::IconTileVertically, "Tile &vertically"},
        {MenuTileHorizontally, VectorIcon::IconTileHorizontally, "Tile &horizontally"},
        {0, nullptr, nullptr},
        {MenuShowWindows, VectorIcon::IconShowWindows, "Show &Windows"},
};

// The button's picture drawn at iPixels device pixels; a null icon when it cannot be drawn.
QIcon ButtonIcon(const uButton& button, const QToolBar* pToolBar, int iPixels) {
    // The image is drawn at iPixels device pixels. The device pixel ratio then sets its logical
    // size: 48 pixels at ratio 2.0 fill a 24-point slot.
    const QImage image = button.fnIcon(iPixels);
    if (image.isNull()) return {};
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(pToolBar->devicePixelRatioF());
    return QIcon(pixmap);
}

} // namespace

// The frame owns the toolbar. A button's data holds its item number, so UpdateMenuState and
// SetToolBarSize find it. A click posts the same EventMenu as the menu item, Ctrl state included.
QToolBar* CreateToolBar(int iWindow, int iSize) {
    uWindowStart* pWindow = nullptr;
    if (!GetInstance(iWindow, &pWindow) || !pWindow->pFrame) return nullptr;
    auto* pToolBar = pWindow->pFrame->addToolBar("Toolbar");
    pToolBar->setMovable(false);
    pToolBar->setFloatable(false);
    // The returned pixel count is the size every icon is drawn at.
    const int iPixels = Utility::SetToolBarIconSize(pToolBar, iSize);
    for (const uButton& button : mButtons) {
        if (button.iItem == 0) {
            pToolBar->addSeparator();
            continue;
        }
        const QIcon icon = ButtonIcon(button, pToolBar, iPixels);
        if (icon.isNull()) continue;
        QAction* pAction = pToolBar->addAction(icon, ToolTip(button.sText));
        pAction->setData(button.iItem);
        pAction->setToolTip(ToolTip(button.sText));
        const int iItem = button.iItem;
        QObject::connect(pAction, &QAction::triggered, pAction, [iWindow, iItem] {
            EventHub::PostEvent(::EventMenu, iWindow, iItem, CtrlHeld() ? 1 : 0);
        });
    }
    return pToolBar;
}

// Skips windows without a toolbar or already at iSize. The icons are redrawn on the existing
// actions, so each button's enabled state is kept. Separators carry no data, so toInt gives 0 and
// the iItem==0 test skips them.
void SetToolBarSize(int iSize) {
    for (int iWindow : Windows()) {
        uWindowStart* pWindow = nullptr;
        if (!GetInstance(iWindow, &pWindow) || !pWindow->pToolBar || pWindow->iToolBarSize == iSize) continue;
        pWindow->iToolBarSize = iSize;
        const int iPixels = Utility::SetToolBarIconSize(pWindow->pToolBar, iSize);
        for (QAction* pAction : pWindow->pToolBar->actions()) {
            for (const uButton& button : mButtons) {
                if (button.iItem == 0 || button.iItem != pAction->data().toInt()) continue;
                const QIcon icon = ButtonIcon(button, pWindow->pToolBar, iPixels);
                if (!icon.isNull()) pAction->setIcon(icon);
            }
        }
        // The area shrinks or grows with the toolbar now, not at the next turn of the loop (the
        // toolbar's layout asks, then the window's); the children it shrank away from stay whole
        // inside it.
        for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Activating the frame's layout applies the new toolbar height before the children are
        // checked against the area.
        if (pWindow->pFrame && pWindow->pFrame->layout()) pWindow->pFrame->layout()->activate();
        // Any MDI child now reaching past the shrunken area is brought back inside.
        KeepChildrenInside(iWindow);
    }
}

namespace {

// "&Exit": with Ctrl the program ends at once, else every top-level window is asked to close.
void Exit(int iWindow, bool fCtrl) {
    // Before anything else runs: every request of every window and script ends, and nothing more
    // of them reaches an instrument, whatever the windows' closes do after.
    ChildWindow::EndRequests(0);
    InstrumentDefault::EndAllRequests();
    EventHub::PostEvent(fCtrl ? EventQuit : EventCloseAllWindows, iWindow);
}

} // namespace

// fMdiForm is 0, meaning the window opens separately, when the "Open separately" preference is on
// or Ctrl was held; otherwise it is 1. For example, with the preference off and Ctrl held,
// "SCPI-Command" opens a top-level window.
void EventMenu(int iWindow, int iItem, bool fCtrl) {
    uWindowStart* pWindow = nullptr;
    if (!GetInstance(iWindow, &pWindow)) return;
    const int fMdiForm = WindowOpenIndependent() || fCtrl ? 0 : 1;
    QMdiArea* pArea = pWindow->pMdiArea;
    switch (iItem) {
    case MenuNewWindow: EventHub::PostEvent(EventOpenMainWindow, iWindow); return;
    case MenuCloseWindow: Close(iWindow); return;
    case MenuNewScript: EventHub::PostEvent(EventOpenScriptWindow, iWindow); return;
    case MenuPreferences: OpenPreferences(iWindow, 0); return;
    case MenuExit: Exit(iWindow, fCtrl); return;
    case MenuSelect: OpenSelectDevice(iWindow, 1); return;
    case MenuDisconnect: CloseInstrument(iWindow); return;
    case MenuScpiCommand: OpenScpiCommand(iWindow, fMdiForm); return;
    case MenuScreenshot: OpenScreenshot(iWindow, fMdiForm); return;
    // These two item numbers end here, so they never reach Forward or a child.
    case 23:
    case 24: return;
    case MenuWaveform: OpenWaveform(iWindow, fMdiForm); return;
    case MenuOpenSeparately:
        // The check mark changes on this window's own bar, pMenu, even while an MDI child's menu
        // is shown.
        TogglePreference(pWindow->pMenu, iItem, "WindowOpenIndependent", WindowOpenIndependent(),
                         SetWindowOpenIndependent);
        return;
    case MenuDontCheckPosition:
        TogglePreference(pWindow->pMenu, iItem, "WindowDontCheckPosition", Main::WindowDontCheckPosition(),
                         Main::SetWindowDontCheckPosition);
        return;
    case MenuShowWindows: ShowSeparateChildren(iWindow); return;
    case MenuSaveWorkspace: WindowSaveWorkspace::Open(iWindow); return;
    case MenuDeleteWorkspace: WindowDeleteWorkspace::Open(iWindow); return;
    case MenuMaximize: MaximizeChild(iWindow); return;
    case MenuAdapt: AdaptChild(iWindow); return;
    case MenuCascade:
    case MenuTileVertically:
    case MenuTileHorizontally:
        // Cascading and tiling need an MDI area. Afterwards each MDI child gets EventSizeWindow so
        // it lays out at its new size.
        if (!pArea) return;
        if (iItem == MenuCascade) CascadeChildren(iWindow);
        else TileChildren(iWindow, iItem == MenuTileVertically);
        PostToMdiChildren(iWindow, EventSizeWindow);
        return;
    case MenuNext:
    case MenuPrevious:
        if (!pArea) return;
        // After switching, the newly current child is told it is active and is sized, as after
        // Cascade.
        if (iItem == MenuNext) pArea->activateNextSubWindow();
        else pArea->activatePreviousSubWindow();
        if (QMdiSubWindow* pActive = pArea->currentSubWindow()) {
            if (auto* pChild = qobject_cast<WindowFrame*>(pActive->widget())) {
                EventHub::PostEvent(EventActivateWindow, pChild->Window());
                EventHub::PostEvent(EventSizeWindow, pChild->Window());
            }
        }
        return;
    case MenuLog: WindowLog::Show(iWindow); return;
    case MenuAbout: WindowAbout::Open(iWindow); return;
    default:
        // Workspace items come from CreateMenuWorkspaces; the item number picks the workspace by
        // name.
        if (iItem >= MenuWorkspaceFirst && iItem <= MenuWorkspaceLast) {
            LoadWorkspace(iWindow, WorkspaceItemName(iWindow, iItem));
            return;
        }
        // Any other item, for example Copy or Save As, goes to the active child of this main
        // window.
        Forward(pWindow, iItem, fCtrl);
        return;
    }
}

// Handles the items a top-level child window shares with the main window, using that window's own
// bar for the check mark. It returns false for any other item so the caller can handle it.
bool TopLevelMenu(int iWindow, QMenuBar* pBar, int iItem, bool fCtrl) {
    switch (iItem) {
    case MenuNewScript: EventHub::PostEvent(EventOpenScriptWindow, iWindow); return true;
    case MenuExit: Exit(iWindow, fCtrl); return true;
    case MenuDontCheckPosition:
        TogglePreference(pBar, iItem, "WindowDontCheckPosition", Main::WindowDontCheckPosition(),
                         Main::SetWindowDontCheckPosition);
        return true;
    case MenuLog: WindowLog::Show(iWindow); return true;
    case MenuAbout: WindowAbout::Open(iWindow); return true;
    default: return false;
    }
}

// When iWindow is not a main window, only the Close Window part runs, and the last post is skipped
// because pWindow stays null. fSeparate is true when any child owned by this window is not MDI.
void UpdateMenuState(int iWindow) {
    uWindowStart* pWindow = nullptr;
    bool fSeparate = false;
    if (GetInstance(iWindow, &pWindow)) {
        for (const uChildWindow& child : Children()) {
            if (child.iOwner == iWindow && child.fMdi == 0) fSeparate = true;
        }
        auto setItem = [pWindow](int iItem, bool fEnabled, bool fButton) {
            SetMenuItemEnabled(pWindow->pMenu, iItem, fEnabled);
            if (!fButton || !pWindow->pToolBar) return;
            for (QAction* pAction : pWindow->pToolBar->actions()) {
                if (pAction->data().toInt() == iItem) pAction->setEnabled(fEnabled);
            }
        };
        if (pWindow->pMdiArea) {
            const bool fChildren = !pWindow->pMdiArea->subWindowList().isEmpty();
            // Enables every item number from MenuMaximize to MenuPrevious alike. Only numbers up
            // to MenuTileHorizontally also set a toolbar button, so Next and Previous stay
            // menu-only.
            for (int iItem = MenuMaximize; iItem <= MenuPrevious; ++iItem) {
                setItem(iItem, fChildren, iItem <= MenuTileHorizontally);
            }
        }
        // A lost instrument leaves Select enabled while still allowing Disconnect, which gives it
        // up through CloseInstrument.
        setItem(MenuSelect, !pWindow->info.fConnected, true);
        setItem(MenuDisconnect, pWindow->info.fConnected || pWindow->info.fLost, true);
        setItem(MenuShowWindows, fSeparate, true);
        // The connected model's capability flags: what it cannot do is not offered.
        const uInstrumentWindowInfo& info = pWindow->info;
        // Capabilities count only while connected; without an instrument, both items stay enabled.
        // For example, a connected model with bWaveform 0 disables Waveform in the menu and
        // toolbar, and its MDI children get 1.
        const bool fScreenshot = !info.fConnected || info.capabilities.bScreenshot != 0;
        const bool fWaveform = !info.fConnected || info.capabilities.bWaveform != 0;
        setItem(MenuScreenshot, fScreenshot, true);
        setItem(MenuWaveform, fWaveform, true);
        PostToMdiChildrenWith(iWindow, MenuScreenshot, !fScreenshot);
        PostToMdiChildrenWith(iWindow, MenuWaveform, !fWaveform);
    }
    // With a single top-level window left, "Close Window" is disabled in every main window and in
    // all their MDI children. The post runs even for an entry with no instance.
    const bool fOnlyOne = Main::CountTopLevelWindows() == 1;
    for (int iMain : Windows()) {
        uWindowStart* pOther = nullptr;
        if (GetInstance(iMain, &pOther)) SetMenuItemEnabled(pOther->pMenu, MenuCloseWindow, !fOnlyOne);
        PostToMdiChildrenWith(iMain, MenuCloseWindow, fOnlyOne);
    }
    if (pWindow) PostToMdiChildrenWith(iWindow, MenuShowWindows, !fSeparate);
}

// Replaces each main window's bar. pShownMenu is cleared before the old bar is deleted, so it
// never points at a freed bar and InstallMenu puts the new one up when the old was shown. MDI
// children, except Preferences and Waveform Viewer windows, rebuild their own menus, and the
// current MDI child is told again that it is active.
void RebuildMenus(int) {
    for (int iMain : Windows()) {
        uWindowStart* pWindow = nullptr;
        if (!GetInstance(iMain, &pWindow) || !pWindow->pMenu) continue;
        const bool fShown = pWindow->pShownMenu == pWindow->pMenu;
        QMenuBar* pOld = pWindow->pMenu;
        pWindow->pMenu = RecreateMenu(iMain);
        pWindow->pShownMenu = nullptr;
        delete pOld;
        if (fShown) InstallMenu(pWindow, pWindow->pMenu);
        UpdateMenuState(iMain);
        for (const uChildWindow& child : Children()) {
            if (child.iOwner != iMain || !child.fMdi || !ChildWindow::Find(child.iWindow)) continue;
            if (child.iKind == WindowKindPreferences || child.iKind == WindowKindWaveformViewer) continue;
            WindowKinds::UpdateMenus(child.iKind, child.iWindow);
        }
        if (pWindow->pMdiArea) {
            if (QMdiSubWindow* pActive = pWindow->pMdiArea->currentSubWindow()) {
                if (auto* pChild = qobject_cast<WindowFrame*>(pActive->widget())) {
                    EventHub::PostEvent(EventActivateWindow, pChild->Window());
                }
            }
        }
    }
}

} // namespace WindowStart
