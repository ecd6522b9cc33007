/*
 * Implements the part that the capture window kinds share. Open builds the frame, registers the
 * object by window number, reads preferences and builds the toolbar and gadgets. It then installs
 * hooks, event bindings and signal handlers, each capturing only the window number and looking the
 * object up through Find, so anything that arrives after closing does nothing. The gadgets, menu
 * items and hub events lead into virtual hooks that the derived kind supplies. Layout runs again
 * whenever the scroll area resizes. Closing writes the preferences, unregisters the object and
 * calls Forget last.
 */
#include "windows/capture/CaptureWindow.h"

#include "app/ChildWindow.h"
#include "app/Main.h"
#include "app/Window.h"
#include "app/WindowStart.h"
#include "common/Ini.h"
#include "common/TextRoutines.h"
#include "common/UtilityGui.h"
#include "common/WindowLog.h"
#include "icons/VectorIcon.h"
#include "platform/EventHub.h"
#include "platform/ProgramEvents.h"
#include "platform/WindowFrame.h"
#include "platform/WindowRegistry.h"
#include "windows/capture/OptionList.h"
#include "windows/capture/WindowTemplateFilename.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

namespace {

// The open capture windows of both kinds by window number (not owning: each kind owns its
// records); GUI thread only.
std::map<int, CaptureWindow*> mCaptureWindow;

// The width the widget's size hint asks for; the columns are sized from it so that each label
// shows whole.
int RequiredWidth(QWidget* pGadget) { return pGadget->sizeHint().width(); }

// Lays the window out again whenever its scroll area changes size (maximise, restore, resize).
class ResizeWatch : public QObject {
  public:
    ResizeWatch(int iWindow, QObject* pParent) : QObject(pParent), iWindow(iWindow) {}
    // Lays nothing out itself: it posts EventSizeWindow so Layout runs later through the hub, and
    // passes the event on unconsumed.
    bool eventFilter(QObject* pObject, QEvent* pEvent) override {
        if (pEvent->type() == QEvent::Resize) EventHub::PostEvent(EventSizeWindow, iWindow);
        return QObject::eventFilter(pObject, pEvent);
    }

  private:
    int iWindow;
};

// Keeps the folder invariant: "C:/data" becomes "C:/data/", "C:/data/" stays as it is, and an
// empty string stays empty.
std::string WithSlash(std::string sFolder) {
    if (!sFolder.empty() && sFolder.back() != '/') sFolder += '/';
    return sFolder;
}

} // namespace

// Only stores the kind; the window, its number and its registration exist only after Open
// succeeds.
CaptureWindow::CaptureWindow(uCaptureKind kind) : kind(std::move(kind)) {}

// Erases only an entry that still points to this object, so an object whose Open failed (iWindow
// still 0) leaves the map alone, and so does one already removed by Closing.
CaptureWindow::~CaptureWindow() {
    const auto it = mCaptureWindow.find(iWindow);
    if (it != mCaptureWindow.end() && it->second == this) mCaptureWindow.erase(it);
}

// Every deferred callback goes through this, so after Closing has erased the entry, each callback
// gets nullptr and returns.
CaptureWindow* CaptureWindow::Find(int iWindow) {
    const auto it = mCaptureWindow.find(iWindow);
    return it == mCaptureWindow.end() ? nullptr : it->second;
}

// Measures with the view's font, not the box's. Example: widest item 120 px and box 100 wide gives
// a list at least 130 wide; with a box 150 wide nothing changes.
void CaptureWindow::WidenDropDown(QComboBox* pBox) {
    const QFontMetrics metrics(pBox->view()->font());
    int iWidest = 0;
    for (int i = 0; i < pBox->count(); ++i) iWidest = std::max(iWidest, metrics.horizontalAdvance(pBox->itemText(i)));
    if (iWidest + 10 > pBox->width()) pBox->view()->setMinimumWidth(iWidest + 10);
}

// fMdi is set first because LoadPosition receives it and the toolbar and layout read it. With no
// stored position the kind's default size is kept.
int CaptureWindow::Open(int iMain, int iChild, const uInstrumentWindowInfo* pInfo) {
    fMdi = iChild != -1 ? 1 : 0;
    int x = Window::DefaultPosition, y = Window::DefaultPosition;
    int iWidth = kind.iWidth, iHeight = kind.iHeight, iState = Window::StateNormal;
    const bool fFound = Window::LoadPosition(kind.iKind, x, y, iWidth, iHeight, iState, fMdi);

    WindowFrame* pNew = ChildWindow::Begin(iMain, iChild, kind.iKind, QString::fromStdString(kind.sTitle));
    // Fails before anything is registered, so the caller can drop the object and the destructor
    // finds no entry.
    if (!pNew) return 0;
    pFrame = pNew;
    iWindow = pNew->Window();
    iMainWindow = iMain;
    // Must come before the hooks and bindings below, which reach the object only through this map.
    mCaptureWindow[iWindow] = this;
    QWidget* pOuter = pNew;
    // For an MDI child the sub-window, not the inner frame, is what gets sized and moved.
    if (QMdiSubWindow* pMdiFrame = ChildWindow::MdiFrame(iWindow)) pOuter = pMdiFrame;
    ChildWindow::ResizeNew(pOuter, fFound, iWidth, iHeight, true);
    // The stored place is used only when both coordinates are real positions.
    if (fFound && x != Window::DefaultPosition && y != Window::DefaultPosition) pOuter->move(x, y);
    if (pInfo) {
        info = *pInfo;
        // The main window's exchange buffers are its own.
        info.sendData.release();
        info.receiveData.release();
        // Only a connected instrument that the kind refuses is recorded; SayUnusable then reports
        // it on each read attempt.
        if (info.fConnected && !Usable(info)) sUnusableModel = info.sManufacturer + " " + info.sModel;
    }

    // Menu, toolbar and status bar come before the gadgets because BuildGadgets reads their
    // heights and the status label's font for the minimum size.
    pMenu = ChildWindow::BuildMenu(pNew);
    BuildToolBar();
    pStatusBar = pNew->statusBar();
    BuildGadgets();

    // Preferences: an empty string counts as missing.
    sTemplate = kind.sDefaultTemplate;
    // Template fallback chain: the kind's default, then "Default" of the template group, then
    // "TemplateFilename" of the window group. Without a config file the gadgets keep the values
    // BuildGadgets gave them.
    if (uIni* pIni = Main::ConfigIni()) {
        Ini::SelectSection(pIni, kind.sTemplateGroup);
        sTemplate = Ini::ReadString(pIni, "Default", kind.sDefaultTemplate);
        Ini::SelectSection(pIni, kind.sGroup);
        sTemplate = Ini::ReadString(pIni, "TemplateFilename", sTemplate);
        sFolder = Ini::ReadString(pIni, "Folder", "");
        sAutomaticFolder = Ini::ReadString(pIni, "FolderAutomatically", "");
        gadgets.pInterval->setText(QString::fromStdString(Ini::ReadString(pIni, "TimeAutomatically", "")));
        const std::int64_t iUnit = Ini::ReadInteger(pIni, "UnitAutomatically", 0);
        // An out-of-range stored index, such as 7 or -1, falls back to 0 (Milliseconds). A missing
        // key also reads as 0 and replaces the Seconds that BuildGadgets selected.
        gadgets.pUnit->setCurrentIndex(iUnit >= 0 && iUnit < gadgets.pUnit->count() ? static_cast<int>(iUnit) : 0);
        ReadPreferences(pIni);
    }
    Utility::AddGadgetToolTip(gadgets.pFilename, sTemplate, 0, "");
    Utility::AddGadgetToolTip(gadgets.pSelectFolder, sAutomaticFolder, 0, "");

    // The hooks capture the number, not the pointer. fnMenu returns false once the window is gone,
    // so the caller knows the item was not taken.
    ChildWindow::uHooks hooks;
    const int iSelf = iWindow;
    hooks.fnMenu = [iSelf](int iItem, bool fCtrl) {
        CaptureWindow* p = Find(iSelf);
        if (p) p->HandleMenu(iItem, fCtrl);
        return p != nullptr;
    };
    hooks.fnLayout = [iSelf] {
        if (CaptureWindow* p = Find(iSelf)) p->Layout();
    };
    hooks.fnClosing = [iSelf] {
        if (CaptureWindow* p = Find(iSelf)) p->Closing();
    };
    hooks.fnEndRequests = [iSelf] {
        if (CaptureWindow* p = Find(iSelf)) p->EndRequests();
    };
    ChildWindow::Install(pNew, std::move(hooks));
    // The shared bindings come first, then the kind's own. Escape is taken at once, so the new
    // window owns the key before its first activation.
    Bind();
    BindKind();
    InstallEscape();
    UpdateTitle();
    UpdateWindowIcon();
    UpdateMenuState();
    Utility::EnableSmartRefresh(pNew);
    // The window is maximised or minimised only once it is fully built, and only when a state was
    // stored.
    if (fFound && iState == Window::StateMaximized) pOuter->showMaximized();
    else if (fFound && iState == Window::StateMinimized) pOuter->showMinimized();
    // Lets Layout run once the frame has its real geometry, instead of using the sizes that exist
    // during construction.
    EventHub::PostEvent(EventSizeWindow, iWindow);
    // For an MDI child this hands the menu bar to the main window and reclaims Escape through the
    // EventActivateWindow binding.
    if (fMdi) EventHub::PostEvent(EventActivateWindow, iWindow);
    Opened();
    return iWindow;
}

// Delegates to ChildWindow; the shared closing steps are reached through the fnClosing hook
// installed in Open.
void CaptureWindow::Close(int iClosingOwnerWindow) { ChildWindow::Close(iWindow, iClosingOwnerWindow); }

// Rebuilds the menu bar, then reapplies the enabled states, which a fresh menu would otherwise
// lose. Always returns 0.
int CaptureWindow::UpdateMenus() {
    pMenu = ChildWindow::BuildMenu(pFrame);
    UpdateMenuState();
    return 0;
}

// The pixmap's device pixel ratio is set to the bar's, so an icon drawn at iPixels is not scaled
// again on high-density screens. The item is stored as data so ToolButton can find the action
// again.
QAction* CaptureWindow::AddToolButton(QToolBar* pBar, int iItem, const QImage& image, const QString& sTip,
                                      bool fCheckable) {
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(pBar->devicePixelRatioF());
    QAction* pAction = pBar->addAction(QIcon(pixmap), sTip);
    pAction->setData(iItem);
    pAction->setToolTip(sTip);
    pAction->setCheckable(fCheckable);
    const int iSelf = iWindow;
    // Posts EventMenu instead of calling HandleMenu, so the click takes the same path as a menu
    // item. Using pAction as the context object drops the connection when the action is destroyed.
    QObject::connect(pAction, &QAction::triggered, pAction,
                     [iSelf, iItem] { EventHub::PostEvent(EventMenu, iSelf, iItem); });
    return pAction;
}

// A linear search over the toolbar actions, skipping separators. Gives nullptr when there is no
// toolbar or no button for the item.
QAction* CaptureWindow::ToolButton(int iItem) const {
    if (!pToolBar) return nullptr;
    for (QAction* pAction : pToolBar->actions()) {
        if (!pAction->isSeparator() && pAction->data().toInt() == iItem) return pAction;
    }
    return nullptr;
}

void CaptureWindow::BuildToolBarButtons(QToolBar* pBar, int iPixels) {
    AddToolButton(pBar, WindowStart::MenuSaveAs, VectorIcon::IconSaveAs(iPixels), "&Save As...");
    pBar->addSeparator();
    AddToolButton(pBar, WindowStart::MenuCopy, VectorIcon::IconCopy(iPixels), "&Copy");
    pBar->addSeparator();
    AddToolButton(pBar, WindowStart::MenuFullscreen, VectorIcon::IconFullscreen(iPixels), "&Fullscreen");
    // Only a separate window gets "Show Main Window"; an MDI child already sits inside the main
    // window.
    if (!fMdi) {
        AddToolButton(pBar, WindowStart::MenuShowMainWindow, VectorIcon::IconShowWindows(iPixels),
                      "Show &Main Window");
    }
}

void CaptureWindow::BuildToolBar() {
    int iSize = 1;
    if (uIni* pIni = Main::ConfigIni()) {
        Ini::SelectSection(pIni, "General");
        // ToolBarLarge selects size 2, otherwise 1; SetToolBarIconSize turns that into the pixel
        // size the icons are drawn at.
        iSize = Ini::ReadBool(pIni, "ToolBarLarge", 0) != 0 ? 2 : 1;
    }
    QToolBar* pBar = pFrame->addToolBar("Toolbar");
    pBar->setMovable(false);
    pBar->setFloatable(false);
    pToolBar = pBar;
    BuildToolBarButtons(pBar, Utility::SetToolBarIconSize(pBar, iSize));
}

// The default hooks add nothing: BuildTab returns iTop, so the minimum height ends below the
// settings column.
int CaptureWindow::BuildTab(QWidget*, int iTop, int) { return iTop; }
void CaptureWindow::LayoutTab(int, int) {}
void CaptureWindow::ReadPreferences(uIni*) {}
void CaptureWindow::WritePreferences(uIni*) {}

void CaptureWindow::BuildGadgets() {
    uCaptureGadgets& g = gadgets;
    g.pScrollArea = new QScrollArea(pFrame);
    g.pScrollArea->setFrameShape(QFrame::NoFrame);
    // The scroll area does not resize the inner widget; Layout sizes it, so scroll bars appear
    // once the area is smaller than the minimum.
    g.pScrollArea->setWidgetResizable(false);
    int iLines = Utility::GetWheelScrollLines();
    // A wheel setting below 1 falls back to 3 lines. Example: 3 lines times a font size of 9 gives
    // a 27 px scroll step.
    if (iLines < 1) iLines = 3;
    const int iStep = iLines * Utility::GetSystemFontSize(9);
    g.pScrollArea->verticalScrollBar()->setSingleStep(iStep);
    g.pScrollArea->horizontalScrollBar()->setSingleStep(iStep);
    g.pInner = new QWidget;
    g.pInner->resize(kind.iWidth, kind.iHeight);
    g.pPanel = new QTabWidget(g.pInner);
    g.pPanel->move(2, 10);
    g.pMainTab = new QWidget;
    g.pOptionsTab = new QWidget;
    g.pPanel->addTab(g.pMainTab, QString::fromStdString(kind.sTitle));
    g.pPanel->addTab(g.pOptionsTab, "Options");
    QWidget* pTab = g.pMainTab;

    // The button column.
    g.pRead = new QPushButton(QString::fromStdString(kind.sReadButton), pTab);
    g.pCancel = new QPushButton("Cancel", pTab);
    g.pShow = new QPushButton("Show...", pTab);
    Utility::AddGadgetToolTip(g.pShow, "Press and hold the Ctrl key to open the window separately.", 0, "");
    g.pSave = new QPushButton("Save...", pTab);
    g.pFilename = new QPushButton("Filename...", pTab);
    QPushButton* buttons[] = {g.pRead, g.pCancel, g.pShow, g.pSave, g.pFilename};
    iButtonColumn = MinButtonWidth;
    // The column is the widest button hint plus 10, but at least 90. Example: hints 70, 60, 75, 68
    // and 88 give 98.
    for (QPushButton* p : buttons) iButtonColumn = std::max(iButtonColumn, RequiredWidth(p) + 10);
    int y = 10;
    // Rows start at y 10, 45, 80, 115 and 150, so y is 185 after the loop.
    for (QPushButton* p : buttons) {
        p->setGeometry(10, y, iButtonColumn, RowHeight);
        y += RowHeight + RowGap;
    }
    // 185 - 10 - 10 = 165, which is five rows of 25 plus four gaps of 10; the separator spans
    // exactly the button rows.
    const int iColumnHeight = y - RowGap - 10;
    g.pSeparator = new QFrame(pTab);
    g.pSeparator->setFrameShape(QFrame::VLine);
    g.pSeparator->setFrameShadow(QFrame::Sunken);
    // The separator sits 12 px right of the button column (10 margin plus column), and the
    // settings column starts 11 px past its right edge.
    g.pSeparator->setGeometry(iButtonColumn + 22, 10, 2, iColumnHeight);

    // The settings column.
    g.pAutomatic = new QCheckBox("Automatically", pTab);
    g.pInterval = new QLineEdit("5", pTab);
    g.pUnit = new QComboBox(pTab);
    const char* units[] = {"Milliseconds", "Seconds", "Minutes", "Hours"};
    // Each unit's index is stored as its data; the index is what Closing saves and Open restores.
    for (int i = 0; i < 4; ++i) g.pUnit->addItem(units[i], i);
    g.pUnit->setCurrentIndex(1);
    g.pSaveToFolder = new QCheckBox("Save to folder", pTab);
    g.pSelectFolder = new QPushButton("Select folder...", pTab);
    iSettingsColumn = std::max(MinButtonWidth, RequiredWidth(g.pSelectFolder) + 10);
    QWidget* settings[] = {g.pAutomatic, g.pInterval, g.pUnit, g.pSaveToFolder, g.pSelectFolder};
    for (QWidget* p : settings) iSettingsColumn = std::max(iSettingsColumn, RequiredWidth(p));
    const int xSettings = iButtonColumn + 35;
    y = 10;
    for (QWidget* p : settings) {
        p->setGeometry(xSettings, y, iSettingsColumn, RowHeight);
        y += RowHeight + RowGap;
    }
    WidenDropDown(g.pUnit);

    // The settings column ends at iButtonColumn + 35 + iSettingsColumn; this sum adds a 20 px
    // right margin to that. Example: 98 and 110 give 263.
    iMinimumWidth = iButtonColumn + 10 + iSettingsColumn + 45;
    // The kind's gadgets start below the settings rows; with five rows that is y 185.
    const int iBottom = BuildTab(pTab, y, iMinimumWidth - 20);
    // A control of the kind that its text makes wider than the columns widens the window, and
    // so does the longest status line of a transfer: both show whole.
    for (QWidget* p : pTab->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Each direct child's right edge plus a 20 px margin may raise the minimum, including the
        // gadgets that BuildTab added.
        iMinimumWidth = std::max(iMinimumWidth, p->geometry().right() + 1 + 20);
    }
    if (QLabel* pStatus = Utility::StatusLabel(pStatusBar)) {
        const QString sLongest = "Data received, bytes: 100,000,000 - (100,000 ms total)";
        iMinimumWidth = std::max(iMinimumWidth, pStatus->fontMetrics().horizontalAdvance(sLongest) + StatusMargin);
    }
    // For an MDI child the menu bar is not counted, since it is handed to the main window on
    // activation.
    const int iMenu = fMdi || !pMenu ? 0 : pMenu->sizeHint().height();
    const int iTool = pToolBar ? pToolBar->sizeHint().height() : 0;
    const int iStatus = pFrame->statusBar()->sizeHint().height();
    iMinimumHeight = iMenu + iTool + iStatus + ContentHeight(iBottom);

    g.pOptionList = new OptionList(iWindow, QString::fromStdString(kind.sOptionsColumn), g.pOptionsTab);
    // A placeholder geometry; Layout resizes the list to the tab's item area.
    g.pOptionList->setGeometry(10, 10, iMinimumWidth + iSettingsColumn, 100);

    pFrame->setCentralWidget(g.pScrollArea);
    g.pScrollArea->setWidget(g.pInner);
    // The watcher is parented to the scroll area, so it is deleted with it.
    g.pScrollArea->installEventFilter(new ResizeWatch(iWindow, g.pScrollArea));
    pFrame->setMinimumSize(iMinimumWidth, iMinimumHeight);
    if (QMdiSubWindow* pMdiFrame = ChildWindow::MdiFrame(iWindow)) {
        // expandedTo takes the larger value per dimension, so the sub-window never shrinks below
        // either its own hint or the frame's minimum.
        pMdiFrame->setMinimumSize(pMdiFrame->minimumSizeHint().expandedTo(QSize(iMinimumWidth, iMinimumHeight)));
    }

    // The gadgets' handlers; each looks its window up first.
    const int iSelf = iWindow;
    // Wraps a handler so that it ignores the signal's arguments and does nothing once the window
    // number is no longer registered.
    auto with = [iSelf](auto fn) {
        return [iSelf, fn](auto&&...) {
            if (CaptureWindow* p = Find(iSelf)) fn(*p);
        };
    };
    // For a refused model the button only shows the status message and starts no read.
    QObject::connect(g.pRead, &QPushButton::clicked, g.pRead, with([](CaptureWindow& w) {
                         if (!w.SayUnusable()) w.StartReading();
                     }));
    QObject::connect(g.pCancel, &QPushButton::clicked, g.pCancel, with([](CaptureWindow& w) { w.Cancel(); }));
    QObject::connect(g.pShow, &QPushButton::clicked, g.pShow, with([](CaptureWindow& w) { w.OpenViewer(); }));
    QObject::connect(g.pSave, &QPushButton::clicked, g.pSave, with([](CaptureWindow& w) { w.Save(); }));
    QObject::connect(g.pFilename, &QPushButton::clicked, g.pFilename, with([](CaptureWindow& w) {
                         WindowTemplateFilename::Open(w.iWindow, w.kind.iKind, w.sTemplate);
                     }));
    // The check boxes are mirrored into fields that the kinds read; UntickAutomatic sets the field
    // itself because setChecked does not emit clicked.
    QObject::connect(g.pAutomatic, &QCheckBox::clicked, g.pAutomatic,
                     with([](CaptureWindow& w) { w.fAutomaticChecked = w.gadgets.pAutomatic->isChecked(); }));
    QObject::connect(g.pSaveToFolder, &QCheckBox::clicked, g.pSaveToFolder,
                     with([](CaptureWindow& w) { w.fSaveAutomatically = w.gadgets.pSaveToFolder->isChecked(); }));
    QObject::connect(g.pSelectFolder, &QPushButton::clicked, g.pSelectFolder,
                     with([](CaptureWindow& w) { w.SelectFolder(); }));
}

void CaptureWindow::Layout() {
    uCaptureGadgets& g = gadgets;
    // Layout can be posted before the gadgets exist or after they are gone; it then does nothing.
    if (!g.pScrollArea || !g.pPanel || !g.pInner) return;
    // The scroll area is the window's inner area less menu, toolbar and status bar.
    const int W = std::max(1, g.pScrollArea->width());
    const int H = std::max(1, g.pScrollArea->height());
    // Example: a scroll area 300 wide with a minimum of 263 gives a panel 298 wide. At 200 wide
    // the panel stays 261 and the inner widget 263, so a horizontal scroll bar appears.
    const int iPanelWidth = std::max(W, iMinimumWidth) - 2;
    const int iPanelHeight = std::max(1, H - 10);
    // The item area of a tab: the panel less its tab bar and frame (the pages are laid out
    // only when the panel is shown, so they are not asked).
    const int iFrame = g.pPanel->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, g.pPanel) * 2;
    const int iItemWidth = std::max(1, iPanelWidth - iFrame);
    int iItemHeight = std::max(1, iPanelHeight - g.pPanel->tabBar()->sizeHint().height() - iFrame);
    LayoutTab(iItemWidth, iItemHeight);
    // The option list fills the item area less a 10 px margin on each side, but never less than 1
    // px.
    if (g.pOptionList) g.pOptionList->setGeometry(10, 10, std::max(1, iItemWidth - 20), std::max(1, iItemHeight - 20));
    const int iOptionsBottom = g.pOptionList ? g.pOptionList->geometry().bottom() + 1 : 0;
    const int iInnerWidth = std::max(W, iMinimumWidth);
    // The inner area is at least as high as the scroll area, and taller when the option list
    // reaches below it.
    const int iInnerHeight = std::max(H, iOptionsBottom + 10);
    g.pPanel->setGeometry(2, 10, iPanelWidth, iPanelHeight);
    g.pInner->resize(iInnerWidth, iInnerHeight);
}

void CaptureWindow::Bind() {
    const int iSelf = iWindow;
    using EventHub::uEvent;
    auto with = [iSelf](auto fn) {
        return [iSelf, fn](const uEvent& e) {
            if (CaptureWindow* p = Find(iSelf)) fn(*p, e);
        };
    };
    // Only MDI children react. The menu bar pointer travels in an integer parameter to the main
    // window, and this window takes Escape back.
    EventHub::Bind(EventActivateWindow, iSelf, with([](CaptureWindow& w, const uEvent&) {
                       if (!w.fMdi) return;
                       EventHub::PostEvent(EventChildActivated, w.iMainWindow,
                                           reinterpret_cast<std::intptr_t>(w.pFrame->menuBar()), w.iWindow);
                       w.InstallEscape();
                   }));
    EventHub::Bind(EventInstrumentConnected, iSelf, with([](CaptureWindow& w, const uEvent& e) {
                       w.OnInstrumentConnected(e.pData.Get<uInstrumentWindowInfo>());
                   }));
    EventHub::Bind(EventInstrumentDisconnected, iSelf,
                   with([](CaptureWindow& w, const uEvent& e) { w.OnInstrumentDisconnected(e.iType, e.iObject == 1); }));
    EventHub::Bind(EventLinkViewer, iSelf, with([](CaptureWindow& w, const uEvent& e) { w.LinkViewer(e); }));
    EventHub::Bind(EventViewerSync, iSelf, with([](CaptureWindow& w, const uEvent& e) {
                       const uViewerSync* pSync = e.pData.Get<uViewerSync>();
                       // A missing payload still reaches the hook, as a default-constructed
                       // record.
                       w.ViewerSynced(pSync ? *pSync : uViewerSync{});
                   }));
    EventHub::Bind(EventTemplateChosen, iSelf, with([](CaptureWindow& w, const uEvent& e) {
                       if (const std::string* pText = e.pData.Get<std::string>()) w.OnTemplateChosen(*pText);
                   }));
    EventHub::Bind(EventGadget, iSelf, with([](CaptureWindow& w, const uEvent& e) {
                       // Only this kind's option list event is taken, and the pending state is
                       // collected after the kind has read the check marks.
                       if (e.iObject == GadgetOptionList && e.iType == w.kind.iOptionsEvent) {
                           w.OptionsChanged();
                           if (w.gadgets.pOptionList) w.gadgets.pOptionList->TakePending();
                       }
                   }));
    if (fMdi) {
        QMdiSubWindow* pMdiFrame = ChildWindow::MdiFrame(iSelf);
        if (pMdiFrame && pMdiFrame->mdiArea()) {
            QObject::connect(pMdiFrame->mdiArea(), &QMdiArea::subWindowActivated, pFrame,
                             [iSelf, pMdiFrame](QMdiSubWindow* pActive) {
                                 CaptureWindow* p = Find(iSelf);
                                 if (!p) return;
                                 // The main window's Escape belongs to its active child alone:
                                 // two would make the key ambiguous, and neither would act.
                                 if (pActive && pActive == pMdiFrame) p->InstallEscape();
                                 else if (pActive) delete p->pEscape;
                             });
        }
    }
}

// Escape posts item 267: on a separate window its own shortcut; for an MDI child the main
// window's, which the active child takes over each time it is activated.
void CaptureWindow::InstallEscape() {
    // A separate window hosts its own shortcut; an MDI child uses the main window's frame and
    // gives up when that frame does not exist.
    QWidget* pHost = pFrame;
    if (fMdi) {
        WindowStart::uWindowStart* pMain = nullptr;
        if (!WindowStart::GetInstance(iMainWindow, &pMain) || !pMain->pFrame) return;
        pHost = pMain->pFrame;
    }
    // Already holding the key on this host: nothing to do, which keeps repeated activation cheap.
    if (pEscape && pEscape->parent() == pHost) return;
    // One Escape per host: the last activated capture window of any kind takes it.
    for (QShortcut* pOther : pHost->findChildren<QShortcut*>(Qt::FindDirectChildrenOnly)) {
        if (pOther->key() == QKeySequence(Qt::Key_Escape)) delete pOther;
    }
    // Removes a shortcut left on another host. If the loop has already deleted it, the QPointer is
    // null and this deletes nothing.
    delete pEscape;
    auto* pShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), pHost);
    pShortcut->setObjectName(QString::fromStdString(kind.sEscapeName));
    // WindowShortcut makes the key act only while the host's window is active.
    pShortcut->setContext(Qt::WindowShortcut);
    const int iSelf = iWindow;
    QObject::connect(pShortcut, &QShortcut::activated, pShortcut,
                     [iSelf] { EventHub::PostEvent(EventMenu, iSelf, MenuEscape); });
    pEscape = pShortcut;
}

void CaptureWindow::HandleMenu(int iItem, bool fCtrl) {
    switch (iItem) {
    case WindowStart::MenuShow: OpenViewer(); return;
    case WindowStart::MenuFullscreen:
        // Fullscreen is forwarded only while the linked viewer still exists.
        if (iViewer != 0 && ChildWindow::Find(iViewer)) EventHub::PostEvent(EventViewerFullscreen, iViewer);
        return;
    case WindowStart::MenuOpenSeparately:
        // Both settings items only show the check marks of global settings that they read.
        WindowStart::SetMenuItemChecked(pMenu, iItem, WindowStart::WindowOpenIndependent());
        return;
    case WindowStart::MenuDontCheckPosition:
        WindowStart::SetMenuItemChecked(pMenu, iItem, Main::WindowDontCheckPosition());
        return;
    case MenuEscape:
        // Escape goes through the Cancel button, so it takes the same handler as a click.
        if (gadgets.pCancel) gadgets.pCancel->click();
        return;
    case WindowStart::MenuSaveAs:
        // The kind's MenuCommand gets the first chance; the default returns false for Save As, so
        // Save runs.
        if (!MenuCommand(iItem, fCtrl)) Save();
        return;
    default: MenuCommand(iItem, fCtrl); return;
    }
}

// The default takes only Copy, which it accepts without acting on it; every other item is reported
// as unknown.
bool CaptureWindow::MenuCommand(int iItem, bool) { return iItem == WindowStart::MenuCopy; }

void CaptureWindow::Closing() {
    // Work stops first, while the gadgets and info still exist. Forget comes last because it
    // deletes this object, so no member may be touched after it.
    StopForClose();
    delete pEscape;
    WindowRegistry::StopTimer(iWindow, OptionList::TimerOptions);
    if (uIni* pIni = Main::ConfigIni()) {
        Ini::SelectSection(pIni, kind.sGroup);
        Ini::WriteString(pIni, "TemplateFilename", sTemplate);
        Ini::WriteString(pIni, "Folder", sFolder);
        Ini::WriteString(pIni, "FolderAutomatically", sAutomaticFolder);
        Ini::WriteString(pIni, "TimeAutomatically", gadgets.pInterval ? gadgets.pInterval->text().toStdString() : "");
        Ini::WriteNumberAs(pIni, "UnitAutomatically", gadgets.pUnit ? gadgets.pUnit->currentIndex() : 0, 0);
        WritePreferences(pIni);
    }
    info.sendData.release();
    info.receiveData.release();
    // From here on Find returns nullptr for this number, so queued events and signals for the
    // window do nothing.
    mCaptureWindow.erase(iWindow);
    Forget();
}

void CaptureWindow::SetStatus(const std::string& sText) {
    Utility::SetStatusText(pStatusBar, sText);
}

std::string CaptureWindow::Status() const {
    // Empty when the status bar has no label.
    QLabel* pText = Utility::StatusLabel(pStatusBar);
    return pText ? pText->text().toStdString() : std::string();
}

void CaptureWindow::DisableGadgets(bool fDisable) {
    // Only direct children of the two tabs are switched, so the kind's gadgets added directly to a
    // tab are covered too. "Cancel" and "Show..." always stay usable so a running task can be
    // stopped.
    for (QWidget* pTab : {gadgets.pMainTab.data(), gadgets.pOptionsTab.data()}) {
        if (!pTab) continue;
        for (QWidget* p : pTab->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (p == gadgets.pCancel || p == gadgets.pShow) continue;
            p->setEnabled(!fDisable);
        }
    }
    WindowStart::SetMenuItemEnabled(pMenu, WindowStart::MenuSaveAs, !fDisable);
    if (QAction* p = ToolButton(WindowStart::MenuSaveAs)) p->setEnabled(!fDisable);
}

void CaptureWindow::UpdateMenuState() {
    if (pMenu) {
        if (fMdi) {
            // Select and Disconnect are handled here only for MDI children. Fullscreen needs a
            // linked viewer whose link flag is 0.
            WindowStart::SetMenuItemEnabled(pMenu, WindowStart::MenuSelect, !info.fConnected);
            WindowStart::SetMenuItemEnabled(pMenu, WindowStart::MenuDisconnect, TakesRequests(info));
        }
        WindowStart::SetMenuItemEnabled(pMenu, WindowStart::MenuFullscreen, iViewer != 0 && iViewerFlag == 0);
    }
    if (QAction* p = ToolButton(WindowStart::MenuFullscreen)) p->setEnabled(iViewer != 0 && iViewerFlag == 0);
}

void CaptureWindow::UpdateTitle() {
    if (!pFrame) return;
    std::string sText = kind.sTitle;
    // Examples: "Waveform (disconnected)", or "Waveform - " plus the model for a separate window;
    // an MDI child shows no model.
    if (!TakesRequests(info)) sText += " (disconnected)";
    else if (!fMdi) sText += " - " + info.sModel;
    const QString s = QString::fromStdString(sText);
    pFrame->setWindowTitle(s);
    if (QMdiSubWindow* pMdiFrame = ChildWindow::MdiFrame(iWindow)) pMdiFrame->setWindowTitle(s);
}

void CaptureWindow::UpdateWindowIcon() {
    if (pFrame) Utility::SetWindowIcon(pFrame, fMdi, &info.icon);
}

void CaptureWindow::OpenViewer() {
    // The main window opens or finds the viewer; the link comes back later through
    // EventLinkViewer.
    EventHub::PostEvent(EventOpenViewer, iMainWindow, kind.iViewerKind, fMdi, ChildWindow::Data(iWindow));
    UpdateMenuState();
}

// The default record carries only the window number, with zeros in the other fields.
uViewerSync CaptureWindow::SyncRecord() const { return uViewerSync{iWindow, 0, 0, 0}; }

void CaptureWindow::PostViewerSync() {
    // Sends nothing when no viewer is linked or the linked one has closed.
    if (iViewer == 0 || !ChildWindow::Find(iViewer)) return;
    EventHub::PostEvent(EventViewerSync, iViewer, 0, 0, EventHub::Payload::Of<uViewerSync>(SyncRecord()));
}

void CaptureWindow::ViewerSynced(const uViewerSync&) { UpdateMenuState(); }

void CaptureWindow::LinkViewer(const EventHub::uEvent& event) {
    // The event's object is the viewer's number and its type the link flag; a number of 0 unlinks
    // the viewer.
    iViewer = static_cast<int>(event.iObject);
    iViewerFlag = event.iType;
    if (iViewer != 0) PostViewerSync();
    UpdateMenuState();
}

void CaptureWindow::PostOptionsEvent() {
    // Posted to this window itself; the EventGadget binding in Bind receives it later.
    EventHub::PostEvent(EventGadget, iWindow, GadgetOptionList, kind.iOptionsEvent);
}

void CaptureWindow::SetOptionsTitle(bool fStar) {
    // Tab 1 is the "Options" tab added in BuildGadgets.
    if (gadgets.pPanel) gadgets.pPanel->setTabText(1, fStar ? "Options *" : "Options");
}

// Example: model "X" gives "X - ".
std::string CaptureWindow::Prefix() const { return info.sModel + " - "; }

void CaptureWindow::MessageRequester(const std::string& sText) {
    QMessageBox box(QMessageBox::Critical, pFrame ? pFrame->windowTitle() : QString(), QString::fromStdString(sText),
                    QMessageBox::Ok, pFrame);
    box.exec();
}

std::string CaptureWindow::FolderRequester(const std::string& sStart) {
    QFileDialog dialog(pFrame.data(), "Select folder", QString::fromStdString(sStart));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A cancelled dialog or an empty selection gives an empty string; otherwise the path ends with
    // "/".
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return WithSlash(dialog.selectedFiles().front().toStdString());
}

void CaptureWindow::SelectFolder() {
    const std::string sChosen = FolderRequester(sAutomaticFolder);
    // Cancelling keeps the previous folder and its tooltip.
    if (sChosen.empty()) return;
    sAutomaticFolder = sChosen;
    Utility::AddGadgetToolTip(gadgets.pSelectFolder, sAutomaticFolder, 0, "");
}

void CaptureWindow::WritePreference(const std::string& sKey, const std::string& sValue) {
    if (uIni* pIni = Main::ConfigIni()) {
        // The section is selected on every write, since other code may have selected another
        // section.
        Ini::SelectSection(pIni, kind.sGroup);
        Ini::WriteString(pIni, sKey, sValue);
    }
}

void CaptureWindow::OnTemplateChosen(const std::string& sText) {
    sTemplate = sText;
    // The template is saved at once, not only when the window closes.
    WritePreference("TemplateFilename", sTemplate);
    if (gadgets.pFilename) Utility::AddGadgetToolTip(gadgets.pFilename, sTemplate, 0, "");
}

void CaptureWindow::UntickAutomatic(const std::string& sText) {
    if (gadgets.pAutomatic) gadgets.pAutomatic->setChecked(false);
    fAutomaticChecked = false;
    SetStatus(sText);
}

void CaptureWindow::InstrumentConnected(bool) {}

bool CaptureWindow::SayUnusable() {
    if (sUnusableModel.empty()) return false;
    std::string sWhat = kind.sReadButton;
    // The button label is lowercased byte by byte, e.g. "Waveform" becomes "waveform".
    std::transform(sWhat.begin(), sWhat.end(), sWhat.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // An instrument without a maker (no identification, and no model the user gave) is named by
    // its place.
    SetStatus("This program cannot read a " + sWhat + " from the " + Utility::TrimCharactersLeft(sUnusableModel, " ") +
              ".");
    return true;
}

void CaptureWindow::OnInstrumentConnected(const uInstrumentWindowInfo* pInfo) {
    info.sendData.release();
    info.receiveData.release();
    // A lost instrument that a request opened again: the status line tells how that request
    // went (a read under way, or its result), and keeps it.
    const bool fRegained = info.fLost && pInfo && pInfo->pInstrument == info.pInstrument;
    // A null pInfo keeps the current record and only checks it again.
    if (pInfo) {
        info = *pInfo;
        info.sendData.release();
        info.receiveData.release();
    }
    const bool fUsable = Usable(info);
    // A refused model is recorded only while connected and is then treated as disconnected; title,
    // icon and menu states are not refreshed in that case.
    sUnusableModel = !fUsable && info.fConnected ? info.sManufacturer + " " + info.sModel : "";
    if (!fUsable) {
        info.fConnected = false;
    } else {
        UpdateMenuState();
        UpdateTitle();
        UpdateWindowIcon();
        // The status line is cleared on a fresh connection but kept when a lost instrument was
        // regained.
        if (!fRegained) SetStatus("");
    }
    InstrumentConnected(fUsable);
}

void CaptureWindow::OnInstrumentDisconnected(std::intptr_t iObject, bool fLost) {
    // Events for any other instrument are ignored; the instrument is identified by its pointer
    // value.
    if (!info.pInstrument || reinterpret_cast<std::intptr_t>(info.pInstrument.get()) != iObject) return;
    if (fLost) {
        // The connection went away: the window keeps the instrument, whose worker tries to open
        // it at the next request; a task under way still reports.
        info.fConnected = false;
        info.fLost = true;
        InstrumentDisconnected();
        UpdateTitle();
        UpdateMenuState();
        return;
    }
    // A deliberate disconnect drops the instrument and its protocol and clears the refused-model
    // record.
    info.fLost = false;
    sUnusableModel.clear();
    info.pInstrument.reset();
    info.fConnected = false;
    info.eProtocol = eProtocol{};
    InstrumentDisconnected();
    // A connection that went away takes the cancel task's result with it, which would have
    // freed the gadgets; without an instrument nothing can run.
    DisableGadgets(false);
    UpdateTitle();
    UpdateMenuState();
    UpdateWindowIcon();
}
