/*
 * Screenshot viewer windows: each open viewer is a record in a map keyed by window number, built
 * through ViewerFrame and bound to EventHub's new-screenshot event. OnNewScreenshot copies the
 * delivered image and updates the count and arrival time. It then either lays the window out again
 * and clears it, or only redraws. Draw paints the image centred on the canvas surface, fitted to
 * it when fScale is set. Menu commands and hooks find the record again by window number each time,
 * so nothing runs for a viewer once fnClosing has erased it. Scale toggles are posted to a partner
 * viewer as a uViewerSync.
 */
#include "windows/capture/WindowScreenshotViewer.h"

#include "app/ChildWindow.h"
#include "app/InstrumentWindowInfo.h"
#include "app/Main.h"
#include "app/Window.h"
#include "app/WindowKinds.h"
#include "app/WindowStart.h"
#include "common/ImagePluginGdiPlus.h"
#include "common/Ini.h"
#include "common/UtilityGui.h"
#include "common/WindowLog.h"
#include "platform/EventHub.h"
#include "platform/ProgramEvents.h"
#include "platform/WindowFrame.h"
#include "windows/capture/ScreenshotImages.h"
#include "windows/capture/Template.h"
#include "windows/capture/ViewerSync.h"

#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPointer>

#include <cmath>
#include <map>
#include <memory>
#include <string>

namespace WindowScreenshotViewer {
namespace {

using ViewerFrame::uViewer;

// The open viewers by window number; GUI thread only.
std::map<int, std::unique_ptr<uWindowScreenshotViewer>> mWindowScreenshotViewer;
// Incremented before each Build and passed as the new viewer's creation number, so the first
// viewer gets 1; it is never reset.
std::int64_t iCreationCounter = 0;

const char* const MessageNoImage = "The data could not be converted into an image.";
const char* const MessageNoData = "The data is not available, 0 bytes.";

// Returns null for a number with no open viewer; callers look up again after anything that can
// close the window.
uWindowScreenshotViewer* Lookup(int iWindow) {
    const auto it = mWindowScreenshotViewer.find(iWindow);
    return it == mWindowScreenshotViewer.end() ? nullptr : it->second.get();
}

// Device pixels to logical pixels, rounded half away from zero: 1920 at ratio 1.5 gives 1280, 1001
// at ratio 2 gives 501.
int Logical(int iPixels, double dRatio) { return static_cast<int>(std::lround(iPixels / dRatio)); }

// Shows the message in the status bar and logs it with the model in front.
void Fail(uWindowScreenshotViewer& r, const std::string& sMessage) {
    ViewerFrame::SetStatus(r.viewer, QString::fromStdString(sMessage));
    WindowLog::AddError(r.viewer.info.sModel + " - " + sMessage);
}

// Paints over whatever the surface holds without filling it first; Clear fills before calling
// this. It leaves the drawn size untouched when there is no image or canvas.
void Draw(uWindowScreenshotViewer& r) {
    if (r.image.isNull() || !r.viewer.pCanvas) return;
    QImage& surface = r.viewer.pCanvas->Surface();
    const QRect target = DrawRect(surface.size(), r.image.size(), r.fScale != 0);
    QPainter painter(&surface);
    // Device pixels, whatever the screen's scaling.
    painter.setWorldTransform(QTransform::fromScale(1.0 / surface.devicePixelRatio(), 1.0 / surface.devicePixelRatio()));
    if (r.fScale != 0) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, r.image);
    } else {
        // Unscaled, an image larger than the surface gets a negative offset from DrawRect, so its
        // middle stays on the canvas middle and its edges are cut.
        painter.drawImage(target.topLeft(), r.image);
    }
    painter.end();
    r.viewer.pCanvas->update();
    // AlignWindow reads these in scaled mode to size the window to the fitted picture.
    r.iDrawnWidth = target.width();
    r.iDrawnHeight = target.height();
}

void Clear(uWindowScreenshotViewer& r) {
    if (!r.viewer.pCanvas) return;
    // The fill removes any part of an earlier, larger or differently placed image before Draw puts
    // the current one on top.
    r.viewer.pCanvas->Fill(r.viewer.fFullscreen ? ViewerFrame::CanvasBlack : ViewerFrame::CanvasGrey);
    Draw(r);
}

// Fitted images take the area as given; unscaled, the area grows to at least the image's logical
// size, e.g. area 800x600 and image 1920x1080 at ratio 2 give 960x600.
QSize InnerSize(const uWindowScreenshotViewer& r, QSize area) {
    if (r.fScale != 0 || r.image.isNull()) return area;
    const double dRatio = ViewerFrame::PixelRatio(r.viewer);
    return area.expandedTo(QSize(Logical(r.image.width(), dRatio), Logical(r.image.height(), dRatio)));
}

void ItemStates(uWindowScreenshotViewer& r) {
    uViewer& v = r.viewer;
    const bool fImage = !r.image.isNull();
    // Scale is checked with fScale set, and the three image items are enabled only while an image
    // is held.
    ViewerFrame::SetItemChecked(v, WindowStart::MenuScale, r.fScale != 0);
    for (int iItem : {WindowStart::MenuSaveAs, WindowStart::MenuCopy, WindowStart::MenuAlignWindow}) {
        ViewerFrame::SetItemEnabled(v, iItem, fImage);
    }
}

void PostViewerSync(const uWindowScreenshotViewer& r) {
    // A partner number of 0 means no partner viewer to tell.
    if (r.viewer.iPartner == 0) return;
    EventHub::PostEvent(EventViewerSync, r.viewer.iPartner, 0, 0,
                        EventHub::Payload::Of<uViewerSync>({r.viewer.iWindow, r.fScale, 0, 0}));
}

// The image's own copy: 32-bit images are put on black as 24-bit pixels.
QImage CopyOf(const QImage& image) {
    // Only 32-bit images get the black background, so transparent pixels come out black. A failed
    // allocation returns a null image, which OnNewScreenshot treats as no shot.
    if (image.depth() != 32) return image.copy();
    QImage copy(image.size(), QImage::Format_RGB888);
    if (copy.isNull()) return copy;
    copy.fill(Qt::black);
    QPainter painter(&copy);
    painter.drawImage(QPoint(0, 0), image);
    return copy;
}

void OnNewScreenshot(uWindowScreenshotViewer& r, std::int64_t fSizeChanged, const uNewScreenshot* pNew) {
    if (!pNew || pNew->image.isNull()) return;
    // A size-change flag is dropped when the new image has the size of the one already held, so
    // the window is not laid out again for nothing.
    if (fSizeChanged != 0 && !r.image.isNull() && r.image.size() == pNew->image.size()) fSizeChanged = 0;
    QImage copy = CopyOf(pNew->image);
    if (copy.isNull()) return;
    r.image = std::move(copy);
    r.fSizeChanged = fSizeChanged;
    r.fDeliveredScale = pNew->fScale;
    const Template::uMoment arrival = Template::Moment();
    r.iArrivalDate = arrival.iDate;
    r.iArrivalMilliseconds = arrival.iMilliseconds;

    // Counted as its window counts: a picture shown again is no new one, unless the viewer has
    // counted none yet (it was linked after the shot, or its window's count was 0).
    if (pNew->fNew || r.iCount == 0) r.iCount = pNew->iCount > 0 ? pNew->iCount : r.iCount + 1;
    // The delivered scale overrides a local toggle; a scale change or a real size change lays the
    // window out and repaints from a fresh fill.
    if (r.fDeliveredScale != r.fScale || r.fSizeChanged != 0) {
        r.fSizeChanged = 0;
        r.fScale = r.fDeliveredScale;
        ViewerFrame::Layout(r.viewer);
        Clear(r);
        ViewerFrame::UpdateItemStates(r.viewer);
    } else {
        Draw(r);
    }
    ViewerFrame::SetStatus(r.viewer, QString("Count: %1  -  Size: %2 x %3  Pixel")
                                         .arg(r.iCount)
                                         .arg(r.image.width())
                                         .arg(r.image.height()));
    // Runs in both branches after the status line, so the first branch updates item states twice.
    ViewerFrame::UpdateItemStates(r.viewer);
}

void ToggleScale(uWindowScreenshotViewer& r) {
    if (r.viewer.pMenu) {
        // fScale flips between 0 and 1; item states are refreshed even when there is no menu.
        r.fScale = 1 - r.fScale;
        ViewerFrame::Layout(r.viewer);
        Clear(r);
        PostViewerSync(r);
    }
    ViewerFrame::UpdateItemStates(r.viewer);
}

// Resizes the outer frame, the MDI subwindow when docked, so that the scroll area matches the
// image in logical pixels. Image 1600x900 at ratio 2 targets 800x450; an area of 700x400 makes the
// frame grow by 100x50.
void AlignWindow(uWindowScreenshotViewer& r) {
    uViewer& v = r.viewer;
    if (r.image.isNull() || v.fFullscreen || !v.pFrame || !v.pArea) return;
    QWidget* pOuter = v.pFrame;
    if (QMdiSubWindow* pMdiFrame = ChildWindow::MdiFrame(v.iWindow)) pOuter = pMdiFrame;
    // A maximized or minimized frame has its size set by its state, so nothing is resized.
    if (pOuter->isMaximized() || pOuter->isMinimized()) return;
    const double dRatio = ViewerFrame::PixelRatio(v);
    const QSize size = r.fScale == 0 ? r.image.size() : QSize(r.iDrawnWidth, r.iDrawnHeight);
    const QSize target(std::max(1, Logical(size.width(), dRatio)), std::max(1, Logical(size.height(), dRatio)));
    // The bars around the scroll area keep their sizes.
    pOuter->resize(pOuter->size() + (target - v.pArea->size()));
}

// "C:/shots" and "a.png" give "C:/shots/a.png", a trailing "/" is not doubled, and an empty folder
// proposes the bare name.
std::string JoinFolder(const std::string& sFolder, const std::string& sName) {
    if (sFolder.empty()) return sName;
    return sFolder.back() == '/' ? sFolder + sName : sFolder + "/" + sName;
}

void SaveAs(int iWindow) {
    uWindowScreenshotViewer* p = Lookup(iWindow);
    if (!p) return;
    if (p->image.isNull()) {
        Fail(*p, MessageNoImage);
        return;
    }
    // Each read takes the previous value as its fallback, so WindowScreenshot's TemplateFilename
    // wins over the group's Default, which wins over this built-in template.
    std::string sTemplate = "/O /Y/M/D-/H/N/S";
    std::string sFolder;
    if (uIni* pIni = Main::ConfigIni()) {
        Ini::SelectSection(pIni, "InputTemplateFilenameScreenshot");
        sTemplate = Ini::ReadString(pIni, "Default", sTemplate);
        Ini::SelectSection(pIni, "WindowScreenshot");
        sTemplate = Ini::ReadString(pIni, "TemplateFilename", sTemplate);
        sFolder = Ini::ReadString(pIni, "DefaultFolder", "");
    }
    // Named by the shot's arrival time, with source 0 and an empty channel, since a screenshot has
    // neither.
    const std::string sName = Template::ExpandSafeFileName(sTemplate, p->viewer.info.sManufacturer,
                                                           p->viewer.info.sModel, p->iArrivalDate,
                                                           p->iArrivalMilliseconds, 0, "") +
                              ".png";
    // exec runs an event loop in which the parent frame can be destroyed, taking the dialog with
    // it; the QPointer then turns null.
    QPointer<QFileDialog> pDialog = new QFileDialog(p->viewer.pFrame, "Save as"); // as its window's
    pDialog->setAcceptMode(QFileDialog::AcceptSave);
    pDialog->setOption(QFileDialog::DontUseNativeDialog);
    pDialog->setNameFilters({"PNG (*.png)", "All Files (*.*)"});
    pDialog->selectNameFilter("PNG (*.png)");
    Utility::ProposeFile(pDialog, JoinFolder(sFolder, sName));
    const int iResult = pDialog->exec();
    if (!pDialog) return; // the window closed meanwhile
    const QStringList mFiles = pDialog->selectedFiles();
    delete pDialog;
    // The record may have been erased while the dialog ran, so the pointer from before is not used
    // again.
    p = Lookup(iWindow);
    if (!p || iResult != QDialog::Accepted || mFiles.isEmpty() || mFiles.front().isEmpty()) return;
    QString sFile = mFiles.front();
    // The suffix test ignores case: "shot.PNG" is kept, "shot" becomes "shot.png" and "shot.jpg"
    // becomes "shot.jpg.png".
    if (QFileInfo(sFile).suffix().toUpper() != "PNG") sFile += ".png";
    const std::string sPath = sFile.toStdString();
    std::string sFailure;
    if (!ScreenshotImages::WritePng(p->image, sPath, false, sFailure)) {
        Fail(*p, sFailure);
        return;
    }
    // The status line says so too: an earlier failure shown there is over.
    const std::string sSaved = "The screenshot are saved: " + sPath;
    ViewerFrame::SetStatus(p->viewer, QString::fromStdString(sSaved));
    WindowLog::AddLine(p->viewer.info.sModel + " - " + sSaved);
}

void Copy(uWindowScreenshotViewer& r) {
    if (r.image.isNull()) {
        Fail(r, MessageNoData);
        return;
    }
    if (QClipboard* pClipboard = QGuiApplication::clipboard()) {
        pClipboard->clear();
        pClipboard->setImage(r.image);
    }
}

void MenuCommand(int iWindow, int iItem) {
    uWindowScreenshotViewer* p = Lookup(iWindow);
    if (!p) return;
    switch (iItem) {
    // SaveAs takes the number rather than the record because it must look the record up again
    // after its dialog.
    case WindowStart::MenuSaveAs: SaveAs(iWindow); return;
    case WindowStart::MenuCopy: Copy(*p); return;
    case WindowStart::MenuScale: ToggleScale(*p); return;
    case WindowStart::MenuAlignWindow: AlignWindow(*p); return;
    default: return;
    }
}

} // namespace

// Zero sizes count as 1 to avoid dividing by zero. Fitted, canvas 800x600 with image 1920x1080 has
// the wider ratio, giving (0,75,800,450); image 600x800 gives (175,0,450,600). Small images are
// scaled up too.
QRect DrawRect(QSize canvas, QSize image, bool fScale) {
    const int gw = std::max(1, canvas.width()), gh = std::max(1, canvas.height());
    const int iw = std::max(1, image.width()), ih = std::max(1, image.height());
    int w = iw, h = ih;
    if (fScale) {
        const float ri = static_cast<float>(iw) / static_cast<float>(ih);
        const float rg = static_cast<float>(gw) / static_cast<float>(gh);
        if (ri > rg) {
            w = gw;
            h = static_cast<int>(std::lround(static_cast<float>(gw) / ri));
        } else {
            w = static_cast<int>(std::lround(static_cast<float>(gh) * ri));
            h = gh;
        }
        w = std::max(1, w);
        h = std::max(1, h);
    }
    return QRect((gw - w) / 2, (gh - h) / 2, w, h);
}

int Open(int iMainWindow, int iChild, uInstrumentWindowInfo* pInfo) {
    // A failed Build frees the record on return and yields 0.
    auto pRecord = std::make_unique<uWindowScreenshotViewer>();
    const ViewerFrame::uKind kind{WindowKindScreenshotViewer, Title, true, &uModelCapabilities::bScreenshot};
    if (!ViewerFrame::Build(pRecord->viewer, iMainWindow, iChild, pInfo, kind, ++iCreationCounter)) return 0;
    const int iWindow = pRecord->viewer.iWindow;
    uWindowScreenshotViewer& r = *pRecord;
    // The record goes into the map before hooks and Install, so every lookup they make finds it; r
    // stays valid because the map owns the same object.
    mWindowScreenshotViewer[iWindow] = std::move(pRecord);

    using EventHub::uEvent;
    // Wraps a hook body so each call finds the record by number and does nothing once the viewer
    // is closed; it captures the number, never the record.
    auto with = [iWindow](auto fn) {
        return [iWindow, fn](auto&&... args) {
            if (uWindowScreenshotViewer* p = Lookup(iWindow)) fn(*p, args...);
        };
    };
    ViewerFrame::uHooks hooks;
    hooks.fnMenu = [iWindow](int iItem) { MenuCommand(iWindow, iItem); };
    hooks.fnInnerSize = [iWindow](QSize area) {
        const uWindowScreenshotViewer* p = Lookup(iWindow);
        return p ? InnerSize(*p, area) : area;
    };
    hooks.fnRedraw = with([](uWindowScreenshotViewer& w) { Clear(w); });
    hooks.fnItemStates = with([](uWindowScreenshotViewer& w) { ItemStates(w); });
    hooks.fnSync = with([](uWindowScreenshotViewer& w, const uViewerSync& sync) {
        w.fScale = sync.fScale;
        if (sync.fCount != 0) w.iCount = sync.iCount;
    });
    hooks.fnConnected = with([](uWindowScreenshotViewer& w, bool fSame) {
        if (fSame) return; // the picture of the instrument stays
        // Another instrument's picture does not stay: the image is dropped and the canvas cleared.
        w.image = QImage();
        Clear(w);
    });
    // A count of 0 lets the next shot set the count even when it is not new.
    hooks.fnDisconnected = with([](uWindowScreenshotViewer& w) { w.iCount = 0; });
    // Erasing destroys the record, so every later hook call finds nothing.
    hooks.fnClosing = [iWindow] { mWindowScreenshotViewer.erase(iWindow); };
    EventHub::Bind(EventNewScreenshot, iWindow, with([](uWindowScreenshotViewer& w, const uEvent& e) {
                       // The event's type field carries the size-changed flag.
                       OnNewScreenshot(w, e.iType, e.pData.Get<uNewScreenshot>());
                   }));
    ViewerFrame::Install(r.viewer, [](int i) -> uViewer* {
        uWindowScreenshotViewer* p = Lookup(i);
        return p ? &p->viewer : nullptr;
    }, std::move(hooks));
    return iWindow;
}

int UpdateMenus(int iWindow) {
    if (uWindowScreenshotViewer* p = Lookup(iWindow)) ViewerFrame::RebuildMenu(p->viewer);
    return 0;
}

bool GetInstance(int iWindow, uWindowScreenshotViewer** ppRecord) {
    uWindowScreenshotViewer* p = Lookup(iWindow);
    // The out pointer is set to null for an unknown window as well.
    if (ppRecord) *ppRecord = p;
    return p != nullptr;
}

void RegisterKind() {
    WindowKinds::Register(WindowKindScreenshotViewer, {Open, [](int iWindow) { UpdateMenus(iWindow); }});
}

} // namespace WindowScreenshotViewer
